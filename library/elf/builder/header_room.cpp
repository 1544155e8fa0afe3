// Room for more program headers where the table stands. binutils strip lays the program
// headers out right behind the ELF header and keeps the room up to the first section there; a
// table anywhere else makes it shift the sections of the segment that receives them. When no
// other way keeps the table there, the read-only tables that follow it in the first PT_LOAD
// (.interp, notes, hash tables, dynamic symbols and strings, versions, relocations) move as one
// block, their inner layout kept, into the new read-only segment, and their old bytes become
// the table's room. Code and data keep their addresses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "core/elf_records.hpp"
#include "core/endian.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/data_handler.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/file_type.hpp"
#include "elf/named_places.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/section_flag.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

// Later edits take the room left behind the table (four slots at least each): a little more
// than this build needs keeps them from moving anything again.
constexpr uint64_t SPARE_SLOTS = 8;

// Entries through which the loader finds the tables of the block; they follow it.
constexpr DynamicTag MOVED_TAGS[] = {
    DynamicTag::HASH,   DynamicTag::GNU_HASH, DynamicTag::SYMTAB,      DynamicTag::STRTAB,       DynamicTag::VERSYM,
    DynamicTag::VERNEED, DynamicTag::VERDEF,  DynamicTag::REL,         DynamicTag::RELA,         DynamicTag::JMPREL,
    DynamicTag::RELR,   DynamicTag::ANDROID_REL, DynamicTag::ANDROID_RELA, DynamicTag::ANDROID_RELR,
};
bool inside(uint64_t value, uint64_t start, uint64_t end) { return start <= value && value < end; }
bool overlaps(uint64_t start_a, uint64_t end_a, uint64_t start_b, uint64_t end_b) {
  return start_a < end_b && start_b < end_a;
}
uint64_t file_end(const Segment& segment) { return segment.file_offset() + segment.physical_size(); }

bool has_file_bytes(const Section& section) {
  return section.type() != SectionType::NOBITS && !section.content_disabled() && section.size() != 0;
}

// Read-only tables whose every reference the block's move re-points.
bool movable(const Section& section) {
  if (!section.has(SectionFlag::ALLOC) || section.has(SectionFlag::WRITE) || section.has(SectionFlag::EXECINSTR)) {
    return false;
  }
  switch (section.type()) {
    case SectionType::NOTE:
    case SectionType::HASH:
    case SectionType::GNU_HASH:
    case SectionType::DYNSYM:
    case SectionType::STRTAB:
    case SectionType::GNU_VERSYM:
    case SectionType::GNU_VERNEED:
    case SectionType::GNU_VERDEF:
    case SectionType::REL:
    case SectionType::RELA:
    case SectionType::RELR:
    case SectionType::ANDROID_REL:
    case SectionType::ANDROID_RELA:
    case SectionType::ANDROID_RELR:
    // The loader and the kernel find MIPS ABI flags and register information through their
    // segments, which move with them.
    case SectionType::MIPS_ABIFLAGS:
    case SectionType::MIPS_REGINFO:
    case SectionType::MIPS_OPTIONS:
      return true;
    case SectionType::PROGBITS:
      return section.name() == ".interp";
    default:
      return false;
  }
}

using Candidate = ExeLayout::HeaderRoom;

uint64_t address_of(const Segment& holder, uint64_t offset) {
  return holder.virtual_address() + (offset - holder.file_offset());
}

// The other segments in the range lie wholly inside it (PT_INTERP, PT_NOTE, PT_GNU_PROPERTY)
// and move with it; so does every section there.
bool parts_inside(const Binary& binary, const Candidate& c, const std::set<const Section*>& block) {
  const Segment* phdr = binary.get_segment(SegmentType::PHDR);
  for (const auto& segment : binary.segments()) {
    if (segment.get() == c.holder || segment.get() == phdr || segment->physical_size() == 0) {
      continue;
    }
    if (overlaps(segment->file_offset(), file_end(*segment), c.table_end, c.room_end) &&
        (segment->type() == SegmentType::LOAD || segment->file_offset() < c.start || file_end(*segment) > c.data_end)) {
      return false;
    }
  }
  const uint64_t address_start = address_of(*c.holder, c.table_end);
  const uint64_t address_end = address_of(*c.holder, c.room_end);
  for (const auto& section : binary.sections()) {
    const bool in_file = has_file_bytes(*section) &&
                         overlaps(section->offset(), section->offset() + section->size(), c.table_end, c.room_end);
    const bool in_memory = section->type() == SectionType::NOBITS && section->has(SectionFlag::ALLOC) &&
                           overlaps(section->virtual_address(), section->virtual_address() + section->size(),
                                    address_start, address_end);
    if ((in_file || in_memory) && block.count(section.get()) == 0) {
      return false;
    }
  }
  return true;
}

