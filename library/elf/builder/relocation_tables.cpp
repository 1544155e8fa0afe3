#include "elf/builder/relocation_tables.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/beside_work.hpp"
#include "core/elf_records.hpp"
#include "core/huge_pages.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/android_packed_encoder.hpp"
#include "elf/builder/relr_encoder.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parse_packed_relocations.hpp"
#include "elf/relocation.hpp"
#include "elf/symbol.hpp"

namespace morv {

bool in_dynamic_table(const Relocation& r) {
  return r.purpose() == RelocationPurpose::DYNAMIC &&
         (r.encoding() == RelocationEncoding::REL || r.encoding() == RelocationEncoding::RELA);
}
bool in_plt_table(const Relocation& r) { return r.purpose() == RelocationPurpose::PLTGOT; }
bool in_relr_table(const Relocation& r) { return r.encoding() == RelocationEncoding::RELR; }
bool in_android_table(const Relocation& r) { return r.encoding() == RelocationEncoding::ANDROID_PACKED; }

uint64_t count_relocations(const Binary& binary, bool (*member)(const Relocation&)) {
  uint64_t n = 0;
  for (const auto& r : binary.relocations()) {
    n += member(*r) ? 1 : 0;
  }
  return n;
}

namespace {

// What one part of the relocation list gives each table: its members in list order, counted
// from the start of the part's room.
struct PartMembers {
  size_t dynamic = 0;
  size_t plt = 0;
  uint64_t relr = 0;
  uint64_t android = 0;
  uint64_t leading_relative = 0;
  bool all_relative = true;
};

PartMembers sort_part(std::span<const std::unique_ptr<Relocation>> part, RelocationType relative,
                      Relocation** dynamic, Relocation** plt) {
  PartMembers members;
  for (const auto& r : part) {
    if (in_dynamic_table(*r)) {
      dynamic[members.dynamic++] = r.get();
      members.all_relative = members.all_relative && r->type() == relative;
      members.leading_relative += members.all_relative ? 1 : 0;
    }
    if (in_plt_table(*r)) {
      plt[members.plt++] = r.get();
    }
    members.relr += in_relr_table(*r) ? 1 : 0;
    members.android += in_android_table(*r) ? 1 : 0;
  }
  return members;
}

// A large list is sorted in parts on several threads, each part into its own stretch of the
// lists, which are then closed up. Below this many relocations a part, threads cost more
// than they save.
constexpr size_t SORT_PART_FROM = 65536;
constexpr size_t MOST_SORT_PARTS = 4;

}  // namespace

RelocationMembers sort_into_tables(const Binary& binary) {
  const std::span<const std::unique_ptr<Relocation>> list = binary.relocations();
  const RelocationType relative = relr_relocation_type(static_cast<uint32_t>(binary.header().machine_type()));
  const size_t parts = std::clamp<size_t>(list.size() / SORT_PART_FROM, 1, MOST_SORT_PARTS);
  // Each part writes its dynamic members where its relocations stand in the list, into room
  // nothing zeroed first, so each thread takes the faults of its own pages; the PLT members,
  // seldom many, go to room of which only the part used is ever touched.
  RelocationMembers members;
  members.dynamic.resize(list.size());
  advise_huge_pages(members.dynamic.data(), list.size() * sizeof(Relocation*));
  const std::unique_ptr<Relocation*[]> plt(new Relocation*[list.size()]);
  std::array<PartMembers, MOST_SORT_PARTS> found{};
  std::array<size_t, MOST_SORT_PARTS> starts{};
  run_in_slices(list.size(), parts, [&](size_t part, size_t begin, size_t end) {
    starts[part] = begin;
    found[part] = sort_part(list.subspan(begin, end - begin), relative, members.dynamic.data() + begin, plt.get() + begin);
  });
  bool leading = relative != RelocationType::UNKNOWN;
  size_t dynamic = 0;
  for (size_t part = 0; part < parts; ++part) {
    const PartMembers& f = found[part];
    const auto first = members.dynamic.begin() + static_cast<ptrdiff_t>(starts[part]);
    // Closing up moves members towards the front only, over slots already read.
    std::copy(first, first + static_cast<ptrdiff_t>(f.dynamic), members.dynamic.begin() + static_cast<ptrdiff_t>(dynamic));
    dynamic += f.dynamic;
    members.plt.insert(members.plt.end(), plt.get() + starts[part], plt.get() + starts[part] + f.plt);
    members.relr += f.relr;
    members.android += f.android;
    members.leading_relative += leading ? f.leading_relative : 0;
    leading = leading && f.all_relative;
  }
  members.dynamic.resize(dynamic);
  return members;
}

bool dynamic_table_is_rela(const Binary& binary) { return binary.get_dynamic_entry(DynamicTag::RELA) != nullptr; }

template <class ELF>
bool plt_table_is_rela(const Binary& binary) {
  const DynamicEntry* pltrel = binary.get_dynamic_entry(DynamicTag::PLTREL);
  if (pltrel == nullptr) {
    return sizeof(typename ELF::uint) == 8;
  }
  return pltrel->value() == static_cast<uint64_t>(DynamicTag::RELA);
}

namespace {

// The addend a REL record leaves in the field it patches, sign-extended from the field's
// width (the class's word when the type's width is unknown). 0 when the word has no bytes.
template <class ELF>
int64_t implicit_addend(const Binary& binary, const Relocation& relocation) {
  const int32_t bits = relocation.size();
  const uint64_t width = bits == 8 || bits == 16 || bits == 32 || bits == 64 ? static_cast<uint64_t>(bits) / 8
                                                                             : sizeof(typename ELF::uint);
  const std::span<const uint8_t> bytes = binary.get_content_from_virtual_address(relocation.address(), width);
  if (bytes.size() != width) {
    log_warn("The addend of the relocation at 0x{:x} can't be read; it is written as 0", relocation.address());
    return 0;
  }
  uint64_t value = 0;
  for (uint64_t i = 0; i < width; ++i) {
    const uint64_t byte = bytes[binary.is_big_endian() ? i : width - 1 - i];
    value = value << 8 | byte;
  }
  const unsigned unused = static_cast<unsigned>(64 - 8 * width);
  return static_cast<int64_t>(value << unused) >> unused;
}

// The index the relocation's symbol has in the written table; the relocation's info follows.
Status renumber(Relocation& relocation, const SymbolIndexes& indexes) {
  if (!relocation.has_symbol()) {
    return {};
  }
  Result<uint32_t> index = indexes.index_of(relocation.symbol());
  if (!index) {
    log_error("Can't find the symbol idx associated with the relocation ({})", relocation.symbol()->name());
    return index.error();
  }
  relocation.set_info(*index);
  return {};
}

template <class ELF>
Result<RelocationRecord> table_record(Binary& binary, Relocation& r, const SymbolIndexes& indexes, bool rela) {
  if (Status numbered = renumber(r, indexes); !numbered) {
    return numbered.error();
  }
  const bool implicit = rela && r.encoding() == RelocationEncoding::REL;
  return RelocationRecord{r.address(), r.type(), r.info(), implicit ? implicit_addend<ELF>(binary, r) : r.addend(),
                          r.r_ssym(), r.r_type2(), r.r_type3()};
}

}  // namespace

template <class ELF>
Result<std::vector<RelocationRecord>> table_records(Binary& binary, bool (*member)(const Relocation&),
                                                    const SymbolIndexes& indexes, bool rela) {
  std::vector<RelocationRecord> records;
  records.reserve(count_relocations(binary, member));
  for (const auto& r : binary.relocations()) {
    if (!member(*r)) {
      continue;
    }
    Result<RelocationRecord> record = table_record<ELF>(binary, *r, indexes, rela);
    if (!record) {
      return record.error();
    }
    records.push_back(*record);
  }
  return records;
}

namespace {

// The record of a numbered relocation whose addend is its own.
RelocationRecord numbered_record(const Relocation& r) {
  return {r.address(), r.type(), r.info(), r.addend(), r.r_ssym(), r.r_type2(), r.r_type3()};
}

// Numbers the relocation as table_record does, for one the numbering threads can take without
// a word of log: its symbol is one of the dynamic symbols and its addend is not read from the
// file. False for any other, which the calling thread then encodes.
bool number_quietly(Relocation& r, const SymbolIndexes& indexes, bool rela) {
  if (rela && r.encoding() == RelocationEncoding::REL) {
    return false;
  }
  const std::optional<uint32_t> index = indexes.find(r.symbol());
  if (!index) {
    return false;
  }
  if (r.has_symbol()) {
    r.set_info(*index);
  }
  return true;
}

// Each slice of a large table is numbered on a thread of its own. Below this many records a
// slice, threads cost more than they save.
constexpr size_t SLICE_FROM = 65536;
constexpr size_t MOST_SLICES = 4;

// One thread, in order: the first record that can't be encoded is the one the log names.
template <class ELF>
Result<std::vector<uint8_t>> encode_in_order(Binary& binary, std::span<Relocation* const> members,
                                             const SymbolIndexes& indexes, bool rela) {
  std::vector<uint8_t> bytes;
  try {
    const size_t size = members.size() * relocation_record_size<ELF>(rela);
    reserve_large(bytes, size);
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    log_error("Can't encode {} relocation records", members.size());
    return ErrorCode::BUILD_FAILED;
  }
  const RelocationRecordWriter<ELF> writer(rela, binary.is_big_endian(),
                                           static_cast<uint32_t>(binary.header().machine_type()));
  uint8_t* out = bytes.data();
  for (Relocation* r : members) {
    Result<RelocationRecord> record = table_record<ELF>(binary, *r, indexes, rela);
    if (!record) {
      return ErrorCode::BUILD_FAILED;
    }
    out = writer.write(*record, out);
  }
  return bytes;
}

}  // namespace

bool number_table_records(std::span<Relocation* const> members, const SymbolIndexes& indexes, bool rela) {
  const size_t slices = std::clamp<size_t>(members.size() / SLICE_FROM, 1, MOST_SLICES);
  std::array<bool, MOST_SLICES> numbered{};
  run_in_slices(members.size(), slices, [&](size_t slice, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (!number_quietly(*members[i], indexes, rela)) {
        return;
      }
    }
    numbered[slice] = true;
  });
  return std::all_of(numbered.begin(), numbered.begin() + static_cast<ptrdiff_t>(slices), [](bool done) { return done; });
}

