#include "elf/parser/parse_symbols.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "core/beside_work.hpp"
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

namespace {

// Tables of at least this many symbols are read in parts, on several threads: making the
// symbols of a large library is mostly the first touch of their fresh block and the cache
// misses of their names, and the parts' faults and misses proceed side by side.
constexpr uint64_t PARALLEL_SYMBOLS = 1 << 15;
constexpr size_t MAX_READERS = 4;

// Threads only for streams over memory: a file stream's reads are not made for them. Two parts
// at least, so that one way of reading serves every machine a large table is read on.
size_t reader_count(const BinaryStream& stream, uint64_t n) {
  if (n < PARALLEL_SYMBOLS || stream.kind() == StreamKind::STREAM_FILE) {
    return 1;
  }
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, MAX_READERS);
}

// What the dynamic-symbol readers share: the table's records, its names and where the
// symbols go (slots `first` on of the list, slot 0 on of the block).
template <class ELF_T>
struct DynsymTable {
  SymbolTablesContext& context;
  uint64_t offset;
  uint64_t capacity;
  StringTable strings;
  ObjectBlock* block;
  size_t first;
  uint32_t machine;
};

// What one part made: its symbols fill slots [begin, begin + made); `complete` when that is
// the whole part and every name came as the one-thread read gives it.
struct PartRead {
  uint64_t made = 0;
  uint64_t name_bytes = 0;
  bool complete = false;
};

// Reads the symbols [begin, end) on a thread of its own: it logs nothing and throws nothing,
// and stops at the first record or name it cannot give as the one-thread read would.
template <class ELF_T>
void read_dynsym_part(const DynsymTable<ELF_T>& table, uint64_t begin, uint64_t end, PartRead& part) noexcept {
  using Sym = typename ELF_T::Sym;
  const BinaryStream& stream = table.context.stream;
  const NameReader& names = table.context.names;
  Binary::symbols_t& symbols = table.context.binary.dynamic_symbols();
  uint64_t i = begin;
  uint64_t name_bytes = 0;  // counted here, not in `part`, whose line the other parts' share
  bool stopped = false;
  try {
    const uint64_t visited = stream.visit_values<Sym>(table.offset + begin * sizeof(Sym), end - begin,
                                                      [&](const Sym& record) {
      if (stopped) {
        return;
      }
      if (i + NAME_LOOKAHEAD < end) {
        prefetch_name<Sym>(stream, table.strings, table.offset + (i + NAME_LOOKAHEAD) * sizeof(Sym));
      }
      std::string name;
      if (record.st_name != 0) {
        Result<std::string> read = names.read_quietly(stream, table.strings, record.st_name, name_bytes);
        if (!read || name_bytes > names.remaining()) {
          stopped = true;
          return;
        }
        name = std::move(*read);
      }
      Symbol* symbol = table.block->template make<Symbol>(i, record, table.machine);
      if (record.st_name != 0) {
        symbol->set_name(std::move(name));
      }
      link_symbol_section(*symbol, table.context.sections);
      symbols[table.first + i].reset(symbol);
      ++i;
    });
    part.complete = !stopped && visited == end - begin;
  } catch (...) {
    part.complete = false;
  }
  part.made = i - begin;
  part.name_bytes = name_bytes;
}

// The whole table in parts; false, with nothing left of what the parts made, when any part
// fell short or their names together would not fit the budget (the one-thread read then gives
// the table, its warnings and its cut).
template <class ELF_T>
bool read_dynsym_in_parts(DynsymTable<ELF_T>& table, size_t parts) {
  Binary::symbols_t& symbols = table.context.binary.dynamic_symbols();
  std::vector<PartRead> reads;
  try {
    reads.resize(parts);
    symbols.resize(table.first + table.capacity);
    run_in_slices(table.capacity, parts, [&](size_t part, size_t begin, size_t end) {
      read_dynsym_part(table, begin, end, reads[part]);
    });
  } catch (const std::exception&) {
    // The parts that ran have counted what they made; the others made nothing.
  }
  uint64_t made = 0;
  uint64_t name_bytes = 0;
  bool complete = reads.size() == parts;
  for (const PartRead& read : reads) {
    made += read.made;
    name_bytes += read.name_bytes;
    complete = complete && read.complete;
  }
  table.block->settle(made);
  if (!complete || name_bytes > table.context.names.remaining()) {
    symbols.resize(table.first);
    return false;
  }
  table.context.names.take(name_bytes);
  table.context.stream.set_position(table.offset + table.capacity * sizeof(typename ELF_T::Sym));
  return true;
}

// The table record by record, on this thread; ends before the first record or name that cannot
// be read.
template <class ELF_T>
void read_dynsym_in_order(DynsymTable<ELF_T>& table) {
  using Sym = typename ELF_T::Sym;
  BinaryStream& stream = table.context.stream;
  Binary::symbols_t& symbols = table.context.binary.dynamic_symbols();
  try {
    symbols.reserve(table.first + table.capacity);
  } catch (const std::bad_alloc&) {
    table.block->settle(0);
    throw;
  }
  stream.set_position(table.offset);
  uint64_t made = 0;
  for (; made < table.capacity; ++made) {
    if (made + NAME_LOOKAHEAD < table.capacity) {
      prefetch_name<Sym>(stream, table.strings, table.offset + (made + NAME_LOOKAHEAD) * sizeof(Sym));
    }
    Result<Sym> record = stream.read_value<Sym>();
    if (!record) {
      break;
    }
    Result<std::string> name =
        record->st_name == 0 ? std::string() : table.context.names.read(stream, table.strings, record->st_name);
    if (!name) {
      break;
    }
    Symbol* symbol = table.block->template make<Symbol>(made, *record, table.machine);
    if (record->st_name != 0) {
      symbol->set_name(std::move(*name));
    }
    link_symbol_section(*symbol, table.context.sections);
    symbols.emplace_back(symbol);
  }
  table.block->settle(made);
}

// The block for `capacity` symbols. Memory that is not there ends the parse, as for every
// other part of the model (Parser::parse).
ObjectBlock* symbol_block(uint64_t capacity) {
  ObjectBlock* block = ObjectBlock::create(capacity, sizeof(Symbol));
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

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
  const BinaryStream& stream = context.stream;
  Binary& binary = context.binary;
  // The records past the stream's end cannot be read, so they bound the block and the list.
  const uint64_t readable = offset < stream.size() ? (stream.size() - offset) / sizeof(Sym) : 0;
  const uint64_t capacity = std::min<uint64_t>(*count, readable);
  DynsymTable<ELF_T> table{context, offset, capacity, strings, nullptr, binary.dynamic_symbols().size(),
                           static_cast<uint32_t>(binary.header().machine_type())};
  const size_t parts = reader_count(stream, capacity);
  table.block = symbol_block(capacity);
  if (parts == 1 || !read_dynsym_in_parts(table, parts)) {
    if (parts != 1) {
      table.block = symbol_block(capacity);
    }
    read_dynsym_in_order(table);
  }
  binary.parsed_sizes().dynsym_size = binary.dynamic_symbols().size() * sizeof(Sym);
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
