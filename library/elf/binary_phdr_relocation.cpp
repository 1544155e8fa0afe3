// Making room for more program headers than the file was linked with.
#include <algorithm>
#include <set>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/named_places.hpp"
#include "elf/relocation_patchers.hpp"
#include "elf/section.hpp"
#include "elf/section_flag.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

constexpr uint64_t SHIFT_ROOM = 0x1000;
constexpr uint64_t MIN_LOAD_ALIGN = 0x1000;

uint64_t phdr_entry_size(ElfClass elf_class) { return elf_class == ElfClass::ELF32 ? 32 : 56; }

uint64_t round_up(uint64_t value, uint64_t alignment) {
  if (alignment == 0) {
    return value;
  }
  return (value + alignment - 1) / alignment * alignment;
}

uint64_t file_end(const Segment& segment) { return segment.file_offset() + segment.physical_size(); }
uint64_t memory_end(const Segment& segment) { return segment.virtual_address() + segment.virtual_size(); }

bool ranges_overlap(uint64_t start_a, uint64_t size_a, uint64_t start_b, uint64_t size_b) {
  return size_a != 0 && size_b != 0 && start_a < start_b + size_b && start_b < start_a + size_a;
}

bool has_file_bytes(const Section& section) {
  return section.type() != SectionType::NOBITS && !section.content_disabled() && section.size() != 0;
}

// Linux before 5.18 and qemu-user give the program AT_PHDR as the image's p_vaddr - p_offset
// plus e_phoff, and static start-up code finds PT_TLS through it: a moved table must lie
// where that sum points. 0 for a file without PT_LOAD.
uint64_t load_base(const Binary& binary) {
  const bool has_load = std::any_of(binary.segments().begin(), binary.segments().end(),
                                    [](const auto& s) { return s->type() == SegmentType::LOAD; });
  return has_load ? binary.imagebase() : 0;
}

}  // namespace

uint64_t Binary::load_alignment() const {
  std::set<uint64_t> alignments;
  for (const auto& segment : segments_) {
    if (segment->type() == SegmentType::LOAD) {
      alignments.insert(segment->alignment());
    }
  }
  return alignments.size() == 1 ? *alignments.begin() : page_size();
}

uint64_t Binary::relocate_phdr_table() {
  if (phdr_reloc_offset_ != 0) {
    return phdr_reloc_offset_;
  }
  if (const uint64_t offset = reuse_phdr_table_room(); offset != 0) {
    return offset;
  }
  using Strategy = uint64_t (Binary::*)();
  const bool has_phdr_or_interp =
      get_segment(SegmentType::PHDR) != nullptr || get_segment(SegmentType::INTERP) != nullptr;
  const Strategy shift = &Binary::relocate_phdr_table_by_shift;
  const Strategy lower = &Binary::relocate_phdr_table_by_lowering;
  const Strategy new_load = &Binary::relocate_phdr_table_in_new_load;
  const Strategy gap = &Binary::relocate_phdr_table_in_gap;
  const Strategy bss = &Binary::relocate_phdr_table_in_bss;
  const Strategy notes = &Binary::relocate_phdr_table_by_moving_notes;
  std::vector<Strategy> order;
  const FileType type = header_.file_type();
  // binutils strip lays the program headers out behind the ELF header and keeps the room up
  // to the first section there; a table anywhere else makes it move the sections of the
  // segment that receives the headers. The strip-proof ways come first.
  if (type == FileType::EXEC) {
    order = has_phdr_or_interp ? std::vector<Strategy>{lower, gap, bss} : std::vector<Strategy>{notes, new_load, gap, bss};
  } else if (type == FileType::DYN && has_phdr_or_interp) {
    order = {shift, gap, bss};
  } else if (type == FileType::DYN) {
    order = entrypoint() == 0 ? std::vector<Strategy>{shift, new_load, gap, bss}
                              : std::vector<Strategy>{new_load, gap, bss};
  } else {
    order = {gap, bss};
  }
  for (const Strategy strategy : order) {
    if (const uint64_t offset = (this->*strategy)(); offset != 0) {
      return offset;
    }
    if (strategy == shift && has_phdr_or_interp) {
      log_error("Can't relocated phdr table for this PIE binary");
    }
  }
  log_error("Can't relocate the phdr table for this binary. Please consider opening an issue");
  return 0;
}

