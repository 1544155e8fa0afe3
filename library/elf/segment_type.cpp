#include "elf/segment_type.hpp"

#include "core/logger.hpp"
#include "elf/machine_type.hpp"

namespace morv {
namespace {

// The group of processor-specific segment types for a machine; 0 when it has none.
uint64_t segment_type_group_of(uint32_t e_machine) {
  switch (static_cast<MachineType>(e_machine)) {
    case MachineType::ARM:
      return segment_type_group::ARM;
    case MachineType::AARCH64:
      return segment_type_group::AARCH64;
    case MachineType::MIPS:
      return segment_type_group::MIPS;
    case MachineType::RISCV:
      return segment_type_group::RISCV;
    case MachineType::IA_64:
      return segment_type_group::IA_64;
    default:
      return 0;
  }
}

constexpr uint8_t ELFOSABI_HPUX = 1;

}  // namespace

SegmentType segment_type_from_raw(uint32_t p_type, uint32_t e_machine, uint8_t ei_osabi) {
  if (p_type >= 0x70000000 && p_type <= 0x7fffffff) {
    const uint64_t group = segment_type_group_of(e_machine);
    if (group != 0) {
      return static_cast<SegmentType>(group | p_type);
    }
    if (e_machine == 0) {
      log_warn("Segment type 0x{:08x} requires to know the architecture", p_type);
    } else {
      log_warn("Segment type 0x{:08x} is unknown for the architecture {}", p_type,
               machine_name(e_machine));
    }
    // Keep the raw number: the segment must be written back with the type it had.
    return static_cast<SegmentType>(p_type);
  }
  // The GNU and PaX types keep their generic meaning in HP-UX files too, so that
  // PT_GNU_STACK and its kin are found by their usual value whatever the OS ABI.
  const bool generic_os_type =
      find_name(segment_type_names(), static_cast<SegmentType>(p_type), nullptr) != nullptr;
  if (p_type >= 0x60000000 && p_type <= 0x6fffffff && ei_osabi == ELFOSABI_HPUX && !generic_os_type) {
    return static_cast<SegmentType>(segment_type_group::HPUX | p_type);
  }
  return static_cast<SegmentType>(p_type);
}

const char* segment_type_name(SegmentType type) {
  return find_name(segment_type_names(), type, "UNKNOWN");
}

}  // namespace morv
