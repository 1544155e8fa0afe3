#pragma once
// The number of dynamic symbols. The dynamic section records none, so it is worked out from
// the SHT_DYNSYM section, a hash table or the relocations.
#include <cstdint>

#include "core/result.hpp"
#include "elf/parser/parser_config.hpp"

namespace morv {

struct SymbolTablesContext;

// The COUNT_AUTO rule over the relocation (r), section (s) and hash (h) counts: equal section
// and hash counts win; otherwise the relocation count, replaced by a larger section count and
// then a larger hash count below 1,000,000 that exceed it by less than 3,000.
uint32_t combine_symbol_counts(uint32_t r, uint32_t s, uint32_t h);

template <class ELF_T>
Result<uint32_t> count_dynamic_symbols(SymbolTablesContext& context, SymbolCountMethod method);

// One past the greatest symbol index of the DT_RELA, DT_REL and DT_JMPREL records; 0 when no
// table is there. Never fails.
template <class ELF_T>
Result<uint32_t> count_from_relocations(SymbolTablesContext& context);

// nchain of DT_HASH (0 when unreadable); CONVERSION_FAILED when its address maps nowhere.
Result<uint32_t> count_from_sysv_hash(SymbolTablesContext& context);

// One past the last symbol of the greatest DT_GNU_HASH bucket's chain (0 when the table does
// not say); CONVERSION_FAILED when its address maps nowhere.
template <class ELF_T>
Result<uint32_t> count_from_gnu_hash(SymbolTablesContext& context);

// The SHT_DYNSYM section's records; 0 without one.
template <class ELF_T>
uint32_t count_from_section(const SymbolTablesContext& context);

// The count the file proves: the largest of the SHT_DYNSYM section's count and the counts of
// the intact hash tables whose records all lie in the loadable segment that holds DT_SYMTAB,
// with every name inside DT_STRSZ. Only counts above `above` are looked at; 0 when none of
// them is proven.
template <class ELF_T>
uint32_t proven_symbol_count(SymbolTablesContext& context, uint32_t above = 0);

}  // namespace morv
