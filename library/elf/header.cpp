/*
 * Answers which processor flags a header carries and prints the header as a text table. A flag
 * packs an architecture group in bits 43 and up with an e_flags value in its low 32 bits.
 * has_processor_flag() matches the group against the machine type before holds() tests the low
 * bits. print() reaches both through flag_names(), so the names shown depend on the machine as
 * well as on the flags word.
 */
#include "elf/header.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/logger.hpp"
#include "core/visitor.hpp"
#include "elf/os_abi.hpp"

namespace morv {
namespace {

// Numbering starts at 1, which leaves 0 for a flag without a group. has_processor_flag() takes
// GROUP_RISCV as the highest known group, so a group added after it must move that bound and get a
// case in machine_in_group().
enum FlagGroup : uint32_t { GROUP_ARM = 1, GROUP_HEXAGON, GROUP_LOONGARCH, GROUP_MIPS, GROUP_RISCV };

// For example, 0x200000000000 >> 43 is 4, the MIPS group.
uint32_t flag_group(ProcessorFlag flag) { return static_cast<uint32_t>(static_cast<uint64_t>(flag) >> 43); }

bool machine_in_group(uint32_t group, MachineType m) {
  switch (group) {
    case GROUP_ARM: return m == MachineType::ARM;
    case GROUP_HEXAGON: return m == MachineType::HEXAGON;
    case GROUP_LOONGARCH: return m == MachineType::LOONGARCH;
    // Three machine values share the MIPS flags.
    case GROUP_MIPS: return m == MachineType::MIPS || m == MachineType::MIPS_RS3_LE || m == MachineType::MIPS_X;
    case GROUP_RISCV: return m == MachineType::RISCV;
    default: return false;
  }
}

// Several flags name the value of a multi-bit field rather than a bit: they hold when the
// whole field equals them. Every other flag, named or not, is a bit test.
bool holds(ProcessorFlag flag, uint32_t e_flags) {
  // The cast drops the group bits and leaves the value as it appears in e_flags.
  const auto v = static_cast<uint32_t>(static_cast<uint64_t>(flag));
  using P = ProcessorFlag;
  // A bit test would fail for field values: a value of 0 could never hold, and values that share
  // bits would hold together.
  switch (flag) {
    case P::ARM_EABI_VER1: case P::ARM_EABI_VER2: case P::ARM_EABI_VER3: case P::ARM_EABI_VER4:
    case P::ARM_EABI_VER5:
      // With v 0x05000000, an e_flags of 0x05000400 holds, while a v of 0x01000000 does not,
      // although the two share a bit.
      return (e_flags & 0xff000000) == v;
    case P::MIPS_ARCH_1: case P::MIPS_ARCH_2: case P::MIPS_ARCH_3: case P::MIPS_ARCH_4: case P::MIPS_ARCH_5:
    case P::MIPS_ARCH_32: case P::MIPS_ARCH_64: case P::MIPS_ARCH_32R2: case P::MIPS_ARCH_64R2:
    case P::MIPS_ARCH_32R6: case P::MIPS_ARCH_64R6:
      return (e_flags & 0xf0000000) == v;
    case P::MIPS_ABI_O32: case P::MIPS_ABI_O64: case P::MIPS_ABI_EABI32: case P::MIPS_ABI_EABI64:
      return (e_flags & 0xf000) == v;
    case P::MIPS_MACH_3900: case P::MIPS_MACH_4010: case P::MIPS_MACH_4100: case P::MIPS_MACH_4650:
    case P::MIPS_MACH_4120: case P::MIPS_MACH_4111: case P::MIPS_MACH_SB1: case P::MIPS_MACH_OCTEON:
    case P::MIPS_MACH_XLR: case P::MIPS_MACH_OCTEON2: case P::MIPS_MACH_OCTEON3: case P::MIPS_MACH_5400:
    case P::MIPS_MACH_5900: case P::MIPS_MACH_5500: case P::MIPS_MACH_9000: case P::MIPS_MACH_LS2E:
    case P::MIPS_MACH_LS2F: case P::MIPS_MACH_LS3A:
      return (e_flags & 0xff0000) == v;
    case P::MIPS_MICROMIPS: case P::MIPS_ARCH_ASE_M16: case P::MIPS_ARCH_ASE_MDMX:
      return (e_flags & 0x0f000000) == v;
    case P::RISCV_FLOAT_ABI_SOFT: case P::RISCV_FLOAT_ABI_SINGLE: case P::RISCV_FLOAT_ABI_DOUBLE:
    case P::RISCV_FLOAT_ABI_QUAD:
      // The float ABI sits in bits 1 and 2, so e_flags 0x5 gives 4 here and the lowest bit has no
      // influence.
      return (e_flags & 6) == v;
    default:
      // A value with several bits holds as soon as one of them is set, and a value of 0 never
      // holds.
      return (e_flags & v) != 0;
  }
}

const char* version_name(uint32_t version) {
  switch (version) {
    case 0: return "NONE";
    case 1: return "CURRENT";
    default: return "UNKNOWN";
  }
}

// Yields an empty string when no flag holds; the order of the names is that of
// processor_flag_print_order().
std::string flag_names(const Header& header) {
  std::vector<const char*> names;
  for (ProcessorFlag flag : processor_flag_print_order()) {
    if (header.has_processor_flag(flag)) {
      names.push_back(processor_flag_name(flag));
    }
  }
  return fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

bool Header::has_processor_flag(ProcessorFlag flag) const {
  const uint32_t group = flag_group(flag);
  if (group == 0) {
    return false;
  }
  // This check must come before machine_in_group(), which also returns false for an unknown group
  // but would do so without the warning.
  if (group > GROUP_RISCV) {
    log_warn("Architecture {} is not yet supported for this flag", machine_name(machine_type_));
    return false;
  }
  // Architectures reuse the same e_flags bits for different meanings, so without this test a flag
  // of one machine could appear to hold on another.
  if (!machine_in_group(group, machine_type_)) {
    return false;
  }
  return holds(flag, processor_flags_);
}

void Header::accept(Visitor& visitor) const { visitor.visit(*this); }

std::ostream& Header::print(std::ostream& os) const {
  // Each label is padded to this width, passed as an argument to the nested braces, so the values
  // line up in one column.
  constexpr int W = 35;
  os << "ELF Header:\n";
  // The 02x applies to each joined byte, so the magic of an ELF file prints as 7f 45 4c 46.
  os << fmt::format("{:<{}} {:02x}\n", "Magic:", W, fmt::join(identity_, " "));
  os << fmt::format("{:<{}} {}\n", "Class:", W, elf_class_name(identity_class()));
  os << fmt::format("{:<{}} {}\n", "Data:", W, elf_data_name(identity_data()));
  // This version comes from the identity bytes; the second Version line below prints the separate
  // header field.
  os << fmt::format("{:<{}} {}\n", "Version:", W, version_name(identity_version()));
  os << fmt::format("{:<{}} {}\n", "OS/ABI:", W, os_abi_name(os_abi()));
  os << fmt::format("{:<{}} {}\n", "ABI Version:", W, abi_version());
  os << fmt::format("{:<{}} {}\n", "Type:", W, file_type_name(file_type_));
  os << fmt::format("{:<{}} {}\n", "Machine:", W, machine_name(machine_type_));
  os << fmt::format("{:<{}} {}\n", "Version:", W, version_name(version_));
  // Eight digits are a minimum, so a larger 64-bit address prints in full.
  os << fmt::format("{:<{}} 0x{:08x}\n", "Entry point address:", W, entrypoint_);
  os << fmt::format("{:<{}} {} (bytes into file)\n", "Start of program headers:", W, program_headers_offset_);
  os << fmt::format("{:<{}} {} (bytes into file)\n", "Start of section headers:", W, section_headers_offset_);
  os << fmt::format("{:<{}} 0x{:x} {}\n", "Flags:", W, processor_flags_, flag_names(*this));
  os << fmt::format("{:<{}} {} (bytes)\n", "Size of this header:", W, header_size_);
  os << fmt::format("{:<{}} {} (bytes)\n", "Size of program headers:", W, program_header_size_);
  os << fmt::format("{:<{}} {}\n", "Number of program headers:", W, numberof_segments_);
  os << fmt::format("{:<{}} {} (bytes)\n", "Size of section headers:", W, section_header_size_);
  os << fmt::format("{:<{}} {}\n", "Number of section headers:", W, numberof_sections_);
  os << fmt::format("{:<{}} {}\n", "Section header string table index:", W, section_name_table_idx_);
  return os;
}

std::ostream& operator<<(std::ostream& os, const Header& header) { return header.print(os); }

}  // namespace morv