uint64_t Binary::relocate_phdr_table_in_place() {
  if (phdr_reloc_offset_ != 0) {
    return phdr_reloc_offset_;
  }
  if (const uint64_t offset = reuse_phdr_table_room(); offset != 0) {
    return offset;
  }
  const bool has_phdr_or_interp =
      get_segment(SegmentType::PHDR) != nullptr || get_segment(SegmentType::INTERP) != nullptr;
  const FileType type = header_.file_type();
  if (type == FileType::EXEC && has_phdr_or_interp) {
    return relocate_phdr_table_by_lowering();
  }
  if (type == FileType::DYN && (has_phdr_or_interp || entrypoint() == 0)) {
    return relocate_phdr_table_by_shift();
  }
  return 0;
}

uint64_t Binary::relocate_phdr_table_by_shift() {
  if (phdr_reloc_offset_ != 0) {
    return phdr_reloc_offset_;
  }
  // Without a patcher every address would move but those the relocations store.
  if ((elf_class_ != ElfClass::ELF32 && elf_class_ != ElfClass::ELF64) || !can_shift_stored_addresses(*this)) {
    return 0;
  }
  const uint64_t entry_size = phdr_entry_size(elf_class_);
  const uint64_t from = header_.program_headers_offset() + entry_size * segments_.size();
  if (data_handler_ == nullptr || !data_handler_->make_hole(from, SHIFT_ROOM).ok()) {
    log_error("Allocation failed");
    return 0;
  }
  // Stored addresses are compared with the address of the insertion point, which is the
  // offset itself only when the image starts at address 0.
  const Result<uint64_t> mapped = offset_to_virtual_address(from);
  const uint64_t from_address = mapped ? *mapped : from;

  phdr_reloc_offset_ = from;
  const uint64_t slots = SHIFT_ROOM / entry_size;
  const uint64_t count = header_.numberof_segments();
  phdr_free_slots_ = static_cast<uint32_t>(count < slots ? slots - count : 0);
  move_section_table_for_insert(from, SHIFT_ROOM);

  shift_sections(from, SHIFT_ROOM);
  shift_segments(from, SHIFT_ROOM);
  for (auto& segment : segments_) {
    if (segment->file_offset() <= from && from <= file_end(*segment)) {
      segment->set_virtual_size(segment->virtual_size() + SHIFT_ROOM);
      segment->set_physical_size(segment->physical_size() + SHIFT_ROOM);
    }
  }
  shift_dynamic_entries(from_address, SHIFT_ROOM);
  shift_symbols(from_address, SHIFT_ROOM);
  shift_relocations(from_address, SHIFT_ROOM);
  if (elf_class_ == ElfClass::ELF32) {
    shift_got_entries32(from_address, SHIFT_ROOM);
  } else {
    shift_got_entries64(from_address, SHIFT_ROOM);
  }
  if (header_.entrypoint() >= from_address) {
    header_.set_entrypoint(header_.entrypoint() + SHIFT_ROOM);
  }
  return from;
}

namespace {

// Below this address Linux refuses to map anything (vm.mmap_min_addr).
constexpr uint64_t MIN_MAP_ADDRESS = 0x10000;
// A build adds up to three segments (PT_INTERP and two PT_LOADs) and an edit a PT_GNU_STACK:
// a smaller room would leave the edit without slots where a strategy makes plenty.
constexpr uint64_t MIN_REUSED_SLOTS = 4;

uint64_t section_table_size(const Binary& binary) {
  const Header& header = binary.header();
  const uint64_t entry = header.section_header_size() != 0 ? header.section_header_size()
                         : binary.elf_class() == ElfClass::ELF32 ? 40
                                                                 : 64;
  return header.section_headers_offset() == 0 ? 0 : entry * binary.sections().size();
}

// Where the table as the segment list stands ends; 0 unless it lies in the file's bytes behind
// the ELF header.
uint64_t phdr_table_end(const Binary& binary) {
  const uint64_t start = binary.header().program_headers_offset();
  const uint64_t size = phdr_entry_size(binary.elf_class()) * binary.segments().size();
  const uint64_t file_size = binary.data_handler() == nullptr ? 0 : binary.data_handler()->size();
  return start == 0 || size > file_size || start > file_size - size ? 0 : start + size;
}

// Where the table as it was read ends: PT_PHDR still covers the entries of segments removed
// since, whose bytes the table's own room takes back. At least phdr_table_end.
uint64_t parsed_table_end(const Binary& binary) {
  const uint64_t end = phdr_table_end(binary);
  const uint64_t start = binary.header().program_headers_offset();
  const Segment* phdr = binary.get_segment(SegmentType::PHDR);
  if (end == 0 || phdr == nullptr || phdr->file_offset() != start || phdr->physical_size() <= end - start ||
      phdr->physical_size() > binary.data_handler()->size() - start) {
    return end;
  }
  return start + phdr->physical_size();
}

// The PT_LOAD whose file image holds [start, end).
const Segment* load_holding(const Binary& binary, uint64_t start, uint64_t end) {
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::LOAD && segment->file_offset() <= start && end <= file_end(*segment)) {
      return segment.get();
    }
  }
  return nullptr;
}

