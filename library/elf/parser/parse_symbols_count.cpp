#include "elf/parser/parse_symbols_count.hpp"

#include <algorithm>
#include <limits>

#include "core/bounds.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parse_relocations.hpp"
#include "elf/parser/parse_symbols.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/sysv_hash.hpp"

namespace morv {
namespace {

constexpr uint32_t COUNT_LIMIT = 999'999;
constexpr uint32_t COUNT_DISTANCE = 3'000;
constexpr uint64_t U32_MAX = std::numeric_limits<uint32_t>::max();

uint32_t clamp_count(uint64_t count) { return static_cast<uint32_t>(std::min(count, U32_MAX)); }

bool is_power_of_two_or_zero(uint32_t value) { return (value & (value - 1)) == 0; }

template <class ELF_T>
constexpr uint64_t symbol_index(uint64_t r_info) {
  return sizeof(typename ELF_T::uint) == 8 ? r_info >> 32 : (r_info & 0xffffffff) >> 8;
}

// The file offset of the first entry of `tag`, when it exists and its address maps.
Result<uint64_t> table_offset(const Binary& binary, DynamicTag tag) {
  const DynamicEntry* entry = binary.get_dynamic_entry(tag);
  if (entry == nullptr) {
    return ErrorCode::LOOKUP_FAILED;
  }
  return binary.virtual_address_to_offset(entry->value());
}

// 1 + the greatest symbol index among the records of one table; 1 when it yields none.
template <class ELF_T, class Record>
uint64_t table_symbol_bound(const Binary& binary, BinaryStream& stream, uint64_t offset, uint64_t size) {
  uint64_t bound = 1;
  const bool mips64_le = has_little_endian_mips64_info(binary, stream);
  const uint64_t read = stream.visit_values<Record>(offset, size / sizeof(Record), [&](const Record& record) {
    bound = std::max(bound, symbol_index<ELF_T>(in_model_order(record, mips64_le).r_info) + 1);
  });
  stream.set_position(offset + read * sizeof(Record));
  return bound;
}

template <class ELF_T>
uint64_t relocation_table_bound(SymbolTablesContext& context, DynamicTag table, DynamicTag size_tag,
                                bool rela) {
  const DynamicEntry* size = context.binary.get_dynamic_entry(size_tag);
  Result<uint64_t> offset = table_offset(context.binary, table);
  if (size == nullptr || !offset) {
    return 0;
  }
  const Binary& binary = context.binary;
  return rela ? table_symbol_bound<ELF_T, typename ELF_T::Rela>(binary, context.stream, *offset, size->value())
              : table_symbol_bound<ELF_T, typename ELF_T::Rel>(binary, context.stream, *offset, size->value());
}

template <class ELF_T>
bool plt_uses_rela(const Binary& binary) {
  const DynamicEntry* pltrel = binary.get_dynamic_entry(DynamicTag::PLTREL);
  if (pltrel == nullptr) {
    return sizeof(typename ELF_T::uint) == 8;
  }
  return DynamicEntry::tag_from_value(pltrel->value(), binary.header().machine_type()) == DynamicTag::RELA;
}

template <class ELF_T>
uint32_t count_from_hash_or_zero(SymbolTablesContext& context) {
  const Binary& binary = context.binary;
  Result<uint32_t> count = uint32_t{0};
  if (binary.get_dynamic_entry(DynamicTag::HASH) != nullptr) {
    count = count_from_sysv_hash(context);
  } else if (binary.get_dynamic_entry(DynamicTag::GNU_HASH) != nullptr) {
    count = count_from_gnu_hash<ELF_T>(context);
  }
  return count ? *count : 0;
}

// The 32-bit word at `offset`; false, leaving `out` alone, when it cannot be read.
bool word_at(const BinaryStream& stream, uint64_t offset, uint32_t& out) {
  Result<uint32_t> word = stream.peek_value<uint32_t>(offset);
  if (word) {
    out = *word;
  }
  return word.has_value();
}

// A word of a DT_HASH table, `width` bytes wide; false when it cannot be read or does not fit
// 32 bits (no symbol count does).
bool sysv_word_at(const BinaryStream& stream, uint64_t offset, uint64_t width, uint32_t& out) {
  if (width == 4) {
    return word_at(stream, offset, out);
  }
  Result<uint64_t> word = stream.peek_value<uint64_t>(offset);
  if (!word || *word > UINT32_MAX) {
    return false;
  }
  out = static_cast<uint32_t>(*word);
  return true;
}

uint64_t sysv_width(const Binary& binary) {
  return sysv_hash_word_size(binary.header().machine_type(), binary.elf_class());
}

// nchain of a DT_HASH table that lies whole in the file and whose every bucket and chain
// word names a symbol below nchain; 0 otherwise, and 0 without the walk over every word when
// nchain is not above `above` (such a count is not looked at).
uint32_t intact_sysv_count(SymbolTablesContext& context, uint32_t above) {
  const BinaryStream& stream = context.stream;
  const uint64_t width = sysv_width(context.binary);
  Result<uint64_t> offset = table_offset(context.binary, DynamicTag::HASH);
  uint32_t nbucket = 0;
  uint32_t nchain = 0;
  if (!offset || *offset > UINT64_MAX - 2 * width || !sysv_word_at(stream, *offset, width, nbucket) ||
      !sysv_word_at(stream, *offset + width, width, nchain)) {
    return 0;
  }
  const uint64_t words = uint64_t{nbucket} + nchain;
  const uint64_t first = *offset + 2 * width;
  if (nchain <= above || !range_in_bounds(first, words * width, stream.size())) {
    return 0;
  }
  for (uint64_t i = 0; i < words; ++i) {
    uint32_t word = 0;
    if (!sysv_word_at(stream, first + i * width, width, word) || word >= nchain) {
      return 0;
    }
  }
  return nchain;
}

// The count of a DT_GNU_HASH table that lies whole in the file, whose buckets all point into
// its hashed symbols and whose last chain ends; 0 otherwise.
template <class ELF_T>
uint32_t intact_gnu_count(SymbolTablesContext& context) {
  const BinaryStream& stream = context.stream;
  Result<uint64_t> offset = table_offset(context.binary, DynamicTag::GNU_HASH);
  uint32_t nbuckets = 0;
  uint32_t symndx = 0;
  uint32_t maskwords = 0;
  if (!offset || !word_at(stream, *offset, nbuckets) || !word_at(stream, *offset + 4, symndx) ||
      !word_at(stream, *offset + 8, maskwords)) {
    return 0;
  }
  const uint64_t buckets = *offset + 16 + uint64_t{maskwords} * sizeof(typename ELF_T::uint);
  if (nbuckets == 0 || !is_power_of_two_or_zero(maskwords) ||
      !range_in_bounds(buckets, uint64_t{nbuckets} * 4, stream.size())) {
    return 0;
  }
  uint32_t max = 0;
  for (uint64_t i = 0; i < nbuckets; ++i) {
    uint32_t bucket = 0;
    if (!word_at(stream, buckets + i * 4, bucket) || (bucket != 0 && bucket < symndx)) {
      return 0;
    }
    max = std::max(max, bucket);
  }
  if (max < symndx) {
    return 0;
  }
  // The hash value of symbol i lies at values + (i - symndx) * 4; the greatest bucket's
  // chain runs to the last hashed symbol.
  const uint64_t values = buckets + uint64_t{nbuckets} * 4;
  for (uint64_t index = max; index < U32_MAX; ++index) {
    uint32_t value = 0;
    if (!word_at(stream, values + (index - symndx) * 4, value)) {
      return 0;
    }
    if ((value & 1) != 0) {
      return static_cast<uint32_t>(index + 1);
    }
  }
  return 0;
}

// True when the first `count` records at DT_SYMTAB lie inside the file part of the loadable
// segment that maps DT_SYMTAB and every one of them has its name inside DT_STRSZ.
template <class ELF_T>
bool symbols_exist(SymbolTablesContext& context, uint32_t count) {
  using Sym = typename ELF_T::Sym;
  const Binary& binary = context.binary;
  const DynamicEntry* symtab = binary.get_dynamic_entry(DynamicTag::SYMTAB);
  const DynamicEntry* strsz = binary.get_dynamic_entry(DynamicTag::STRSZ);
  if (count == 0 || symtab == nullptr || strsz == nullptr) {
    return false;
  }
  const uint64_t address = symtab->value();
  const Segment* holder = nullptr;
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::LOAD && address >= segment->virtual_address() &&
        address - segment->virtual_address() < segment->virtual_size()) {
      holder = segment.get();
      break;
    }
  }
  if (holder == nullptr) {
    return false;
  }
  const uint64_t inside = address - holder->virtual_address();
  const uint64_t bytes = uint64_t{count} * sizeof(Sym);
  const uint64_t offset = holder->file_offset() + inside;
  if (!range_in_bounds(inside, bytes, holder->physical_size()) ||
      !range_in_bounds(offset, bytes, context.stream.size())) {
    return false;
  }
  for (uint64_t i = 0; i < count; ++i) {
    Result<Sym> record = context.stream.peek_value<Sym>(offset + i * sizeof(Sym));
    if (!record || record->st_name >= strsz->value()) {
      return false;
    }
  }
  return true;
}