template <class ELF>
void encode_numbered_part(std::span<Relocation* const> members, const RelocationRecordWriter<ELF>& writer,
                          bool rela, uint64_t begin, uint64_t end, uint8_t* out) {
  const uint64_t record_size = relocation_record_size<ELF>(rela);
  const uint64_t records_end = std::min<uint64_t>(end, members.size() * record_size);
  uint64_t at = begin;
  size_t index = static_cast<size_t>(at / record_size);
  // A record the part's start or end cuts through is encoded aside, and only its part copied.
  const auto cut_record = [&] {
    std::array<uint8_t, sizeof(typename ELF::Rela)> record;
    writer.write(numbered_record(*members[index]), record.data());
    const uint64_t start = index * record_size;
    const uint64_t n = std::min(records_end, start + record_size) - at;
    std::memcpy(out, record.data() + (at - start), static_cast<size_t>(n));
    out += n;
    at += n;
    ++index;
  };
  if (at < records_end && at % record_size != 0) {
    cut_record();
  }
  for (; at + record_size <= records_end; at += record_size) {
    out = writer.write(numbered_record(*members[index++]), out);
  }
  if (at < records_end) {
    cut_record();
  }
  if (at < end) {
    std::memset(out, 0, static_cast<size_t>(end - at));
  }
}