// Lowers `bound` to the start of a part that begins in [end, bound); false when a part
// begins before `end` and reaches past it, so the room behind the table would be its.
bool clip_room(uint64_t start, uint64_t size, uint64_t end, uint64_t& bound) {
  if (start >= end) {
    bound = std::min(bound, start);
    return true;
  }
  return size <= end - start;
}

// The free bytes behind the program-header table up to the next file content, inside the
// PT_LOAD that maps the table; 0 when anything there may belong to a part of the file. The
// bytes up to `parsed_end` are entries of the table as it was read.
uint64_t free_room_behind_table(const Binary& binary, const Segment& holder, uint64_t end, uint64_t parsed_end) {
  uint64_t bound = file_end(holder);
  const Segment* phdr = binary.get_segment(SegmentType::PHDR);
  for (const auto& section : binary.sections()) {
    if (has_file_bytes(*section) && !clip_room(section->offset(), section->size(), end, bound)) {
      return 0;
    }
  }
  for (const auto& segment : binary.segments()) {
    if (segment.get() != &holder && segment.get() != phdr &&
        !clip_room(segment->file_offset(), segment->physical_size(), end, bound)) {
      return 0;
    }
  }
  const Header& header = binary.header();
  if (section_table_size(binary) != 0 &&
      !clip_room(header.section_headers_offset(), section_table_size(binary), end, bound)) {
    return 0;
  }
  // Memory-only sections have no file bytes to show where they are.
  const uint64_t room_address = holder.virtual_address() + (end - holder.file_offset());
  for (const auto& section : binary.sections()) {
    if (section->type() == SectionType::NOBITS && section->has(SectionFlag::ALLOC) &&
        ranges_overlap(section->virtual_address(), section->size(), room_address, bound - end)) {
      return 0;
    }
  }
  const std::span<const uint8_t> bytes = binary.data_handler()->bytes();
  if (bound <= parsed_end || bound > bytes.size()) {
    return 0;
  }
  const bool zeros = std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(parsed_end),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(bound), [](uint8_t b) { return b == 0; });
  return zeros ? bound - end : 0;
}

// PT_PHDR covers the room with the table (`size` bytes), as after an in-place shift, until
// the table is written and PT_PHDR shrinks to its entries again.
void cover_table_room(Binary& binary, uint64_t size) {
  if (Segment* phdr = binary.get_segment(SegmentType::PHDR)) {
    phdr->set_physical_size(size);
    phdr->set_virtual_size(size);
  }
}

}  // namespace

// A file rewritten before may have room behind its table already: a page left by an in-place
// shift or a lowered first segment, the rest of a gap or of a table segment. Using it moves
// nothing, and the file does not grow again with every edit.
uint64_t Binary::reuse_phdr_table_room() {
  // Without section headers nothing tells zero bytes of the program from free room.
  if (data_handler_ == nullptr || sections_.empty() || header_.section_headers_offset() == 0) {
    return 0;
  }
  const uint64_t entry_size = phdr_entry_size(elf_class_);
  const uint64_t start = header_.program_headers_offset();
  const uint64_t end = phdr_table_end(*this);
  const uint64_t parsed_end = parsed_table_end(*this);
  const Segment* holder = end == 0 ? nullptr : load_holding(*this, start, parsed_end);
  const Segment* phdr = get_segment(SegmentType::PHDR);
  if (holder == nullptr || (phdr != nullptr && (phdr->file_offset() != start || phdr->physical_size() < end - start ||
                                                 phdr->physical_size() % entry_size != 0))) {
    return 0;
  }
  const uint64_t slots = free_room_behind_table(*this, *holder, end, parsed_end) / entry_size;
  if (slots < MIN_REUSED_SLOTS) {
    return 0;
  }
  phdr_reloc_offset_ = end;
  phdr_free_slots_ = static_cast<uint32_t>(std::min<uint64_t>(slots, UINT32_MAX));
  cover_table_room(*this, end + slots * entry_size - start);
  return end;
}

