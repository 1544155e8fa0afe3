/*
 * Looks up the name of a machine, typed or raw, with "UNDEFINED" as fallback.
 */
#include "elf/machine_type.hpp"

namespace morv {

const char* machine_name(MachineType machine) {
  return find_name(machine_name_table(), machine, "UNDEFINED");
}

const char* machine_name(uint32_t e_machine) { return machine_name(static_cast<MachineType>(e_machine)); }

}  // namespace morv