template <class ELF>
Result<PreparedTable> prepare_record_table(Binary& binary, std::span<Relocation* const> members,
                                           const SymbolIndexes& indexes, bool rela, TableEntries where,
                                           const char* name) {
  if (!number_table_records(members, indexes, rela)) {
    Result<std::vector<uint8_t>> encoded = encode_in_order<ELF>(binary, members, indexes, rela);
    if (!encoded) {
      return encoded.error();
    }
    return PreparedTable(std::move(*encoded), {where}, name);
  }
  PreparedTable table({}, {where}, name);
  table.size = members.size() * relocation_record_size<ELF>(rela);
  table.encoded_size = table.size;
  const RelocationRecordWriter<ELF> writer(rela, binary.is_big_endian(),
                                           static_cast<uint32_t>(binary.header().machine_type()));
  table.encode_part = [members, writer, rela](uint64_t begin, uint64_t end, uint8_t* out) {
    encode_numbered_part<ELF>(members, writer, rela, begin, end, out);
  };
  return table;
}

template <class ELF>
Result<std::vector<uint8_t>> encode_relr_table(const Binary& binary) {
  std::vector<uint64_t> addresses;
  addresses.reserve(count_relocations(binary, in_relr_table));
  for (const auto& r : binary.relocations()) {
    if (in_relr_table(*r)) {
      addresses.push_back(r->address());
    }
  }
  return encode_relr<ELF>(std::move(addresses), binary.is_big_endian());
}

