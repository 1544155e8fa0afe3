/*
 * Anchors the destructor here and dispatches a version name to the visitor.
 */
#include "elf/symbol_version_aux.hpp"

#include "core/visitor.hpp"

namespace morv {

SymbolVersionAux::~SymbolVersionAux() = default;

void SymbolVersionAux::accept(Visitor& visitor) const { visitor.visit(*this); }

}  // namespace morv