template <class ELF_T>
uint32_t count_auto(SymbolTablesContext& context) {
  const uint32_t s = count_from_section<ELF_T>(context);
  const uint32_t h = count_from_hash_or_zero<ELF_T>(context);
  // Equal section and hash counts decide alone; only otherwise is every record of the
  // relocation tables read for its symbol index (hundreds of thousands in a large library).
  uint32_t r = 0;
  if (h == 0 || s != h) {
    Result<uint32_t> relocations = count_from_relocations<ELF_T>(context);
    r = relocations ? *relocations : 0;
  }
  const uint32_t d = combine_symbol_counts(r, s, h);
  // The builder writes the dynamic symbol table again from what was read, so a count below
  // what the file proves to hold would delete symbols from the output.
  const uint32_t proven = proven_symbol_count<ELF_T>(context, d);
  return proven > d ? proven : d;
}

}  // namespace

uint32_t combine_symbol_counts(uint32_t r, uint32_t s, uint32_t h) {
  if (h != 0 && s == h) {
    return s;
  }
  uint32_t d = r;
  if (s <= COUNT_LIMIT && s > r && s - r < COUNT_DISTANCE) {
    d = s;
  }
  if (h != 0 && h <= COUNT_LIMIT && h > d && h - d < COUNT_DISTANCE) {
    d = h;
  }
  return d;
}

