#pragma once
// Reading the static (SHT_SYMTAB) and dynamic (DT_SYMTAB) symbol tables into the Binary.
// The phases of the symbol versions and of the hash tables work on the same context.
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "core/result.hpp"
#include "elf/parser/name_reader.hpp"
#include "elf/parser/parse_symbols_count.hpp"

namespace morv {

class Binary;
class Section;
class Symbol;

// What the symbol, version and hash-table phases read from and write into.
struct SymbolTablesContext {
  Binary& binary;
  // The parser's input stream, its swap flag already set for the file's byte order.
  BinaryStream& stream;
  // Section-header index to section, as the section-table phase filled it.
  const std::unordered_map<uint32_t, Section*>& sections;
  // The parse's name reader, which bounds each name by its table and all of them by one budget.
  NameReader& names;
  // The dynamic string table as the dynamic-table phase finds it (its DT_STRTAB, else the
  // ".dynstr" section); offset 0 when there is none.
  std::function<StringTable()> dynamic_strings;
};

// Links the symbol to the section its st_shndx names; SHN_UNDEF, SHN_ABS and indices the map
// does not hold leave it without one.
void link_symbol_section(Symbol& symbol, const std::unordered_map<uint32_t, Section*>& sections);

// `count` symbols from the file offset, named from `strings`. Always success.
template <class ELF_T>
Status read_symtab_symbols(SymbolTablesContext& context, uint64_t offset, uint32_t count,
                            const Section& strings);

// The dynamic symbols at the file offset of DT_SYMTAB, as many as `method` counts; records
// `dynsym_size` and `dynstr_size`. PARSE_FAILED when the count fails or no dynamic string
// table is found.
template <class ELF_T>
Status read_dynsym_symbols(SymbolTablesContext& context, uint64_t offset, SymbolCountMethod method);

}  // namespace morv
