/*
 * Starts the double dispatch, which the object's accept then completes.
 */
#include "core/visitor.hpp"

#include "core/object.hpp"

namespace morv {

Visitor::~Visitor() = default;

void Visitor::visit(const Object& object) { object.accept(*this); }

}  // namespace morv