namespace {

// The step for the lowered first segment: a multiple of every PT_LOAD's p_align and of the
// page size, so that each p_offset stays congruent to its p_vaddr; 0 when there is none.
uint64_t lowering_step(const Binary& binary) {
  uint64_t step = std::max(MIN_LOAD_ALIGN, binary.page_size());
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::LOAD) {
      step = std::max(step, segment->alignment());
    }
  }
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::LOAD && segment->alignment() > 1 && step % segment->alignment() != 0) {
      return 0;
    }
  }
  return step < DataHandler::MAX_END ? step : 0;
}

// The first PT_LOAD, when it begins the file, holds the whole table and is the lowest in
// memory with room below it above the lowest mappable address; null otherwise.
Segment* lowerable_first_load(Binary& binary, uint64_t table_end, uint64_t step) {
  Segment* first = nullptr;
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::LOAD) {
      first = segment.get();
      break;
    }
  }
  if (first == nullptr || first->file_offset() != 0 || first->physical_size() < table_end ||
      first->virtual_address() < step || first->virtual_address() - step < MIN_MAP_ADDRESS) {
    return nullptr;
  }
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::LOAD && segment.get() != first &&
        segment->virtual_address() < first->virtual_address()) {
      return nullptr;
    }
  }
  return first;
}

// Only the headers may lie in front of the table's end: whatever else lies there would have
// to move in memory with the header page.
bool only_headers_before(const Binary& binary, const Segment& first, uint64_t table_end) {
  const Segment* phdr = binary.get_segment(SegmentType::PHDR);
  for (const auto& section : binary.sections()) {
    if (has_file_bytes(*section) && section->offset() < table_end) {
      return false;
    }
  }
  for (const auto& segment : binary.segments()) {
    if (segment.get() != &first && segment.get() != phdr && segment->physical_size() != 0 &&
        segment->file_offset() < table_end) {
      return false;
    }
  }
  return phdr == nullptr || file_end(*phdr) <= table_end;
}

// The linker defines __ehdr_start only for a program that refers to it: such a program reads
// its ELF header at the link-time address, where the lowered image would hold zeros (glibc's
// static start-up does so).
bool reads_its_own_header(const Binary& binary) {
  for (const auto* list : {&binary.symtab_symbols(), &binary.dynamic_symbols()}) {
    if (std::any_of(list->begin(), list->end(), [](const auto& s) { return s->name() == "__ehdr_start"; })) {
      return true;
    }
  }
  return false;
}

}  // namespace

// A program at fixed addresses keeps its table where linkers and strip put it, behind the
// ELF header: `step` bytes go in behind the table and the first PT_LOAD starts that much
// lower in memory, so everything behind the table moves in the file only and keeps its
// address. Only the header page itself moves in memory.
uint64_t Binary::relocate_phdr_table_by_lowering() {
  if (phdr_reloc_offset_ != 0) {
    return phdr_reloc_offset_;
  }
  const uint64_t step = lowering_step(*this);
  // Stale entries of removed segments go with the table.
  const uint64_t table_end = parsed_table_end(*this);
  Segment* first = step == 0 || table_end == 0 ? nullptr : lowerable_first_load(*this, table_end, step);
  if (first == nullptr || !only_headers_before(*this, *first, table_end) || reads_its_own_header(*this)) {
    return 0;
  }
  if (data_handler_ == nullptr || !data_handler_->make_hole(table_end, step).ok()) {
    log_error("Allocation failed");
    return 0;
  }
  Segment* phdr = get_segment(SegmentType::PHDR);
  for (auto& segment : segments_) {
    if (segment.get() == first) {
      segment->set_physical_size(segment->physical_size() + step);
      segment->set_virtual_size(segment->virtual_size() + step);
    }
    if (segment.get() == first || segment.get() == phdr) {
      segment->set_virtual_address(segment->virtual_address() - step);
      if (segment->physical_address() >= step) {
        segment->set_physical_address(segment->physical_address() - step);
      }
    } else if (segment->file_offset() >= table_end) {
      segment->set_file_offset(segment->file_offset() + step);
    }
  }
  for (auto& section : sections_) {
    if (section->type() != SectionType::SHT_NULL_ && section->offset() >= table_end) {
      section->set_offset(section->offset() + step);
    }
  }
  move_section_table_for_insert(table_end, step);
  cover_table_room(*this, table_end + step - header_.program_headers_offset());
  phdr_reloc_offset_ = table_end;
  phdr_free_slots_ = static_cast<uint32_t>(std::min<uint64_t>(step / phdr_entry_size(elf_class_), UINT32_MAX));
  return table_end;
}

