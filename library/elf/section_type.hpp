#pragma once
// sh_type values. Processor-specific types (0x70000000..0x7fffffff) carry an
// architecture group in the high 32 bits so that one enumeration covers every
// machine; the low 32 bits are always the raw sh_type.
#include <cstdint>
#include <span>

#include "elf/tables/name_row.hpp"

namespace morv {

namespace section_type_group {
inline constexpr uint64_t ARM = 1ULL << 32;
inline constexpr uint64_t X86_64_HEXAGON = 2ULL << 32;
inline constexpr uint64_t MIPS = 3ULL << 32;
inline constexpr uint64_t RISCV = 4ULL << 32;
}  // namespace section_type_group

enum class SectionType : uint64_t {
  SHT_NULL_ = 0x0,
  PROGBITS = 0x1,
  SYMTAB = 0x2,
  STRTAB = 0x3,
  RELA = 0x4,
  HASH = 0x5,
  DYNAMIC = 0x6,
  NOTE = 0x7,
  NOBITS = 0x8,
  REL = 0x9,
  SHLIB = 0xa,
  DYNSYM = 0xb,
  INIT_ARRAY = 0xe,
  FINI_ARRAY = 0xf,
  PREINIT_ARRAY = 0x10,
  GROUP = 0x11,
  SYMTAB_SHNDX = 0x12,
  RELR = 0x13,
  ANDROID_REL = 0x60000001,
  ANDROID_RELA = 0x60000002,
  LLVM_ADDRSIG = 0x6fff4c03,
  ANDROID_RELR = 0x6fffff00,
  GNU_ATTRIBUTES = 0x6ffffff5,
  GNU_HASH = 0x6ffffff6,
  GNU_VERDEF = 0x6ffffffd,
  GNU_VERNEED = 0x6ffffffe,
  GNU_VERSYM = 0x6fffffff,

  ARM_EXIDX = section_type_group::ARM | 0x70000001,
  ARM_PREEMPTMAP = section_type_group::ARM | 0x70000002,
  ARM_ATTRIBUTES = section_type_group::ARM | 0x70000003,
  ARM_DEBUGOVERLAY = section_type_group::ARM | 0x70000004,
  ARM_OVERLAYSECTION = section_type_group::ARM | 0x70000005,

  // X86_64 and HEXAGON share one group, so both names serve both machines.
  HEX_ORDERED = section_type_group::X86_64_HEXAGON | 0x70000000,
  X86_64_UNWIND = section_type_group::X86_64_HEXAGON | 0x70000001,

  MIPS_LIBLIST = section_type_group::MIPS | 0x70000000,
  MIPS_MSYM = section_type_group::MIPS | 0x70000001,
  MIPS_CONFLICT = section_type_group::MIPS | 0x70000002,
  MIPS_GPTAB = section_type_group::MIPS | 0x70000003,
  MIPS_UCODE = section_type_group::MIPS | 0x70000004,
  MIPS_DEBUG = section_type_group::MIPS | 0x70000005,
  MIPS_REGINFO = section_type_group::MIPS | 0x70000006,
  MIPS_PACKAGE = section_type_group::MIPS | 0x70000007,
  MIPS_PACKSYM = section_type_group::MIPS | 0x70000008,
  MIPS_RELD = section_type_group::MIPS | 0x70000009,
  MIPS_IFACE = section_type_group::MIPS | 0x7000000b,
  MIPS_CONTENT = section_type_group::MIPS | 0x7000000c,
  MIPS_OPTIONS = section_type_group::MIPS | 0x7000000d,
  MIPS_SHDR = section_type_group::MIPS | 0x70000010,
  MIPS_FDESC = section_type_group::MIPS | 0x70000011,
  MIPS_EXTSYM = section_type_group::MIPS | 0x70000012,
  MIPS_DENSE = section_type_group::MIPS | 0x70000013,
  MIPS_PDESC = section_type_group::MIPS | 0x70000014,
  MIPS_LOCSYM = section_type_group::MIPS | 0x70000015,
  MIPS_AUXSYM = section_type_group::MIPS | 0x70000016,
  MIPS_OPTSYM = section_type_group::MIPS | 0x70000017,
  MIPS_LOCSTR = section_type_group::MIPS | 0x70000018,
  MIPS_LINE = section_type_group::MIPS | 0x70000019,
  MIPS_RFDESC = section_type_group::MIPS | 0x7000001a,
  MIPS_DELTASYM = section_type_group::MIPS | 0x7000001b,
  MIPS_DELTAINST = section_type_group::MIPS | 0x7000001c,
  MIPS_DELTACLASS = section_type_group::MIPS | 0x7000001d,
  MIPS_DWARF = section_type_group::MIPS | 0x7000001e,
  MIPS_DELTADECL = section_type_group::MIPS | 0x7000001f,
  MIPS_SYMBOL_LIB = section_type_group::MIPS | 0x70000020,
  MIPS_EVENTS = section_type_group::MIPS | 0x70000021,
  MIPS_TRANSLATE = section_type_group::MIPS | 0x70000022,
  MIPS_PIXIE = section_type_group::MIPS | 0x70000023,
  MIPS_XLATE = section_type_group::MIPS | 0x70000024,
  MIPS_XLATE_DEBUG = section_type_group::MIPS | 0x70000025,
  MIPS_WHIRL = section_type_group::MIPS | 0x70000026,
  MIPS_EH_REGION = section_type_group::MIPS | 0x70000027,
  MIPS_XLATE_OLD = section_type_group::MIPS | 0x70000028,
  MIPS_PDR_EXCEPTION = section_type_group::MIPS | 0x70000029,
  MIPS_ABIFLAGS = section_type_group::MIPS | 0x7000002a,
  MIPS_XHASH = section_type_group::MIPS | 0x7000002b,

  RISCV_ATTRIBUTES = section_type_group::RISCV | 0x70000003,
};

using SectionTypeName = NameRow<SectionType>;

// The (type, name) rows sorted by value, for the binary search of section_type_name.
std::span<const SectionTypeName> section_type_names();

// Tags a processor-specific sh_type with the group of e_machine. A machine without a
// group keeps the raw number (after an error line), so a rewrite writes it unchanged.
SectionType section_type_from_raw(uint32_t sh_type, uint32_t e_machine);

// The raw sh_type to write back: the low 32 bits.
constexpr uint32_t section_type_to_raw(SectionType type) {
  return static_cast<uint32_t>(static_cast<uint64_t>(type));
}

// "UNKNOWN" for a value without a row.
const char* section_type_name(SectionType type);

}  // namespace morv
