#pragma once
// sh_flags bits. Processor-specific bits carry an architecture group in the high
// 32 bits; the group is only a key for names and tests, it is never stored in sh_flags.
#include <cstdint>
#include <span>

#include "elf/tables/name_row.hpp"

namespace morv {

namespace section_flag_group {
inline constexpr uint64_t XCORE = 1ULL << 32;
inline constexpr uint64_t X86_64 = 2ULL << 32;
inline constexpr uint64_t HEXAGON = 3ULL << 32;
inline constexpr uint64_t MIPS = 4ULL << 32;
inline constexpr uint64_t ARM = 5ULL << 32;
}  // namespace section_flag_group

enum class SectionFlag : uint64_t {
  NONE = 0x0,
  WRITE = 0x1,
  ALLOC = 0x2,
  EXECINSTR = 0x4,
  MERGE = 0x10,
  STRINGS = 0x20,
  INFO_LINK = 0x40,
  LINK_ORDER = 0x80,
  OS_NONCONFORMING = 0x100,
  GROUP = 0x200,
  TLS = 0x400,
  COMPRESSED = 0x800,
  GNU_RETAIN = 0x200000,
  EXCLUDE = 0x80000000,

  XCORE_SHF_DP_SECTION = section_flag_group::XCORE | 0x10000000,
  XCORE_SHF_CP_SECTION = section_flag_group::XCORE | 0x20000000,
  X86_64_LARGE = section_flag_group::X86_64 | 0x10000000,
  HEX_GPREL = section_flag_group::HEXAGON | 0x10000000,
  MIPS_NODUPES = section_flag_group::MIPS | 0x1000000,
  MIPS_NAMES = section_flag_group::MIPS | 0x2000000,
  MIPS_LOCAL = section_flag_group::MIPS | 0x4000000,
  MIPS_NOSTRIP = section_flag_group::MIPS | 0x8000000,
  MIPS_GPREL = section_flag_group::MIPS | 0x10000000,
  MIPS_MERGE = section_flag_group::MIPS | 0x20000000,
  MIPS_ADDR = section_flag_group::MIPS | 0x40000000,
  MIPS_STRING = section_flag_group::MIPS | 0x80000000,
  ARM_PURECODE = section_flag_group::ARM | 0x20000000,
};

using SectionFlagName = NameRow<SectionFlag>;

// The (flag, name) rows sorted by value; the printed flag list walks them in this order.
std::span<const SectionFlagName> section_flag_names();

// "UNKNOWN" for a value without a row.
const char* section_flag_name(SectionFlag flag);

}  // namespace morv
