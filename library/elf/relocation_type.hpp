#pragma once
// Relocation types. One enumeration covers every processor: the raw r_type is tagged with
// the architecture group of the file's machine in bits 27 to 30, so that equal raw numbers
// of different machines stay apart.
#include <cstdint>
#include <span>

#include "elf/tables/name_row.hpp"

namespace morv {

enum class RelocationType : uint32_t {
  UNKNOWN = 0xffffffff,
};

enum class RelocationGroup : uint32_t {
  NONE = 0,
  X86_64 = 1,
  AARCH64 = 2,
  ARM = 3,
  HEXAGON = 4,
  I386 = 5,
  LOONGARCH = 6,
  MIPS = 7,
  PPC = 8,
  PPC64 = 9,
  SPARC = 10,
  S390 = 11,
  RISCV = 12,
  BPF = 13,
  SH = 14,
};

inline constexpr uint32_t RELOCATION_GROUP_SHIFT = 27;
// The bits of the raw type below the group.
inline constexpr uint32_t RELOCATION_RAW_MASK = 0x07ffffff;

// Tags a raw type with a group. The raw type is ORed in as it is.
constexpr RelocationType relocation_type(RelocationGroup group, uint32_t raw) {
  return static_cast<RelocationType>(raw | static_cast<uint32_t>(group) << RELOCATION_GROUP_SHIFT);
}

// The group a type carries: types from 0x08000000 to 0x77ffffff have one, any other
// value (UNKNOWN among them) has none.
constexpr RelocationGroup relocation_group(RelocationType type) {
  const uint32_t value = static_cast<uint32_t>(type);
  if (value < 0x08000000 || value > 0x77ffffff) {
    return RelocationGroup::NONE;
  }
  return static_cast<RelocationGroup>(((value - 0x08000000) >> RELOCATION_GROUP_SHIFT) + 1);
}

// The r_type to write back: the type without its group.
constexpr uint32_t relocation_type_to_raw(RelocationType type) {
  return static_cast<uint32_t>(type) & RELOCATION_RAW_MASK;
}

// The group of an e_machine value; NONE for machines outside the fourteen.
RelocationGroup relocation_group_of_machine(uint32_t e_machine);

// The e_machine value of a group; 0 for NONE.
uint32_t relocation_group_machine(RelocationGroup group);

// Tags r_type with the group of e_machine. On a machine without a group the raw number is
// kept (so a rewrite writes it back unchanged) and the missing support is logged once per
// machine and process; a raw number that would read as grouped becomes UNKNOWN.
RelocationType relocation_type_from_raw(uint32_t raw, uint32_t e_machine);

// Width in bits of the field the relocation patches; -1 when unknown.
int32_t relocation_size(RelocationType type);

// The type's name, "UNKNOWN" for types without a group or without a row.
const char* relocation_type_name(RelocationType type);

using RelocationNameRow = NameRow<uint32_t>;

struct RelocationSizeRow {
  uint32_t type;
  int32_t size;
};

// The sorted (raw type, name) and (raw type, size) tables of a group; empty when the group
// has none.
std::span<const RelocationNameRow> relocation_name_table(RelocationGroup group);
std::span<const RelocationSizeRow> relocation_size_table(RelocationGroup group);

// The per-group tables, each defined in its tables/relocation_names_* or tables/relocation_sizes_* file.
namespace relocation_tables {
std::span<const RelocationNameRow> x86_64_names();
std::span<const RelocationNameRow> i386_names();
std::span<const RelocationNameRow> aarch64_names();
std::span<const RelocationNameRow> arm_names();
std::span<const RelocationNameRow> mips_names();
std::span<const RelocationNameRow> loongarch_names();
std::span<const RelocationNameRow> ppc_names();
std::span<const RelocationNameRow> ppc64_names();
std::span<const RelocationNameRow> hexagon_names();
std::span<const RelocationNameRow> sparc_names();
std::span<const RelocationNameRow> s390_names();
std::span<const RelocationNameRow> riscv_names();
std::span<const RelocationNameRow> bpf_names();
std::span<const RelocationNameRow> sh_names();

std::span<const RelocationSizeRow> x86_64_sizes();
std::span<const RelocationSizeRow> i386_sizes();
std::span<const RelocationSizeRow> aarch64_sizes();
std::span<const RelocationSizeRow> arm_sizes();
std::span<const RelocationSizeRow> mips_sizes();
std::span<const RelocationSizeRow> loongarch_sizes();
std::span<const RelocationSizeRow> ppc_sizes();
std::span<const RelocationSizeRow> ppc64_sizes();
std::span<const RelocationSizeRow> riscv_sizes();
std::span<const RelocationSizeRow> sh_sizes();
}  // namespace relocation_tables

}  // namespace morv
