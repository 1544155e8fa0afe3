// The relocation tables in the executable and library build: the sizes and encodings the
// layout caches, the sizing steps that decide whether a table moves, the final encoding of every
// table once the addresses are settled, and the writers.
#include <algorithm>
#include <array>

#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/builder/relocation_tables.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/file_type.hpp"
#include "elf/parser/parse_packed_relocations.hpp"
#include "elf/relocation.hpp"
#include "elf/segment.hpp"

namespace morv {
namespace {

bool has_tag(const Binary& b, DynamicTag tag) { return b.get_dynamic_entry(tag) != nullptr; }
bool has_relr(const Binary& b) { return has_tag(b, DynamicTag::RELR) || has_tag(b, DynamicTag::ANDROID_RELR); }
bool has_android(const Binary& b) {
  return has_tag(b, DynamicTag::ANDROID_RELA) || has_tag(b, DynamicTag::ANDROID_REL);
}

// A table of which the model holds no relocation keeps its bytes and its size entries: its
// decoding may have failed, or the parse left relocations out, and nothing parsed is not empty.
bool left_alone(uint64_t members) { return members == 0; }

SymbolIndexes dynamic_symbol_indexes(const Binary& b) {
  SymbolIndexes indexes;
  indexes.assign(b.dynamic_symbols());
  return indexes;
}

uint64_t entry_value(const Binary& b, DynamicTag tag) {
  const DynamicEntry* entry = b.get_dynamic_entry(tag);
  return entry != nullptr ? entry->value() : 0;
}

// A compact table is encoded once more from the final addresses. Its room is what placement
// reserved when it moved, else the table the file holds.
Status check_room(const char* name, uint64_t written, uint64_t room) {
  if (written > room) {
    log_error("New {} is larger than the in-cache size", name);
    return ErrorCode::BUILD_FAILED;
  }
  if (written < room) {
    log_warn("New {} is smaller than the in-cache size. It might require padding", name);
  }
  return {};
}

// The loader takes the first DT_RELACOUNT (DT_RELCOUNT) records for relative ones without
// looking at them: the count may not exceed the relative records that lead the written table.
void limit_relative_count(Binary& binary, uint64_t leading, bool rela) {
  DynamicEntry* count = binary.get_dynamic_entry(rela ? DynamicTag::RELACOUNT : DynamicTag::RELCOUNT);
  if (count != nullptr) {
    count->set_value(std::min(count->value(), leading));
  }
}

// Where the loader still reads the old size (the dynamic table is not rewritten), the rest of
// the old table gets records that do nothing: R_*_NONE records (all zeros) in REL/RELA tables,
// empty bitmap words in RELR tables. The old range of the dynamic table ends where the PLT
// table begins when it held both.
void pad_to_old_size(const Binary& b, PreparedTable& table, uint64_t old_size, uint64_t filler_word,
                     uint64_t word_size) {
  if (table.where.empty()) {
    return;
  }
  const DynamicEntry* at = b.get_dynamic_entry(table.where.front().table);
  const uint64_t jmprel = entry_value(b, DynamicTag::JMPREL);
  if (at != nullptr && table.where.front().table != DynamicTag::JMPREL && jmprel > at->value() &&
      jmprel - at->value() < old_size) {
    old_size = jmprel - at->value();
  }
  if (table.encode_part) {
    // Encoded tables end in zeros, the filler of record tables.
    table.encoded_size = std::max(table.encoded_size, old_size);
    return;
  }
  while (table.bytes.size() + word_size <= old_size) {
    for (uint64_t i = 0; i < word_size; ++i) {
      const uint64_t shift = 8 * (b.is_big_endian() ? word_size - 1 - i : i);
      table.bytes.push_back(static_cast<uint8_t>(filler_word >> shift));
    }
  }
}

}  // namespace

// --- Sizes and encodings of the layout.

const RelocationMembers& ExeLayout::relocation_members() {
  if (!relocation_members_) {
    relocation_members_ = sort_into_tables(binary());
  }
  return *relocation_members_;
}

bool ExeLayout::needs_new_segment() const {
  const uint64_t read_only = new_sysv_hash_size + new_interpreter_size + new_dynsym_size + new_versym_size +
                             new_verdef_size + new_verneed_size + new_dynamic_relocations_size +
                             new_plt_relocations_size;
  const uint64_t read_write = new_dynamic_size + new_preinit_array_size + new_init_array_size + new_fini_array_size;
  return read_only != 0 || read_write != 0 || move_relr || move_android_relocations || move_notes || move_dynstr ||
         move_gnu_hash;
}

template <class ELF>
uint64_t ExeLayout::dynamic_relocations_size() {
  return relocation_members().dynamic.size() * relocation_record_size<ELF>(dynamic_table_is_rela(binary_));
}

template <class ELF>
uint64_t ExeLayout::plt_relocations_size() {
  return relocation_members().plt.size() * relocation_record_size<ELF>(plt_table_is_rela<ELF>(binary_));
}

// A table that cannot be encoded sizes as empty; its final encoding fails the build.
template <class ELF>
uint64_t ExeLayout::relr_size(bool force) {
  if (!force && !raw_relr.empty()) {
    return raw_relr.size();
  }
  Result<std::vector<uint8_t>> encoded = encode_relr_table<ELF>(binary_);
  raw_relr = encoded ? std::move(*encoded) : std::vector<uint8_t>{};
  return raw_relr.size();
}

template <class ELF>
uint64_t ExeLayout::android_relocations_size(bool force) {
  if (!force && !raw_android_relocations.empty()) {
    return raw_android_relocations.size();
  }
  Result<std::vector<uint8_t>> encoded = encode_android_table<ELF>(binary_, dynamic_symbol_indexes(binary_));
  raw_android_relocations = encoded ? std::move(*encoded) : std::vector<uint8_t>{};
  return raw_android_relocations.size();
}

// --- Sizing steps.

template <class ELF>
void Builder::size_dynamic_relocations() {
  if (!has_tag(binary_, DynamicTag::RELA) && !has_tag(binary_, DynamicTag::REL)) {
    return;
  }
  ExeLayout& layout = *exe_layout();
  const uint64_t size = layout.dynamic_relocations_size<ELF>();
  if (config_.rebuild_dynamic_relocations &&
      (binary_.parsed_sizes().relocations_size < size || config_.force_relocation)) {
    layout.new_dynamic_relocations_size = size;
  }
}

template <class ELF>
void Builder::size_plt_relocations() {
  if (!config_.rebuild_plt_relocations || !has_tag(binary_, DynamicTag::JMPREL)) {
    return;
  }
  ExeLayout& layout = *exe_layout();
  const uint64_t size = layout.plt_relocations_size<ELF>();
  if (binary_.parsed_sizes().plt_relocations_size < size || config_.force_relocation) {
    layout.new_plt_relocations_size = size;
  }
}

// The compact tables move only when they grew: forcing them would gain nothing.
template <class ELF>
void Builder::size_relr(bool force) {
  ExeLayout& layout = *exe_layout();
  if (!config_.rebuild_relr || !has_relr(binary_) || left_alone(layout.relocation_members().relr)) {
    return;
  }
  layout.move_relr = binary_.parsed_sizes().relr_size < layout.relr_size<ELF>(force);
}

template <class ELF>
void Builder::size_android_relocations(bool force) {
  ExeLayout& layout = *exe_layout();
  if (!config_.rebuild_android_relocations || !has_android(binary_) ||
      left_alone(layout.relocation_members().android)) {
    return;
  }
  layout.move_android_relocations =
      binary_.parsed_sizes().android_relocations_size < layout.android_relocations_size<ELF>(force);
}

// Making room for new program headers may shift every address behind the table by a page. It
// happens here, before placement, so that the compact tables are sized from the addresses they
// will name: a packed delta or a RELR word can need another byte after the shift. Once the
// table has been relocated, by this build or an earlier edit, the compact tables are encoded
// again whatever the configuration says: their old encoding may name the old addresses.
template <class ELF>
void Builder::settle_relocation_addresses() {
  const ExeLayout& layout = *exe_layout();
  if (layout.needs_new_segment() && binary_.header().file_type() != FileType::CORE) {
    exe_layout()->claim_header_room<ELF>();
    binary_.relocate_phdr_table();
  }
  if (binary_.phdr_reloc_offset() == 0) {
    return;
  }
  config_.rebuild_relr = true;
  config_.rebuild_android_relocations = true;
  size_relr<ELF>(true);
  size_android_relocations<ELF>(true);
}

// --- The final encoding, after placement and before any writer.

template <class ELF>
Status Builder::prepare_compact_tables() {
  ExeLayout& layout = *exe_layout();
  const bool stale_sizes = !config_.rebuild_dynamic || binary_.get_segment(SegmentType::DYNAMIC) == nullptr;
  const RelocationMembers& members = layout.relocation_members();
  if (config_.rebuild_relr && has_relr(binary_) && !left_alone(members.relr)) {
    const uint64_t room = layout.move_relr ? layout.raw_relr.size() : binary_.parsed_sizes().relr_size;
    Result<std::vector<uint8_t>> encoded = encode_relr_table<ELF>(binary_);
    if (!encoded) {
      return ErrorCode::BUILD_FAILED;
    }
    layout.raw_relr = *encoded;
    if (Status fits = check_room("RELR", encoded->size(), room); !fits) {
      return fits;
    }
    PreparedTable& table = layout.relocation_tables[RELOCATION_TABLE_RELR];
    table = {std::move(*encoded), {}, "RELR"};
    for (TableEntries where : {TableEntries{DynamicTag::RELR, DynamicTag::RELRSZ},
                               TableEntries{DynamicTag::ANDROID_RELR, DynamicTag::ANDROID_RELRSZ}}) {
      if (has_tag(binary_, where.table)) {
        table.where.push_back(where);
      }
    }
    if (stale_sizes && !layout.move_relr) {
      pad_to_old_size(binary_, table, room, 1, sizeof(typename ELF::uint));
    }
  }
  if (config_.rebuild_android_relocations && has_android(binary_) && !left_alone(members.android)) {
    const uint64_t room = layout.move_android_relocations ? layout.raw_android_relocations.size()
                                                          : binary_.parsed_sizes().android_relocations_size;
    Result<std::vector<uint8_t>> encoded = encode_android_table<ELF>(binary_, layout.final_symbol_indexes);
    if (!encoded) {
      return ErrorCode::BUILD_FAILED;
    }
    layout.raw_android_relocations = *encoded;
    if (Status fits = check_room("ANDROID_REL[A]", encoded->size(), room); !fits) {
      return fits;
    }
    const TableEntries where = has_tag(binary_, DynamicTag::ANDROID_RELA)
                                   ? TableEntries{DynamicTag::ANDROID_RELA, DynamicTag::ANDROID_RELASZ}
                                   : TableEntries{DynamicTag::ANDROID_REL, DynamicTag::ANDROID_RELSZ};
    layout.relocation_tables[RELOCATION_TABLE_ANDROID] = {std::move(*encoded), {where}, "Android packed relocation"};
  }
  return {};
}

template <class ELF>
Status Builder::prepare_record_tables() {
  ExeLayout& layout = *exe_layout();
  const bool stale_sizes = !config_.rebuild_dynamic || binary_.get_segment(SegmentType::DYNAMIC) == nullptr;
  const RelocationMembers& members = layout.relocation_members();
  const bool rela = dynamic_table_is_rela(binary_);
  const TableEntries dynamic = rela ? TableEntries{DynamicTag::RELA, DynamicTag::RELASZ}
                                    : TableEntries{DynamicTag::REL, DynamicTag::RELSZ};
  if (config_.rebuild_dynamic_relocations && has_tag(binary_, dynamic.table) && !left_alone(members.dynamic.size())) {
    if (!has_tag(binary_, dynamic.size)) {
      log_error("Unable to find the DT_RELSZ/DT_RELASZ");
      return ErrorCode::LOOKUP_FAILED;
    }
    Result<PreparedTable> prepared = prepare_record_table<ELF>(binary_, members.dynamic, layout.final_symbol_indexes,
                                                               rela, dynamic, rela ? "DT_RELA" : "DT_REL");
    if (!prepared) {
      return prepared.error();
    }
    PreparedTable& table = layout.relocation_tables[RELOCATION_TABLE_DYNAMIC];
    table = std::move(*prepared);
    if (stale_sizes && layout.new_dynamic_relocations_size == 0) {
      pad_to_old_size(binary_, table, entry_value(binary_, dynamic.size), 0, 1);
    }
    limit_relative_count(binary_, members.leading_relative, rela);
  }
  if (config_.rebuild_plt_relocations && !left_alone(members.plt.size())) {
    if (!has_tag(binary_, DynamicTag::JMPREL)) {
      log_error("Unable to find the DT_JMPREL entry");
      return ErrorCode::LOOKUP_FAILED;
    }
    if (!has_tag(binary_, DynamicTag::PLTRELSZ)) {
      log_error("Unable to find the DT_PLTRELSZ entry");
      return ErrorCode::LOOKUP_FAILED;
    }
    Result<PreparedTable> prepared =
        prepare_record_table<ELF>(binary_, members.plt, layout.final_symbol_indexes, plt_table_is_rela<ELF>(binary_),
                                  TableEntries{DynamicTag::JMPREL, DynamicTag::PLTRELSZ}, "DT_JMPREL");
    if (!prepared) {
      return prepared.error();
    }
    PreparedTable& table = layout.relocation_tables[RELOCATION_TABLE_PLT];
    table = std::move(*prepared);
    if (stale_sizes && layout.new_plt_relocations_size == 0) {
      pad_to_old_size(binary_, table, entry_value(binary_, DynamicTag::PLTRELSZ), 0, 1);
    }
  }
  return {};
}

// Every table is encoded from the final addresses before the dynamic table is, so that the
// size entries it holds describe what is written; every write is checked before any entry
// changes, and a table that does not fit fails the build with the entries as they were.
template <class ELF>
Status Builder::finish_relocation_tables() {
  exe_layout()->final_symbol_indexes.assign(binary_.dynamic_symbols());
  if (Status prepared = prepare_compact_tables<ELF>(); !prepared) {
    return prepared;
  }
  if (Status prepared = prepare_record_tables<ELF>(); !prepared) {
    return prepared;
  }
  ExeLayout& layout = *exe_layout();
  for (const PreparedTable& table : layout.relocation_tables) {
    if (Status fits = check_table_fits(binary_, table); !fits) {
      return fits;
    }
  }
  for (const PreparedTable& table : layout.relocation_tables) {
    set_table_sizes(binary_, table);
  }
  return {};
}

// --- Writers: the tables are ready and checked; each writes its bytes where its entries say.

namespace {

void write_relocation_table(Builder& builder, const PreparedTable& table) {
  if (!table.encode_part) {
    write_prepared_table(builder.binary(), table);
    return;
  }
  for (const TableEntries& entries : table.where) {
    if (const DynamicEntry* at = builder.binary().get_dynamic_entry(entries.table); at != nullptr) {
      builder.patch_address_in_parts(at->value(), table.encoded_size, table.encode_part);
    }
  }
}

}  // namespace

template <class ELF>
Status Builder::write_relr() {
  write_prepared_table(binary_, exe_layout()->relocation_tables[RELOCATION_TABLE_RELR]);
  return {};
}

template <class ELF>
Status Builder::write_android_relocations() {
  write_prepared_table(binary_, exe_layout()->relocation_tables[RELOCATION_TABLE_ANDROID]);
  return {};
}

template <class ELF>
Status Builder::write_dynamic_relocations() {
  write_relocation_table(*this, exe_layout()->relocation_tables[RELOCATION_TABLE_DYNAMIC]);
  return {};
}

template <class ELF>
Status Builder::write_plt_relocations() {
  write_relocation_table(*this, exe_layout()->relocation_tables[RELOCATION_TABLE_PLT]);
  return {};
}

#define MORV_INSTANTIATE_RELOCATION_STEPS(ELF)                      \
  template uint64_t ExeLayout::dynamic_relocations_size<ELF>();     \
  template uint64_t ExeLayout::plt_relocations_size<ELF>();         \
  template uint64_t ExeLayout::relr_size<ELF>(bool);                \
  template uint64_t ExeLayout::android_relocations_size<ELF>(bool); \
  template void Builder::size_dynamic_relocations<ELF>();           \
  template void Builder::size_plt_relocations<ELF>();               \
  template void Builder::size_relr<ELF>(bool);                      \
  template void Builder::size_android_relocations<ELF>(bool);       \
  template void Builder::settle_relocation_addresses<ELF>();        \
  template Status Builder::finish_relocation_tables<ELF>();         \
  template Status Builder::write_dynamic_relocations<ELF>();        \
  template Status Builder::write_plt_relocations<ELF>();            \
  template Status Builder::write_relr<ELF>();                       \
  template Status Builder::write_android_relocations<ELF>();
MORV_INSTANTIATE_RELOCATION_STEPS(ELF32)
MORV_INSTANTIATE_RELOCATION_STEPS(ELF64)
#undef MORV_INSTANTIATE_RELOCATION_STEPS

}  // namespace morv
