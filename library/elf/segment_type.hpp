#pragma once
// p_type values. Processor-specific types (0x70000000..0x7fffffff) carry an
// architecture group in the high 32 bits, OS-specific types of HP-UX files carry
// 0x200000 there; the low 32 bits are always the raw p_type.
#include <cstdint>
#include <span>

#include "elf/tables/name_row.hpp"

namespace morv {

namespace segment_type_group {
inline constexpr uint64_t ARM = 2ULL << 32;
inline constexpr uint64_t AARCH64 = 4ULL << 32;
inline constexpr uint64_t MIPS = 6ULL << 32;
inline constexpr uint64_t RISCV = 8ULL << 32;
inline constexpr uint64_t IA_64 = 10ULL << 32;
inline constexpr uint64_t HPUX = 0x200000ULL << 32;
}  // namespace segment_type_group

enum class SegmentType : uint64_t {
  PT_NULL_ = 0x0,
  LOAD = 0x1,
  DYNAMIC = 0x2,
  INTERP = 0x3,
  NOTE = 0x4,
  SHLIB = 0x5,
  PHDR = 0x6,
  TLS = 0x7,
  GNU_EH_FRAME = 0x6474e550,
  GNU_STACK = 0x6474e551,
  GNU_RELRO = 0x6474e552,
  GNU_PROPERTY = 0x6474e553,
  PAX_FLAGS = 0x65041580,

  ARM_ARCHEXT = segment_type_group::ARM | 0x70000000,
  ARM_EXIDX = segment_type_group::ARM | 0x70000001,
  AARCH64_MEMTAG_MTE = segment_type_group::AARCH64 | 0x70000002,
  MIPS_REGINFO = segment_type_group::MIPS | 0x70000000,
  MIPS_RTPROC = segment_type_group::MIPS | 0x70000001,
  MIPS_OPTIONS = segment_type_group::MIPS | 0x70000002,
  MIPS_ABIFLAGS = segment_type_group::MIPS | 0x70000003,
  RISCV_ATTRIBUTES = segment_type_group::RISCV | 0x70000003,
  IA_64_EXT = segment_type_group::IA_64 | 0x70000000,
  IA_64_UNWIND = segment_type_group::IA_64 | 0x70000001,

  HP_TLS = segment_type_group::HPUX | 0x60000000,
  HP_CORE_NONE = segment_type_group::HPUX | 0x60000001,
  HP_CORE_VERSION = segment_type_group::HPUX | 0x60000002,
  HP_CORE_KERNEL = segment_type_group::HPUX | 0x60000003,
  HP_CORE_COMM = segment_type_group::HPUX | 0x60000004,
  HP_CORE_PROC = segment_type_group::HPUX | 0x60000005,
  HP_CORE_LOADABLE = segment_type_group::HPUX | 0x60000006,
  HP_CORE_STACK = segment_type_group::HPUX | 0x60000007,
  HP_CORE_SHM = segment_type_group::HPUX | 0x60000008,
  HP_CORE_MMF = segment_type_group::HPUX | 0x60000009,
  HP_PARALLEL = segment_type_group::HPUX | 0x60000010,
  HP_FASTBIND = segment_type_group::HPUX | 0x60000011,
  HP_OPT_ANNOT = segment_type_group::HPUX | 0x60000012,
  HP_HSL_ANNOT = segment_type_group::HPUX | 0x60000013,
  HP_STACK = segment_type_group::HPUX | 0x60000014,
  HP_CORE_UTSNAME = segment_type_group::HPUX | 0x60000015,

  UNKNOWN = ~0ULL,
};

using SegmentTypeName = NameRow<SegmentType>;

// The (type, name) rows sorted by value, for the binary search of segment_type_name.
std::span<const SegmentTypeName> segment_type_names();

// Tags a processor-specific p_type with the group of e_machine, an OS-specific one of
// an HP-UX file (EI_OSABI 1) with the HP-UX group. A machine without a group keeps
// the raw number (after a warning), so a rewrite writes it unchanged.
SegmentType segment_type_from_raw(uint32_t p_type, uint32_t e_machine, uint8_t ei_osabi);

// The raw p_type to write back: the low 32 bits.
constexpr uint32_t segment_type_to_raw(SegmentType type) {
  return static_cast<uint32_t>(static_cast<uint64_t>(type));
}

// "UNKNOWN" for a value without a row.
const char* segment_type_name(SegmentType type);

}  // namespace morv
