/*
 * Passes a record, as its own type, to the visitor's visit.
 */
#include "other_formats/macho/macho_command_record.hpp"

#include "core/visitor.hpp"

namespace morv::macho {

void MachOCommandRecord::accept(Visitor& visitor) const { visitor.visit(*this); }

}  // namespace morv::macho