namespace {

bool gap_is_free(const Binary& binary, const Segment& previous, uint64_t offset, uint64_t size);

// The notes that follow the table in the load that maps it, up to the first other content:
// the sections, the segments that describe them (PT_NOTE, PT_GNU_PROPERTY) and the span of
// bytes they take. Empty when anything else lies there.
struct TableNotes {
  std::vector<Section*> sections;
  std::vector<Segment*> segments;
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t alignment = 4;
  uint64_t room_end = 0;  // where the next content begins: the table's room once they moved
};

TableNotes notes_behind_table(Binary& binary, const Segment& holder, uint64_t table_end) {
  TableNotes notes;
  uint64_t next = file_end(holder);
  for (const auto& section : binary.sections()) {
    if (!has_file_bytes(*section) || section->offset() + section->size() <= table_end) {
      continue;
    }
    if (section->offset() < table_end) {
      return {};
    }
    if (section->type() != SectionType::NOTE) {
      next = std::min(next, section->offset());
    }
  }
  const uint64_t shdr_offset = binary.header().section_headers_offset();
  if (shdr_offset >= table_end && section_table_size(binary) != 0) {
    next = std::min(next, shdr_offset);
  }
  notes.start = next;
  for (const auto& section : binary.sections()) {
    if (has_file_bytes(*section) && section->type() == SectionType::NOTE && section->offset() < next) {
      if (section->offset() + section->size() > next) {
        return {};
      }
      notes.sections.push_back(section.get());
      notes.start = std::min(notes.start, section->offset());
      notes.end = std::max(notes.end, section->offset() + section->size());
      notes.alignment = std::max(notes.alignment, section->alignment());
    }
  }
  if (notes.sections.empty() || notes.alignment > 0x1000) {
    return {};
  }
  for (const auto& segment : binary.segments()) {
    if (segment.get() == &holder || segment->physical_size() == 0 ||
        !ranges_overlap(segment->file_offset(), segment->physical_size(), table_end, next - table_end)) {
      continue;
    }
    const bool note = segment->type() == SegmentType::NOTE || segment->type() == SegmentType::GNU_PROPERTY;
    if (!note || segment->file_offset() < notes.start || file_end(*segment) > notes.end) {
      return {};
    }
    notes.segments.push_back(segment.get());
  }
  notes.room_end = next;
  return notes;
}

}  // namespace

