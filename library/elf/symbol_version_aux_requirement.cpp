/*
 * Dispatches a required version to the visitor under its own type.
 */
#include "elf/symbol_version_aux_requirement.hpp"

#include "core/visitor.hpp"

namespace morv {

void SymbolVersionAuxRequirement::accept(Visitor& visitor) const { visitor.visit(*this); }

}  // namespace morv