// Nothing but the dynamic entries of the tables names a place in the block.
bool only_tables_name_it(const Binary& binary, const Candidate& c, const std::set<const Section*>& block) {
  return only_tables_name(binary, address_of(*c.holder, c.start), address_of(*c.holder, c.room_end), block);
}

// The PT_LOAD whose file image holds the table, when it maps it at its own p_vaddr - p_offset.
const Segment* table_holder(const Binary& binary, uint64_t start, uint64_t end) {
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::LOAD && segment->file_offset() <= start && end <= file_end(*segment) &&
        segment->physical_size() == segment->virtual_size()) {
      return segment.get();
    }
  }
  return nullptr;
}

// The smallest block behind the table that gives `wanted` slots, else the largest that gives
// `needed`; an empty candidate when none does.
Candidate choose_block(const Binary& binary, uint64_t table_end, uint64_t entry_size, uint64_t needed,
                       uint64_t wanted) {
  const uint64_t table_start = binary.header().program_headers_offset();
  const Segment* holder = table_holder(binary, table_start, table_end);
  if (holder == nullptr) {
    return {};
  }
  std::vector<Section*> behind;
  for (const auto& section : binary.sections()) {
    if (!has_file_bytes(*section)) {
      continue;
    }
    if (section->offset() < table_end && section->offset() + section->size() > table_start) {
      return {};  // something shares the table's bytes
    }
    if (section->offset() >= table_end) {
      behind.push_back(section.get());
    }
  }
  std::sort(behind.begin(), behind.end(), [](const Section* a, const Section* b) { return a->offset() < b->offset(); });
  Candidate best;
  Candidate c{holder, {}, table_end, behind.empty() ? 0 : behind.front()->offset(), 0, 0, 8, 0};
  for (size_t i = 0; i < behind.size(); ++i) {
    Section& section = *behind[i];
    if (!movable(section) || section.offset() + section.size() > file_end(*holder)) {
      break;
    }
    c.sections.push_back(&section);
    c.data_end = std::max(c.data_end, section.offset() + section.size());
    c.room_end = i + 1 < behind.size() ? std::min(behind[i + 1]->offset(), file_end(*holder)) : file_end(*holder);
    c.alignment = std::max(c.alignment, section.alignment());
    if (c.room_end < c.data_end) {
      break;
    }
    const std::set<const Section*> block(c.sections.begin(), c.sections.end());
    if (!parts_inside(binary, c, block) || !only_tables_name_it(binary, c, block)) {
      continue;
    }
    best = c;
    if ((best.room_end - table_end) / entry_size >= wanted) {
      break;
    }
  }
  if (best.sections.empty() || (best.room_end - table_end) / entry_size < needed) {
    return {};
  }
  for (const auto& segment : binary.segments()) {
    if (segment.get() != holder && segment->type() != SegmentType::PHDR && segment->physical_size() != 0 &&
        segment->file_offset() >= best.start && file_end(*segment) <= best.data_end) {
      best.alignment = std::max(best.alignment, segment->alignment());
    }
  }
  return best;
}

}  // namespace

uint64_t ExeLayout::header_room_reserve() const {
  return header_room_.sections.empty() ? 0 : header_room_.data_end - header_room_.start + header_room_.alignment;
}

template <class ELF>
void ExeLayout::note_table_as_read() {
  table_end_as_read_ = binary_.header().program_headers_offset() + sizeof(typename ELF::Phdr) * binary_.segments().size();
}