// A program at fixed addresses that names no PT_PHDR often has its notes right behind the
// table (a static program's build-id and ABI tag). They move to the end of the load that maps
// both, into the rest of its last page, and the table takes their bytes for more entries:
// strip keeps a table there, behind the ELF header, where it moves one anywhere else.
uint64_t Binary::relocate_phdr_table_by_moving_notes() {
  if (phdr_reloc_offset_ != 0) {
    return phdr_reloc_offset_;
  }
  const uint64_t start = header_.program_headers_offset();
  const uint64_t end = phdr_table_end(*this);
  const Segment* found = end == 0 || data_handler_ == nullptr ? nullptr : load_holding(*this, start, end);
  if (found == nullptr || found->physical_size() != found->virtual_size() || get_segment(SegmentType::PHDR) != nullptr) {
    return 0;
  }
  Segment& holder = *std::find_if(segments_.begin(), segments_.end(), [&](const auto& s) { return s.get() == found; })->get();
  const TableNotes notes = notes_behind_table(*this, holder, end);
  const uint64_t entry_size = phdr_entry_size(elf_class_);
  const uint64_t slots = notes.sections.empty() ? 0 : (notes.room_end - end) / entry_size;
  // Code that reads a note through a symbol would read zeros: without a .symtab nothing tells.
  const std::set<const Section*> block(notes.sections.begin(), notes.sections.end());
  const uint64_t old_address = holder.virtual_address() + (notes.start - holder.file_offset());
  const uint64_t room_address = holder.virtual_address() + (end - holder.file_offset());
  if (slots == 0 || symtab_symbols_.empty() ||
      !only_tables_name(*this, room_address, room_address + (notes.room_end - end), block)) {
    return 0;
  }
  const uint64_t holder_end = file_end(holder);
  const uint64_t destination = round_up(holder_end, notes.alignment);
  const uint64_t size = notes.end - notes.start;
  const std::span<uint8_t> bytes = data_handler_->bytes();
  if (destination + size > bytes.size() || !gap_is_free(*this, holder, holder_end, destination + size - holder_end)) {
    return 0;
  }
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(notes.start), bytes.begin() + static_cast<std::ptrdiff_t>(notes.end),
            bytes.begin() + static_cast<std::ptrdiff_t>(destination));
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.begin() + static_cast<std::ptrdiff_t>(notes.room_end),
            uint8_t{0});
  // Inside one load a file offset and its address move together.
  const uint64_t delta = destination - notes.start;
  holder.set_physical_size(destination + size - holder.file_offset());
  holder.set_virtual_size(holder.physical_size());
  for (Section* section : notes.sections) {
    section->set_offset(section->offset() + delta);
    if (section->virtual_address() != 0) {
      section->set_virtual_address(section->virtual_address() + delta);
    }
  }
  for (Segment* segment : notes.segments) {
    segment->set_file_offset(segment->file_offset() + delta);
    segment->set_virtual_address(segment->virtual_address() + delta);
    segment->set_physical_address(segment->physical_address() + delta);
  }
  for (symbols_t* symbols : {&symtab_symbols_, &dynamic_symbols_}) {
    for (const auto& symbol : *symbols) {
      if (symbol->shndx() != 0 && symbol->value() >= old_address && symbol->value() <= old_address + size &&
          follows_block(*symbol, block)) {
        symbol->set_value(symbol->value() + delta);
      }
    }
  }
  phdr_reloc_offset_ = end;
  phdr_free_slots_ = static_cast<uint32_t>(std::min<uint64_t>(slots, UINT32_MAX));
  phdr_room_from_notes_ = true;
  return end;
}

uint64_t Binary::relocate_phdr_table_further() {
  if (!phdr_room_from_notes_ || phdr_free_slots_ != 0) {
    return 0;
  }
  phdr_room_from_notes_ = false;
  const uint64_t kept = phdr_reloc_offset_;
  for (const auto strategy : {&Binary::relocate_phdr_table_in_new_load, &Binary::relocate_phdr_table_in_gap,
                              &Binary::relocate_phdr_table_in_bss}) {
    phdr_reloc_offset_ = 0;
    if (const uint64_t offset = (this->*strategy)(); offset != 0) {
      return offset;
    }
  }
  phdr_reloc_offset_ = kept;
  return 0;
}

namespace {

// A read-only PT_LOAD for the table, attached to its bytes and placed behind the last PT_LOAD.
Segment& add_table_segment(Binary& binary, uint64_t offset, uint64_t size, uint64_t address) {
  auto segment = std::make_unique<Segment>();
  segment->set_type(SegmentType::LOAD);
  segment->set_flags(PF_R);
  segment->store_file_offset(offset);
  segment->store_physical_size(size);
  segment->set_virtual_size(size);
  segment->set_virtual_address(address);
  segment->set_physical_address(address);
  // The loader maps it with the file's own page size, which may be larger than 4 KiB.
  segment->set_alignment(std::max(MIN_LOAD_ALIGN, binary.page_size()));
  binary.data_handler()->create_node(offset, size, DataNodeKind::NODE_SEGMENT);
  segment->set_data_handler(binary.data_handler());
  segment->set_physical_size(size);

  Binary::segments_t& segments = binary.segments();
  auto last_load = std::find_if(segments.rbegin(), segments.rend(),
                                [](const auto& s) { return s->type() == SegmentType::LOAD; });
  auto position = last_load == segments.rend() ? segments.end() : last_load.base();
  Segment& added = **segments.insert(position, std::move(segment));
  binary.header().set_numberof_segments(binary.header().numberof_segments() + 1);
  return added;
}

}  // namespace

