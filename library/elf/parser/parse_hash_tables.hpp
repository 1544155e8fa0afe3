#pragma once
// Reading the symbol hash tables the dynamic section points to: DT_HASH into a SysvHash and
// DT_GNU_HASH into a GnuHash, each then held by the Binary.
#include <cstdint>

#include "core/result.hpp"

namespace morv {

struct SymbolTablesContext;

// The DT_HASH table at the file offset; records `sysv_hash_size`. READ_FAILED, changing
// nothing, when its two counts cannot be read.
Status read_sysv_hash_table(SymbolTablesContext& context, uint64_t offset);

// The DT_GNU_HASH table at the file offset, with one hash value per dynamic symbol from
// symndx on when `with_dynamic_symbols` is set; records `gnu_hash_size`. READ_FAILED,
// changing nothing, when its four header words cannot be read.
template <class ELF_T>
Status read_gnu_hash_table(SymbolTablesContext& context, uint64_t offset, bool with_dynamic_symbols);

}  // namespace morv