// Entries of segments removed since the table was read lie behind it; they are the table's own
// bytes, and zeros there let the room behind it be taken again.
void ExeLayout::clear_stale_entries(uint64_t table_end) {
  std::span<uint8_t> bytes = binary_.data_handler()->bytes();
  const bool shared = std::any_of(binary_.sections().begin(), binary_.sections().end(), [&](const auto& s) {
    return has_file_bytes(*s) && overlaps(s->offset(), s->offset() + s->size(), table_end, table_end_as_read_);
  });
  if (table_end < table_end_as_read_ && table_end_as_read_ <= bytes.size() && !shared) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(table_end),
              bytes.begin() + static_cast<std::ptrdiff_t>(table_end_as_read_), uint8_t{0});
  }
}

namespace {

// Start-up code that finds the dynamic table through _DYNAMIC (a static-pie's) reads the table
// where it was linked. Once an earlier edit moved it, nothing tells where that one is, and it
// would go on naming the tables' old place.
bool dynamic_table_where_linked(const Binary& binary) {
  const Segment* dynamic = binary.get_segment(SegmentType::DYNAMIC);
  if (dynamic == nullptr || binary.get_segment(SegmentType::INTERP) != nullptr) {
    return true;
  }
  for (const auto& load : binary.segments()) {
    if (load->type() != SegmentType::LOAD || dynamic->file_offset() < load->file_offset() ||
        file_end(*dynamic) > file_end(*load)) {
      continue;
    }
    return std::any_of(load->sections().begin(), load->sections().end(), [](const Section* s) {
      return s->type() == SectionType::PROGBITS || s->type() == SectionType::NOBITS;
    });
  }
  return false;
}

}  // namespace

template <class ELF>
void ExeLayout::claim_header_room() {
  Binary& b = binary_;
  const uint64_t entry_size = sizeof(typename ELF::Phdr);
  const uint64_t table_start = b.header().program_headers_offset();
  const uint64_t table_end = table_start + entry_size * b.segments().size();
  if (b.phdr_reloc_offset() != 0 || b.data_handler() == nullptr) {
    return;
  }
  clear_stale_entries(table_end);
  // A program without a .symtab shows nothing of what its code refers to (glibc's static
  // start-up reads __rela_iplt_start); a shared object reaches its tables through its dynamic
  // table, and distributions ship them stripped.
  const bool unlabelled = b.symtab_symbols().empty() && b.header().file_type() != FileType::DYN;
  if (b.relocate_phdr_table_in_place() != 0 || unlabelled || !dynamic_table_where_linked(b)) {
    return;
  }
  const Segment* phdr = b.get_segment(SegmentType::PHDR);
  if (table_start == 0 || (phdr != nullptr && phdr->file_offset() != table_start)) {
    return;
  }
  const bool new_interpreter = new_interpreter_size != 0 && b.get_segment(SegmentType::INTERP) == nullptr;
  const bool read_write =
      new_dynamic_size + new_preinit_array_size + new_init_array_size + new_fini_array_size != 0;
  const uint64_t needed = 1 + (new_interpreter ? 1 : 0) + (read_write ? 1 : 0);
  Candidate chosen = choose_block(b, table_end, entry_size, needed, needed + SPARE_SLOTS);
  if (chosen.sections.empty()) {
    return;
  }
  chosen.address = address_of(*chosen.holder, chosen.start);
  header_room_ = chosen;
  const uint64_t slots = (chosen.room_end - table_end) / entry_size;
  b.set_phdr_reloc_offset(table_end);
  b.set_phdr_free_slots(static_cast<uint32_t>(std::min<uint64_t>(slots, UINT32_MAX)));
  // PT_PHDR covers the room with the table until the table is written.
  if (Segment* covered = b.get_segment(SegmentType::PHDR)) {
    covered->set_physical_size(table_end + slots * entry_size - table_start);
    covered->set_virtual_size(table_end + slots * entry_size - table_start);
  }
  log_info("The tables behind the program headers move to make room for {} more", slots);
}

