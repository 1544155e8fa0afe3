#pragma once
// Bits of DT_FLAGS and DT_FLAGS_1.
#include <cstdint>
#include <span>

#include "elf/tables/name_row.hpp"

namespace morv {

// The upper 32 bits name the family (0 DT_FLAGS, 1 DT_FLAGS_1), the lower 32 bits the mask.
enum class DynamicFlag : uint64_t {
  ORIGIN = 0x1,
  SYMBOLIC = 0x2,
  TEXTREL = 0x4,
  BIND_NOW = 0x8,
  STATIC_TLS = 0x10,
  NOW = 0x100000001,
  GLOBAL = 0x100000002,
  GROUP = 0x100000004,
  NODELETE = 0x100000008,
  LOADFLTR = 0x100000010,
  INITFIRST = 0x100000020,
  NOOPEN = 0x100000040,
  HANDLE_ORIGIN = 0x100000080,
  DIRECT = 0x100000100,
  TRANS = 0x100000200,
  INTERPOSE = 0x100000400,
  NODEFLIB = 0x100000800,
  NODUMP = 0x100001000,
  CONFALT = 0x100002000,
  ENDFILTEE = 0x100004000,
  DISPRELDNE = 0x100008000,
  DISPRELPND = 0x100010000,
  NODIRECT = 0x100020000,
  IGNMULDEF = 0x100040000,
  NOKSYMS = 0x100080000,
  NOHDR = 0x100100000,
  EDITED = 0x100200000,
  NORELOC = 0x100400000,
  SYMINTPOSE = 0x100800000,
  GLOBAUDIT = 0x101000000,
  SINGLETON = 0x102000000,
  PIE = 0x108000000,
  KMOD = 0x110000000,
  WEAKFILTER = 0x120000000,
  NOCOMMON = 0x140000000,
};

// The (flag, name) rows sorted by value.
std::span<const NameRow<DynamicFlag>> dynamic_flag_name_table();

// The DT_FLAGS_1 flags in ascending order (bit 26 has none).
std::span<const DynamicFlag> dynamic_flags_1_values();

// The name of a flag, "UNKNOWN" when it has none.
const char* dynamic_flag_name(DynamicFlag flag);

}  // namespace morv
