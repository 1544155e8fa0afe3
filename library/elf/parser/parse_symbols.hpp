#pragma once
// Reading the static (SHT_SYMTAB) and dynamic (DT_SYMTAB) symbol tables into the Binary.
// The phases of the symbol versions and of the hash tables work on the same context.
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "core/result.hpp"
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
  // The dynamic string table's file offset as the dynamic-table phase finds it (its
  // DT_STRTAB, else the ".dynstr" section); 0 when there is none.
  std::function<uint64_t()> dynstr_offset;
};

// Bounds the bytes of names copied out of one table. Records that all point at one long text
// would otherwise make the copies grow with the square of the file size; the names of a real
// table are stored once in a string table inside the file and stay far below this.
class NameBudget {
 public:
  explicit NameBudget(uint64_t stream_size);
  // False, leaving the budget as it was, when `length` more bytes do not fit.
  bool take(uint64_t length);
  uint64_t limit() const { return limit_; }

 private:
  uint64_t limit_;
  uint64_t left_;
};

// The text at `base + offset`; the empty text when the sum leaves the 64-bit range, as for
// any offset past the end of the stream.
Result<std::string> read_string_at(const BinaryStream& stream, uint64_t base, uint64_t offset);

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