// `address`: where the new read-only segment's own tables end.
template <class ELF>
Status ExeLayout::move_header_room(uint64_t address) {
  const HeaderRoom& room = header_room_;
  if (room.sections.empty()) {
    return {};
  }
  const uint64_t a = room.alignment;
  const uint64_t new_address = address + (room.address % a + a - address % a) % a;
  const Result<uint64_t> new_offset = binary_.virtual_address_to_offset(new_address);
  const uint64_t size = room.data_end - room.start;
  std::span<uint8_t> bytes = binary_.data_handler()->bytes();
  if (!new_offset || *new_offset < room.room_end || size > bytes.size() || *new_offset > bytes.size() - size ||
      room.room_end > bytes.size()) {
    log_error("Can't move the tables behind the program headers");
    return ErrorCode::BUILD_FAILED;
  }
  std::memcpy(bytes.data() + *new_offset, bytes.data() + room.start, size);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(room.table_end),
            bytes.begin() + static_cast<std::ptrdiff_t>(room.room_end), uint8_t{0});
  const uint64_t moved_by = new_address - room.address;
  const uint64_t offset_by = *new_offset - room.start;
  repoint_old_dynamic_table<ELF>(moved_by);
  const uint64_t old_end = room.address + (room.room_end - room.start);
  for (Section* section : room.sections) {
    section->set_virtual_address(section->virtual_address() + moved_by);
    section->set_offset(section->offset() + offset_by);
  }
  const Segment* phdr = binary_.get_segment(SegmentType::PHDR);
  for (auto& segment : binary_.segments()) {
    if (segment->type() != SegmentType::LOAD && segment.get() != phdr && segment->physical_size() != 0 &&
        segment->file_offset() >= room.start && file_end(*segment) <= room.data_end) {
      segment->set_file_offset(segment->file_offset() + offset_by);
      segment->set_virtual_address(segment->virtual_address() + moved_by);
      segment->set_physical_address(segment->physical_address() + moved_by);
    }
  }
  for (const DynamicTag tag : MOVED_TAGS) {
    DynamicEntry* entry = binary_.get_dynamic_entry(tag);
    if (entry != nullptr && inside(entry->value(), room.address, old_end)) {
      entry->set_value(entry->value() + moved_by);
    }
  }
  const std::set<const Section*> block(room.sections.begin(), room.sections.end());
  for (auto* symbols : {&binary_.symtab_symbols(), &binary_.dynamic_symbols()}) {
    for (auto& symbol : *symbols) {
      if (symbol->shndx() != 0 && inside(symbol->value(), room.address, old_end) && follows_block(*symbol, block)) {
        symbol->set_value(symbol->value() + moved_by);
      }
    }
  }
  return {};
}

// Start-up code that finds the dynamic table through _DYNAMIC (a static-pie's) reads it where
// it was linked, also when the rebuilt table moves: the entries of the block follow it there too.
template <class ELF>
void ExeLayout::repoint_old_dynamic_table(uint64_t moved_by) {
  const HeaderRoom& room = header_room_;
  const Segment* dynamic = binary_.get_segment(SegmentType::DYNAMIC);
  std::span<uint8_t> bytes = binary_.data_handler()->bytes();
  if (dynamic == nullptr || dynamic->file_offset() > bytes.size() ||
      dynamic->physical_size() > bytes.size() - dynamic->file_offset()) {
    return;
  }
  const uint64_t old_end = room.address + (room.room_end - room.start);
  const uint64_t count = dynamic->physical_size() / sizeof(typename ELF::Dyn);
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* at = bytes.data() + dynamic->file_offset() + i * sizeof(typename ELF::Dyn);
    typename ELF::Dyn record;
    std::memcpy(&record, at, sizeof record);
    if (binary_.is_big_endian()) {
      swap_record_endian(record);
    }
    if (record.d_tag == 0) {
      break;
    }
    const auto tag = static_cast<DynamicTag>(static_cast<uint64_t>(record.d_tag));
    const bool moves = std::find(std::begin(MOVED_TAGS), std::end(MOVED_TAGS), tag) != std::end(MOVED_TAGS);
    if (moves && inside(record.d_val, room.address, old_end)) {
      record.d_val = static_cast<decltype(record.d_val)>(record.d_val + moved_by);
      if (binary_.is_big_endian()) {
        swap_record_endian(record);
      }
      std::memcpy(at, &record, sizeof record);
    }
  }
}

template void ExeLayout::note_table_as_read<ELF32>();
template void ExeLayout::note_table_as_read<ELF64>();
template void ExeLayout::claim_header_room<ELF32>();
template void ExeLayout::claim_header_room<ELF64>();
template Status ExeLayout::move_header_room<ELF32>(uint64_t);
template Status ExeLayout::move_header_room<ELF64>(uint64_t);

}  // namespace morv
