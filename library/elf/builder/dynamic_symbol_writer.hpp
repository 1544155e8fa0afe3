#pragma once
// The dynamic symbol table and its version-index table (one 16-bit index per symbol, indexed
// like the symbol table), encoded from the dynamic symbols in their final order.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "elf/binary.hpp"

namespace morv {

// Name -> offset in the new dynamic string table.
using StringOffsets = std::unordered_map<std::string, uint32_t>;

// One Elf_Sym per symbol. A name without an offset fails the whole table: dropping the
// record would shift every later symbol index.
template <class ELF_T>
Result<std::vector<uint8_t>> encode_dynamic_symbols(const Binary::symbols_t& symbols, const StringOffsets& offsets,
                                                    bool big_endian);

// One index per symbol; a symbol without a version fails the table, so the old one stays.
Result<std::vector<uint8_t>> encode_symbol_versions(const Binary::symbols_t& symbols, bool big_endian);

}  // namespace morv