template <class ELF_T>
uint32_t proven_symbol_count(SymbolTablesContext& context, uint32_t above) {
  uint32_t candidates[] = {count_from_section<ELF_T>(context), intact_sysv_count(context, above),
                           intact_gnu_count<ELF_T>(context)};
  std::sort(std::begin(candidates), std::end(candidates), std::greater<>());
  // The records are a prefix of one another: the largest count that holds is the one.
  for (uint32_t count : candidates) {
    if (count > above && symbols_exist<ELF_T>(context, count)) {
      return count;
    }
  }
  return 0;
}

template <class ELF_T>
uint32_t count_from_section(const SymbolTablesContext& context) {
  const Section* dynsym = context.binary.get_section_by_type(SectionType::DYNSYM);
  return dynsym == nullptr ? 0 : static_cast<uint32_t>(dynsym->size() / sizeof(typename ELF_T::Sym));
}

template <class ELF_T>
Result<uint32_t> count_from_relocations(SymbolTablesContext& context) {
  uint64_t bound = relocation_table_bound<ELF_T>(context, DynamicTag::RELA, DynamicTag::RELASZ, true);
  bound = std::max(bound, relocation_table_bound<ELF_T>(context, DynamicTag::REL, DynamicTag::RELSZ, false));
  bound = std::max(bound, relocation_table_bound<ELF_T>(context, DynamicTag::JMPREL, DynamicTag::PLTRELSZ,
                                                        plt_uses_rela<ELF_T>(context.binary)));
  return clamp_count(bound);
}

Result<uint32_t> count_from_sysv_hash(SymbolTablesContext& context) {
  Result<uint64_t> offset = table_offset(context.binary, DynamicTag::HASH);
  if (!offset) {
    return offset.error();
  }
  const uint64_t width = sysv_width(context.binary);
  uint32_t nchain = 0;
  if (*offset > std::numeric_limits<uint64_t>::max() - width ||
      !sysv_word_at(context.stream, *offset + width, width, nchain)) {
    return uint32_t{0};
  }
  return nchain;
}

