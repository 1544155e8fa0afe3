#pragma once
// The dynamic symbol table and its version-index table (one 16-bit index per symbol, indexed
// like the symbol table), encoded from the dynamic symbols in their final order.
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "elf/binary.hpp"
#include "elf/builder/string_offsets.hpp"

namespace morv {

// One Elf_Sym per symbol, `name_offsets` holding each one's st_name. A symbol without an offset
// fails the whole table: dropping the record would shift every later symbol index.
template <class ELF_T>
Result<std::vector<uint8_t>> encode_dynamic_symbols(const Binary::symbols_t& symbols,
                                                    std::span<const uint32_t> name_offsets, bool big_endian);

// One index per symbol; a symbol without a version fails the table, so the old one stays.
Result<std::vector<uint8_t>> encode_symbol_versions(const Binary::symbols_t& symbols, bool big_endian);

}  // namespace morv