template <class ELF>
Result<std::vector<uint8_t>> encode_android_table(Binary& binary, const SymbolIndexes& indexes) {
  const bool rela = binary.get_dynamic_entry(DynamicTag::ANDROID_RELA) != nullptr;
  Result<std::vector<RelocationRecord>> records = table_records<ELF>(binary, in_android_table, indexes, false);
  if (!records) {
    return records.error();
  }
  return encode_android_packed<ELF>(*records, rela, static_cast<uint32_t>(binary.header().machine_type()));
}

Status check_table_fits(const Binary& binary, const PreparedTable& table) {
  for (const TableEntries& entries : table.where) {
    const DynamicEntry* at = binary.get_dynamic_entry(entries.table);
    const uint64_t size = table.written_size();
    if (at != nullptr && binary.get_content_from_virtual_address(at->value(), size).size() != size) {
      log_error("The {} table ({} bytes) can't be written at 0x{:x}", table.name, size, at->value());
      return ErrorCode::BUILD_FAILED;
    }
  }
  return {};
}

void set_table_sizes(Binary& binary, const PreparedTable& table) {
  for (const TableEntries& entries : table.where) {
    if (DynamicEntry* size = binary.get_dynamic_entry(entries.size); size != nullptr) {
      size->set_value(table.size);
    }
  }
}

void write_prepared_table(Binary& binary, const PreparedTable& table) {
  for (const TableEntries& entries : table.where) {
    if (const DynamicEntry* at = binary.get_dynamic_entry(entries.table); at != nullptr) {
      // Pages that already hold the table's bytes are left alone (see Binary::patch_address).
      binary.patch_address(at->value(), table.bytes);
    }
  }
}

#define MORV_INSTANTIATE_RELOCATION_TABLES(ELF)                                                               \
  template bool plt_table_is_rela<ELF>(const Binary&);                                                        \
  template Result<std::vector<RelocationRecord>> table_records<ELF>(Binary&, bool (*)(const Relocation&),     \
                                                                    const SymbolIndexes&, bool);              \
  template void encode_numbered_part<ELF>(std::span<Relocation* const>, const RelocationRecordWriter<ELF>&, bool, \
                                          uint64_t, uint64_t, uint8_t*);                                        \
  template Result<PreparedTable> prepare_record_table<ELF>(Binary&, std::span<Relocation* const>,               \
                                                           const SymbolIndexes&, bool, TableEntries, const char*); \
  template Result<std::vector<uint8_t>> encode_relr_table<ELF>(const Binary&);                                \
  template Result<std::vector<uint8_t>> encode_android_table<ELF>(Binary&, const SymbolIndexes&);
MORV_INSTANTIATE_RELOCATION_TABLES(ELF32)
MORV_INSTANTIATE_RELOCATION_TABLES(ELF64)
#undef MORV_INSTANTIATE_RELOCATION_TABLES

}  // namespace morv