template <class ELF_T>
Result<uint32_t> count_from_gnu_hash(SymbolTablesContext& context) {
  constexpr uint64_t bloom_word = sizeof(typename ELF_T::uint);
  BinaryStream& stream = context.stream;
  Result<uint64_t> offset = table_offset(context.binary, DynamicTag::GNU_HASH);
  if (!offset) {
    return offset.error();
  }
  stream.set_position(*offset);
  Result<uint32_t> nbuckets = stream.read_value<uint32_t>();
  Result<uint32_t> symndx = nbuckets ? stream.read_value<uint32_t>() : nbuckets;
  Result<uint32_t> maskwords = symndx ? stream.read_value<uint32_t>() : symndx;
  if (!maskwords) {
    return uint32_t{0};
  }
  if (!is_power_of_two_or_zero(*maskwords)) {
    log_warn("maskwords is not a power of 2");
    return uint32_t{0};
  }
  // The bloom filter is skipped whatever its size: large libraries have more than 512 words.
  const uint64_t buckets = stream.position() + 4 + *maskwords * bloom_word;
  if (*nbuckets == 0 || buckets >= stream.size()) {
    return uint32_t{0};
  }
  stream.set_position(buckets);
  uint32_t max = 0;
  for (uint32_t i = 0; i < *nbuckets; ++i) {
    Result<uint32_t> bucket = stream.read_value<uint32_t>();
    if (!bucket) {
      break;
    }
    max = std::max(max, *bucket);
  }
  // A greatest bucket below symndx names no hashed symbol: the table says nothing.
  if (max == 0 || max < *symndx) {
    return uint32_t{0};
  }
  uint64_t position = stream.position() + uint64_t{max - *symndx} * 4;
  const uint64_t size = stream.size();
  for (uint64_t k = 1; size >= 4 && position < size - 4; ++k, position += 4) {
    Result<uint32_t> value = stream.peek_value<uint32_t>(position);
    if (value && (*value & 1) != 0) {
      stream.set_position(position + 4);
      return clamp_count(uint64_t{max} + k);
    }
  }
  return uint32_t{0};
}

template <class ELF_T>
Result<uint32_t> count_dynamic_symbols(SymbolTablesContext& context, SymbolCountMethod method) {
  switch (method) {
    case SymbolCountMethod::COUNT_FROM_SECTION:
      return count_from_section<ELF_T>(context);
    case SymbolCountMethod::COUNT_FROM_HASH:
      if (context.binary.get_dynamic_entry(DynamicTag::HASH) != nullptr) {
        return count_from_sysv_hash(context);
      }
      if (context.binary.get_dynamic_entry(DynamicTag::GNU_HASH) != nullptr) {
        return count_from_gnu_hash<ELF_T>(context);
      }
      return uint32_t{0};
    case SymbolCountMethod::COUNT_FROM_RELOCATIONS:
      return count_from_relocations<ELF_T>(context);
    default:
      return count_auto<ELF_T>(context);
  }
}

template Result<uint32_t> count_dynamic_symbols<ELF32>(SymbolTablesContext&, SymbolCountMethod);
template Result<uint32_t> count_dynamic_symbols<ELF64>(SymbolTablesContext&, SymbolCountMethod);
template Result<uint32_t> count_from_relocations<ELF32>(SymbolTablesContext&);
template Result<uint32_t> count_from_relocations<ELF64>(SymbolTablesContext&);
template Result<uint32_t> count_from_gnu_hash<ELF32>(SymbolTablesContext&);
template Result<uint32_t> count_from_gnu_hash<ELF64>(SymbolTablesContext&);
template uint32_t proven_symbol_count<ELF32>(SymbolTablesContext&, uint32_t);
template uint32_t proven_symbol_count<ELF64>(SymbolTablesContext&, uint32_t);
template uint32_t count_from_section<ELF32>(const SymbolTablesContext&);
template uint32_t count_from_section<ELF64>(const SymbolTablesContext&);

}  // namespace morv
