#include "elf/section_type.hpp"

#include "core/logger.hpp"
#include "elf/machine_type.hpp"

namespace morv {
namespace {

// The group of processor-specific section types for a machine; 0 when it has none.
uint64_t section_type_group_of(uint32_t e_machine) {
  switch (static_cast<MachineType>(e_machine)) {
    case MachineType::MIPS:
      return section_type_group::MIPS;
    case MachineType::ARM:
      return section_type_group::ARM;
    case MachineType::X86_64:
    case MachineType::HEXAGON:
      return section_type_group::X86_64_HEXAGON;
    case MachineType::RISCV:
      return section_type_group::RISCV;
    default:
      return 0;
  }
}

}  // namespace

SectionType section_type_from_raw(uint32_t sh_type, uint32_t e_machine) {
  // Only 0x70000000..0x7fffffff is processor-specific; 0x80000000 and up are user types.
  if (static_cast<int32_t>(sh_type) < 0x70000000) {
    return static_cast<SectionType>(sh_type);
  }
  const uint64_t group = section_type_group_of(e_machine);
  if (group == 0) {
    log_error("Arch-specific section: 0x{:08x} is not recognized for {}", sh_type,
              machine_name(e_machine));
    // Keep the raw number: the section must be written back with the type it had.
    return static_cast<SectionType>(sh_type);
  }
  return static_cast<SectionType>(group | sh_type);
}

const char* section_type_name(SectionType type) {
  return find_name(section_type_names(), type, "UNKNOWN");
}

}  // namespace morv