uint64_t Binary::relocate_phdr_table_in_new_load() {
  if (phdr_reloc_offset_ != 0) {
    return phdr_reloc_offset_;
  }
  uint64_t end = 0;
  uint64_t address_end = 0;
  for (const auto& segment : segments_) {
    if (segment->type() == SegmentType::LOAD) {
      end = std::max(end, file_end(*segment));
      address_end = std::max(address_end, memory_end(*segment));
    }
  }
  // The table's p_vaddr - p_offset is the image's own, so its offset lies behind the memory
  // image as well as behind the file content.
  const uint64_t base = load_base(*this);
  const uint64_t page = std::max(MIN_LOAD_ALIGN, page_size());
  const uint64_t table_offset = round_up(std::max(end, address_end - base), page);
  const uint64_t room = (header_.numberof_segments() + 10) * phdr_entry_size(elf_class_);
  const uint64_t inserted = table_offset - end + room;
  if (data_handler_ == nullptr || !data_handler_->make_hole(end, inserted).ok()) {
    log_error("Allocation failed");
    return 0;
  }
  phdr_reloc_offset_ = table_offset;
  header_.set_program_headers_offset(table_offset);
  move_section_offsets(end, inserted);
  move_section_table_for_insert(end, inserted);
  add_table_segment(*this, table_offset, room, base + table_offset);
  // The room holds e_phnum + 10 entries and the table's own segment took one.
  phdr_free_slots_ = 9;
  return table_offset;
}

namespace {

struct Gap {
  Segment* previous = nullptr;
  // Where the table goes (the previous segment's end aligned for the entries) and the room
  // from there to the next PT_LOAD.
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t slots = 0;
  // From the previous segment's end to the next PT_LOAD: what the previous one grows by.
  uint64_t grown = 0;
};

// A gap is usable when nothing in the file lies in it (section bytes, segment bytes, the
// section-header table) and the previous segment, grown over it, stays clear of every other
// PT_LOAD in memory.
bool gap_is_free(const Binary& binary, const Segment& previous, uint64_t offset, uint64_t size) {
  for (const auto& section : binary.sections()) {
    if (has_file_bytes(*section) && ranges_overlap(section->offset(), section->size(), offset, size)) {
      return false;
    }
  }
  for (const auto& segment : binary.segments()) {
    if (ranges_overlap(segment->file_offset(), segment->physical_size(), offset, size)) {
      return false;
    }
  }
  const Header& header = binary.header();
  const uint64_t shdr_size = header.section_header_size() != 0 ? header.section_header_size()
                             : binary.elf_class() == ElfClass::ELF32 ? 40
                                                                     : 64;
  if (header.section_headers_offset() != 0 &&
      ranges_overlap(header.section_headers_offset(), shdr_size * binary.sections().size(), offset, size)) {
    return false;
  }
  const uint64_t grown_start = memory_end(previous);
  for (const auto& segment : binary.segments()) {
    if (segment.get() != &previous && segment->type() == SegmentType::LOAD &&
        ranges_overlap(segment->virtual_address(), segment->virtual_size(), grown_start, size)) {
      return false;
    }
  }
  return true;
}

Gap best_gap(const Binary& binary, uint64_t entry_size) {
  std::vector<Segment*> loads;
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::LOAD) {
      loads.push_back(segment.get());
    }
  }
  // Program headers are read as records of words: the table starts on a word boundary.
  const uint64_t entry_alignment = binary.elf_class() == ElfClass::ELF32 ? 4 : 8;
  const uint64_t base = load_base(binary);
  Gap best;
  for (size_t i = 1; i < loads.size(); ++i) {
    Segment& previous = *loads[i - 1];
    // The table's address must be the one older loaders compute from the image's base.
    if (previous.physical_size() != previous.virtual_size() ||
        previous.virtual_address() - previous.file_offset() != base) {
      continue;
    }
    const auto grown = static_cast<int64_t>(loads[i]->file_offset() - file_end(previous));
    if (grown <= 0 || !gap_is_free(binary, previous, file_end(previous), static_cast<uint64_t>(grown))) {
      continue;
    }
    const uint64_t offset = round_up(file_end(previous), entry_alignment);
    if (offset >= loads[i]->file_offset()) {
      continue;
    }
    const uint64_t size = loads[i]->file_offset() - offset;
    const uint64_t slots = size / entry_size;
    if (slots > best.slots) {
      best = Gap{&previous, offset, size, slots, static_cast<uint64_t>(grown)};
    }
  }
  return best;
}

}  // namespace

