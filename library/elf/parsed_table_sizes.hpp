#pragma once
// Byte sizes of the dynamic tables as the parser found them. The builder compares the size a
// rebuilt table needs with these to decide whether the table must move to new space.
#include <cstdint>

namespace morv {

struct ParsedTableSizes {
  uint64_t dynsym_size = 0;
  uint64_t dynstr_size = 0;
  uint64_t dynamic_size = 0;
  uint64_t interpreter_size = 0;
  uint64_t gnu_hash_size = 0;
  uint64_t sysv_hash_size = 0;
  uint64_t relocations_size = 0;
  uint64_t relr_size = 0;
  uint64_t android_relocations_size = 0;
  uint64_t plt_relocations_size = 0;
  uint64_t versym_size = 0;
  uint64_t verdef_size = 0;
  uint64_t verneed_size = 0;
  uint64_t init_array_size = 0;
  uint64_t fini_array_size = 0;
  uint64_t preinit_array_size = 0;
};

}  // namespace morv
