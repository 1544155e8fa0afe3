/*
 * Hands the header summary to a visitor through double dispatch.
 */
#include "core/abstract_header.hpp"

#include "core/visitor.hpp"

namespace morv {

AbstractHeader::~AbstractHeader() = default;

void AbstractHeader::accept(Visitor& visitor) const { visitor.visit(*this); }

}  // namespace morv