uint64_t Binary::relocate_phdr_table_in_gap() {
  if (phdr_reloc_offset_ != 0) {
    return phdr_reloc_offset_;
  }
  const Gap gap = best_gap(*this, phdr_entry_size(elf_class_));
  const uint64_t count = header_.numberof_segments();
  // The gap must hold at least twice the current table.
  if (gap.previous == nullptr || gap.slots < count + 2 || gap.slots - count < count) {
    return 0;
  }
  Segment& previous = *gap.previous;
  // The table's address is the one the grown segment gives it.
  const uint64_t table_address = previous.virtual_address() + (gap.offset - previous.file_offset());
  phdr_reloc_offset_ = gap.offset;
  header_.set_program_headers_offset(gap.offset);
  phdr_free_slots_ = static_cast<uint32_t>(gap.slots - count);
  previous.set_physical_size(previous.physical_size() + gap.grown);
  previous.set_virtual_size(previous.virtual_size() + gap.grown);
  if (Segment* phdr = get_segment(SegmentType::PHDR)) {
    phdr->set_file_offset(gap.offset);
    phdr->set_virtual_address(table_address);
    phdr->set_physical_address(table_address);
    phdr->set_physical_size(gap.size);
    phdr->set_virtual_size(gap.size);
    phdr->set_content(std::vector<uint8_t>(gap.size, 0));
  }
  return gap.offset;
}

uint64_t Binary::relocate_phdr_table_in_bss() {
  if (phdr_reloc_offset_ != 0) {
    return phdr_reloc_offset_;
  }
  Segment* bss = nullptr;
  size_t count = 0;
  for (const auto& segment : segments_) {
    if (segment->type() == SegmentType::LOAD && segment->physical_size() < segment->virtual_size()) {
      bss = segment.get();
      ++count;
    }
  }
  if (count != 1) {
    log_error("Zero or more than 1 bss-like segment!");
    return 0;
  }
  const uint64_t old_end = file_end(*bss);
  // Segments behind it would need to move as well; only the last file content can grow.
  for (const auto& segment : segments_) {
    if (segment.get() != bss && segment->physical_size() != 0 && segment->file_offset() >= old_end) {
      return 0;
    }
  }
  const uint64_t base = load_base(*this);
  const uint64_t table_offset = round_up(bss->virtual_address() - base + bss->virtual_size(),
                                         std::max(MIN_LOAD_ALIGN, page_size()));
  const uint64_t room = (header_.numberof_segments() + 11) * phdr_entry_size(elf_class_);
  // Zeros for the memory-only part, up to the table, and the table itself.
  if (table_offset < old_end + (bss->virtual_size() - bss->physical_size())) {
    return 0;
  }
  const uint64_t inserted = table_offset - old_end + room;
  if (data_handler_ == nullptr || !data_handler_->make_hole(old_end, inserted).ok()) {
    log_error("Allocation failed");
    return 0;
  }
  bss->set_physical_size(bss->virtual_size());
  phdr_reloc_offset_ = table_offset;
  header_.set_program_headers_offset(table_offset);
  phdr_free_slots_ = 10;
  const Segment& table = add_table_segment(*this, table_offset, room, base + table_offset);
  // PT_PHDR covers the whole table, as the table's own segment does.
  if (Segment* phdr = get_segment(SegmentType::PHDR)) {
    phdr->set_file_offset(table.file_offset());
    phdr->set_virtual_address(table.virtual_address());
    phdr->set_physical_address(table.physical_address());
    phdr->set_physical_size(room);
    phdr->set_virtual_size(room);
    phdr->set_content(std::vector<uint8_t>(room, 0));
  }
  move_section_offsets(old_end, inserted);
  move_section_table_for_insert(old_end, inserted);
  return table_offset;
}

}  // namespace morv
