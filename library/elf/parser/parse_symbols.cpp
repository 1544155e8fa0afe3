#include "elf/parser/parse_symbols.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

#include "core/logger.hpp"
#include "core/object_block.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

constexpr uint64_t RESERVE_LIMIT = 10'000;
constexpr uint16_t SHN_UNDEF = 0;
constexpr uint16_t SHN_ABS = 0xfff1;

template <class ELF_T>
std::unique_ptr<Symbol> make_symbol(const typename ELF_T::Sym& record, const Binary& binary) {
  return std::make_unique<Symbol>(record, static_cast<uint32_t>(binary.header().machine_type()));
}

// Names lie in the string table in an order of their own, so on a large table nearly every
// name is a cache miss; touching the name of a symbol a few records ahead lets that miss
// overlap the work on the symbols before it.
constexpr uint64_t NAME_LOOKAHEAD = 16;

template <class Sym>
void prefetch_name(const BinaryStream& stream, const StringTable& strings, uint64_t record_offset) {
  const Result<Sym> record = stream.peek_value<Sym>(record_offset);
  if (!record || record->st_name >= strings.size || strings.offset >= stream.size()) {
    return;
  }
  const Result<const uint8_t*> name = stream.pointer_at(strings.offset + record->st_name, 1);
  if (name) {
    __builtin_prefetch(*name);
  }
}

}  // namespace

void link_symbol_section(Symbol& symbol, const std::unordered_map<uint32_t, Section*>& sections) {
  const uint16_t index = symbol.shndx();
  if (index == SHN_UNDEF || index == SHN_ABS) {
    return;
  }
  auto found = sections.find(index);
  if (found != sections.end()) {
    symbol.set_section(found->second);
  }
}

template <class ELF_T>
Status read_symtab_symbols(SymbolTablesContext& context, uint64_t offset, uint32_t count,
                            const Section& strings) {
  using Sym = typename ELF_T::Sym;
  BinaryStream& stream = context.stream;
  Binary::symbols_t& symbols = context.binary.symtab_symbols();
  const StringTable table{strings.offset(), strings.size()};
  symbols.reserve(symbols.size() + std::min<uint64_t>(count, RESERVE_LIMIT));
  stream.set_position(offset);
  for (uint32_t i = 0; i < count; ++i) {
    Result<Sym> record = stream.read_value<Sym>();
    if (!record) {
      break;
    }
    std::unique_ptr<Symbol> symbol = make_symbol<ELF_T>(*record, context.binary);
    Result<std::string> name = context.names.read(stream, table, record->st_name);
    if (name) {
      symbol->set_name(std::move(*name));
    } else {
      log_error("Can't read the symbol's name for symbol #{}", i);
    }
    link_symbol_section(*symbol, context.sections);
    symbols.push_back(std::move(symbol));
  }
  return {};
}

template <class ELF_T>
Status read_dynsym_symbols(SymbolTablesContext& context, uint64_t offset, SymbolCountMethod method) {
  using Sym = typename ELF_T::Sym;
  Result<uint32_t> count = count_dynamic_symbols<ELF_T>(context, method);
  if (!count) {
    log_error("Fail to get the number of dynamic symbols with the current counting method");
    return ErrorCode::PARSE_FAILED;
  }
  const StringTable strings = context.dynamic_strings ? context.dynamic_strings() : StringTable{0, 0};
  if (strings.offset == 0) {
    log_warn("Unable to find the .dynstr section");
    return ErrorCode::PARSE_FAILED;
  }
  BinaryStream& stream = context.stream;
  Binary& binary = context.binary;
  Binary::symbols_t& symbols = binary.dynamic_symbols();
  // The records past the stream's end cannot be read, so they bound the block and the list.
  const uint64_t readable = offset < stream.size() ? (stream.size() - offset) / sizeof(Sym) : 0;
  const uint64_t capacity = std::min<uint64_t>(*count, readable);
  // Memory that is not there ends the parse, as for every other part of the model (Parser::parse).
  ObjectBlock* block = ObjectBlock::create(capacity, sizeof(Symbol));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  try {
    symbols.reserve(symbols.size() + capacity);
  } catch (const std::bad_alloc&) {
    block->settle(0);
    throw;
  }
  const auto machine = static_cast<uint32_t>(binary.header().machine_type());
  stream.set_position(offset);
  uint64_t made = 0;
  for (; made < capacity; ++made) {
    if (made + NAME_LOOKAHEAD < capacity) {
      prefetch_name<Sym>(stream, strings, offset + (made + NAME_LOOKAHEAD) * sizeof(Sym));
    }
    Result<Sym> record = stream.read_value<Sym>();
    if (!record) {
      break;
    }
    Result<std::string> name = record->st_name == 0 ? std::string() : context.names.read(stream, strings, record->st_name);
    if (!name) {
      break;
    }
    Symbol* symbol = block->make<Symbol>(made, *record, machine);
    if (record->st_name != 0) {
      symbol->set_name(std::move(*name));
    }
    link_symbol_section(*symbol, context.sections);
    symbols.emplace_back(symbol);
  }
  block->settle(made);
  binary.parsed_sizes().dynsym_size = symbols.size() * sizeof(Sym);
  if (const DynamicEntry* strsz = binary.get_dynamic_entry(DynamicTag::STRSZ)) {
    binary.parsed_sizes().dynstr_size = strsz->value();
  }
  return {};
}

template Status read_symtab_symbols<ELF32>(SymbolTablesContext&, uint64_t, uint32_t, const Section&);
template Status read_symtab_symbols<ELF64>(SymbolTablesContext&, uint64_t, uint32_t, const Section&);
template Status read_dynsym_symbols<ELF32>(SymbolTablesContext&, uint64_t, SymbolCountMethod);
template Status read_dynsym_symbols<ELF64>(SymbolTablesContext&, uint64_t, SymbolCountMethod);

template <class ELF_T>
Status Parser::parse_symtab_symbols(uint64_t offset, uint32_t count, const Section& string_section) {
  SymbolTablesContext context{*binary_, *stream_, section_index_, names_,
                              [this] { return dynamic_string_table<ELF_T>(nullptr); }};
  return read_symtab_symbols<ELF_T>(context, offset, count, string_section);
}

template <class ELF_T>
Status Parser::parse_dynsym_symbols(uint64_t offset) {
  SymbolTablesContext context{*binary_, *stream_, section_index_, names_,
                              [this] { return dynamic_string_table<ELF_T>(nullptr); }};
  return read_dynsym_symbols<ELF_T>(context, offset, config_.symbol_count_method);
}

template Status Parser::parse_symtab_symbols<ELF32>(uint64_t, uint32_t, const Section&);
template Status Parser::parse_symtab_symbols<ELF64>(uint64_t, uint32_t, const Section&);
template Status Parser::parse_dynsym_symbols<ELF32>(uint64_t);
template Status Parser::parse_dynsym_symbols<ELF64>(uint64_t);

}  // namespace morv
