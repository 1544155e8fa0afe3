// Placement: tables that no longer fit where they are move, back to back and each on its
// natural alignment, into one new read-only and one new read-write PT_LOAD; every reference to
// them (dynamic entries, sections, segments, array slot relocations) is pointed there. The
// section-name table, the .strtab and the .symtab that must grow become new sections at the end
// of the file content.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/file_type.hpp"
#include "elf/machine_type.hpp"
#include "elf/note.hpp"
#include "elf/note_type.hpp"
#include "elf/section_flag.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {


uint64_t align_up(uint64_t value, uint64_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

enum class Space { R, RW };

enum class Step {
  INTERPRETER = 1, NOTES, DYNAMIC, DYNSYM, DYNSTR, VERSYM, VERDEF, VERNEED, RELOCATIONS,
  PLT_RELOCATIONS, RELR, ANDROID, GNU_HASH, SYSV_HASH, INIT_ARRAY, PREINIT_ARRAY, FINI_ARRAY,
};

struct Placed {
  Step step;
  uint64_t size;
  uint64_t alignment;
  Space space;
};

// The tables that move, in placement order. Strict-alignment machines fault on misaligned
// tables, so each starts on the alignment of its records, and the padding counts in the size
// of its segment.
template <class ELF>
std::vector<Placed> tables_to_place(const ExeLayout& l, uint64_t note_alignment) {
  constexpr uint64_t word = sizeof(typename ELF::uint);
  const Placed all[] = {
      {Step::INTERPRETER, l.new_interpreter_size, 1, Space::R},
      {Step::NOTES, l.move_notes ? l.raw_notes.size() : 0, std::max<uint64_t>(note_alignment, 4), Space::R},
      {Step::DYNAMIC, l.new_dynamic_size, word, Space::RW},
      {Step::DYNSYM, l.new_dynsym_size, word, Space::R},
      {Step::DYNSTR, l.move_dynstr ? l.raw_dynstr.size() : 0, 1, Space::R},
      {Step::VERSYM, l.new_versym_size, 2, Space::R},
      {Step::VERDEF, l.new_verdef_size, 4, Space::R},
      {Step::VERNEED, l.new_verneed_size, 4, Space::R},
      {Step::RELOCATIONS, l.new_dynamic_relocations_size, word, Space::R},
      {Step::PLT_RELOCATIONS, l.new_plt_relocations_size, word, Space::R},
      {Step::RELR, l.move_relr ? l.raw_relr.size() : 0, word, Space::R},
      {Step::ANDROID, l.move_android_relocations ? l.raw_android_relocations.size() : 0, word, Space::R},
      {Step::GNU_HASH, l.move_gnu_hash ? l.raw_gnu_hash.size() : 0, word, Space::R},
      {Step::SYSV_HASH, l.new_sysv_hash_size, l.sysv_word_size, Space::R},
      {Step::INIT_ARRAY, l.new_init_array_size, word, Space::RW},
      {Step::PREINIT_ARRAY, l.new_preinit_array_size, word, Space::RW},
      {Step::FINI_ARRAY, l.new_fini_array_size, word, Space::RW},
  };
  std::vector<Placed> moving;
  std::copy_if(std::begin(all), std::end(all), std::back_inserter(moving), [](const Placed& t) { return t.size; });
  return moving;
}

uint64_t space_size(const std::vector<Placed>& tables, Space space) {
  uint64_t size = 0;
  for (const Placed& table : tables) {
    if (table.space == space) {
      size = align_up(size, table.alignment) + table.size;
    }
  }
  return size;
}

Segment new_segment(SegmentType type, uint32_t flags, uint64_t alignment, uint64_t size) {
  Segment segment;
  segment.set_type(type);
  segment.set_flags(flags);
  segment.set_alignment(alignment);
  segment.set_content(std::vector<uint8_t>(size, 0));
  return segment;
}

// The ELF rules want PT_INTERP before every PT_LOAD; it goes right behind PT_PHDR.
void put_interpreter_first(Binary& binary, const Segment* interpreter) {
  auto& segments = binary.segments();
  const auto it = std::find_if(segments.begin(), segments.end(), [&](const auto& s) { return s.get() == interpreter; });
  if (it == segments.end()) {
    return;
  }
  std::unique_ptr<Segment> moved = std::move(*it);
  segments.erase(it);
  const auto phdr = std::find_if(segments.begin(), segments.end(),
                                 [](const auto& s) { return s->type() == SegmentType::PHDR; });
  segments.insert(phdr == segments.end() ? segments.begin() : phdr + 1, std::move(moved));
}

void repoint_section(Section& section, uint64_t address, uint64_t offset, uint64_t size) {
  section.set_virtual_address(address);
  section.set_offset(offset);
  section.set_size(size);
  section.set_parsed_size(size);
}

void repoint_segment(Segment& segment, uint64_t address, uint64_t offset, uint64_t size) {
  segment.set_virtual_address(address);
  segment.set_physical_address(address);
  segment.set_file_offset(offset);
  segment.set_physical_size(size);
  segment.set_virtual_size(size);
}

// Moves one table to `address` in the new space, with the section that describes it (looked up
// by `section_of` before any entry changes).
class Placer {
 public:
  Placer(ExeLayout& layout, uint64_t slot_size) : layout_(layout), binary_(layout.binary()), slot_(slot_size) {}

  // The section that holds the table where it stands now, or null.
  Section* section_of(const Placed& table);
  Status place(const Placed& table, uint64_t address, Section* section);

 private:
  Status through_entry(DynamicTag tag, DynamicEntry* size_entry, uint64_t address, uint64_t size, const char* missing,
                       Section* section);
  Status segment(SegmentType type, uint64_t address, uint64_t size, const char* missing, Section* section);
  Status array(DynamicTag tag, DynamicTag size_tag, const char* name, uint64_t address, uint64_t size,
               Section* section);
  DynamicEntry* entry(DynamicTag tag) { return binary_.get_dynamic_entry(tag); }
  DynamicTag table_tag(Step step);

  ExeLayout& layout_;
  Binary& binary_;
  uint64_t slot_;
};

// The entry whose value addresses a table that is found through the dynamic table.
DynamicTag Placer::table_tag(Step step) {
  switch (step) {
    case Step::DYNSYM:
      return DynamicTag::SYMTAB;
    case Step::DYNSTR:
      return DynamicTag::STRTAB;
    case Step::VERSYM:
      return DynamicTag::VERSYM;
    case Step::VERDEF:
      return DynamicTag::VERDEF;
    case Step::VERNEED:
      return DynamicTag::VERNEED;
    case Step::RELOCATIONS:
      return entry(DynamicTag::RELA) != nullptr ? DynamicTag::RELA : DynamicTag::REL;
    case Step::PLT_RELOCATIONS:
      return DynamicTag::JMPREL;
    case Step::RELR:
      return entry(DynamicTag::RELR) != nullptr ? DynamicTag::RELR : DynamicTag::ANDROID_RELR;
    case Step::ANDROID:
      return entry(DynamicTag::ANDROID_RELA) != nullptr ? DynamicTag::ANDROID_RELA : DynamicTag::ANDROID_REL;
    case Step::GNU_HASH:
      return DynamicTag::GNU_HASH;
    case Step::SYSV_HASH:
      return DynamicTag::HASH;
    case Step::INIT_ARRAY:
      return DynamicTag::INIT_ARRAY;
    case Step::PREINIT_ARRAY:
      return DynamicTag::PREINIT_ARRAY;
    case Step::FINI_ARRAY:
      return DynamicTag::FINI_ARRAY;
    default:
      return DynamicTag::DT_NULL_;
  }
}

Section* Placer::section_of(const Placed& table) {
  switch (table.step) {
    case Step::INTERPRETER: {
      const Segment* interpreter = binary_.get_segment(SegmentType::INTERP);
      return interpreter != nullptr && !interpreter->sections().empty() ? interpreter->sections().front() : nullptr;
    }
    case Step::NOTES:
      // The note writer places the sections of the PT_NOTE segment.
      return nullptr;
    case Step::DYNAMIC:
      return binary_.get_dynamic_section();
    case Step::INIT_ARRAY:
      return binary_.get_section_by_type(SectionType::INIT_ARRAY);
    case Step::PREINIT_ARRAY:
      return binary_.get_section_by_type(SectionType::PREINIT_ARRAY);
    case Step::FINI_ARRAY:
      return binary_.get_section_by_type(SectionType::FINI_ARRAY);
    default: {
      const DynamicEntry* table_entry = entry(table_tag(table.step));
      return table_entry != nullptr ? binary_.section_from_virtual_address(table_entry->value(), true) : nullptr;
    }
  }
}

Status Placer::through_entry(DynamicTag tag, DynamicEntry* size_entry, uint64_t address, uint64_t size,
                             const char* missing, Section* section) {
  DynamicEntry* table = entry(tag);
  if (table == nullptr) {
    log_error("{}", missing);
    return ErrorCode::INVALID_STRUCTURE;
  }
  const Result<uint64_t> offset = binary_.virtual_address_to_offset(address);
  if (!offset) {
    return ErrorCode::BUILD_FAILED;
  }
  if (section != nullptr) {
    repoint_section(*section, address, *offset, size);
  }
  table->set_value(address);
  if (size_entry != nullptr) {
    size_entry->set_value(size);
  }
  return {};
}

Status Placer::segment(SegmentType type, uint64_t address, uint64_t size, const char* missing, Section* section) {
  Segment* segment = binary_.get_segment(type);
  if (segment == nullptr) {
    log_error("{}", missing);
    return ErrorCode::INVALID_STRUCTURE;
  }
  const Result<uint64_t> offset = binary_.virtual_address_to_offset(address);
  if (!offset) {
    return ErrorCode::BUILD_FAILED;
  }
  repoint_segment(*segment, address, *offset, size);
  if (section != nullptr) {
    repoint_section(*section, address, *offset, size);
  }
  return {};
}

// A moved array of a shared library keeps working only when the relocations that patch its
// slots follow it.
Status Placer::array(DynamicTag tag, DynamicTag size_tag, const char* name, uint64_t address, uint64_t size,
                     Section* section) {
  auto* table = dynamic_cast<DynamicEntryArray*>(entry(tag));
  DynamicEntry* size_entry = entry(size_tag);
  if (table == nullptr) {
    log_error("{} not found", "DT_" + std::string(dynamic_tag_name(tag)));
    return ErrorCode::INVALID_STRUCTURE;
  }
  if (size_entry == nullptr) {
    log_error("Can't find {}", "DT_" + std::string(dynamic_tag_name(size_tag)));
    return ErrorCode::INVALID_STRUCTURE;
  }
  const Result<uint64_t> offset = binary_.virtual_address_to_offset(address);
  if (!offset) {
    return ErrorCode::BUILD_FAILED;
  }
  if (binary_.header().file_type() == FileType::DYN) {
    log_warn("Relocating .{}_array might not work on Linux.", name);
    const uint64_t old = table->value();
    for (size_t i = 0; i < table->array().size(); ++i) {
      const auto found = layout_.relocations_by_address.find(old + i * slot_);
      if (found == layout_.relocations_by_address.end()) {
        log_error("Missing relocation for .{}_array[{:d}]: 0x{:x}", name, i, table->array()[i]);
        continue;
      }
      found->second->set_address(address + i * slot_);
    }
  }
  if (section != nullptr) {
    repoint_section(*section, address, *offset, size);
  }
  table->set_value(address);
  size_entry->set_value(size);
  return {};
}

Status Placer::place(const Placed& table, uint64_t address, Section* section) {
  const uint64_t size = table.size;
  const DynamicTag tag = table_tag(table.step);
  switch (table.step) {
    case Step::INTERPRETER:
      return segment(SegmentType::INTERP, address, size, "Can't find the PT_INTERP segment.", section);
    case Step::NOTES:
      return segment(SegmentType::NOTE, address, size, "Can't find the PT_NOTE segment", nullptr);
    case Step::DYNAMIC:
      return segment(SegmentType::DYNAMIC, address, size, "Can't find the dynamic section/segment", section);
    case Step::DYNSYM:
      return through_entry(tag, nullptr, address, size, "Can't find DT_SYMTAB", section);
    case Step::DYNSTR:
      return entry(DynamicTag::STRSZ) == nullptr
                 ? (log_error("Can't find DT_STRTAB/DT_STRSZ"), Status(ErrorCode::INVALID_STRUCTURE))
                 : through_entry(tag, entry(DynamicTag::STRSZ), address, size, "Can't find DT_STRTAB/DT_STRSZ",
                                 section);
    case Step::VERSYM:
      return through_entry(tag, nullptr, address, size, "Can't find DT_VERSYM", section);
    case Step::VERDEF:
      return through_entry(tag, nullptr, address, size, "Can't find DT_VERDEF", section);
    case Step::VERNEED:
      return through_entry(tag, nullptr, address, size, "Can't find DT_VERNEED", section);
    case Step::RELOCATIONS: {
      DynamicEntry* size_entry = entry(tag == DynamicTag::RELA ? DynamicTag::RELASZ : DynamicTag::RELSZ);
      if (size_entry == nullptr) {
        log_error("Can't find DT_REL(A) / DT_REL(A)SZ");
        return ErrorCode::INVALID_STRUCTURE;
      }
      return through_entry(tag, size_entry, address, size, "Can't find DT_REL(A) / DT_REL(A)SZ", section);
    }
    case Step::PLT_RELOCATIONS:
      if (entry(DynamicTag::PLTRELSZ) == nullptr) {
        log_error("Can't find DT_JMPREL, DT_PLTRELSZ");
        return ErrorCode::INVALID_STRUCTURE;
      }
      return through_entry(tag, entry(DynamicTag::PLTRELSZ), address, size, "Can't find DT_JMPREL, DT_PLTRELSZ",
                           section);
    case Step::RELR:
      return through_entry(tag, nullptr, address, size, "Can't find DT_RELR", section);
    case Step::ANDROID:
      return through_entry(tag, nullptr, address, size, "Can't find DT_ANDROID_REL[A]", section);
    case Step::GNU_HASH:
      return through_entry(tag, nullptr, address, size, "Can't find DT_GNU_HASH", section);
    case Step::SYSV_HASH:
      return through_entry(tag, nullptr, address, size, "Can't find DT_HASH", section);
    case Step::INIT_ARRAY:
      return array(tag, DynamicTag::INIT_ARRAYSZ, "init", address, size, section);
    case Step::PREINIT_ARRAY:
      return array(tag, DynamicTag::PREINIT_ARRAYSZ, "preinit", address, size, section);
    case Step::FINI_ARRAY:
      return array(tag, DynamicTag::FINI_ARRAYSZ, "fini", address, size, section);
  }
  return {};
}

}  // namespace

namespace {

// Step 4: the section-name table that grew becomes a new, last section; its bytes are written
// by the section writer.
Status replace_section_names(ExeLayout& layout, Binary& binary) {
  const uint32_t index = binary.header().section_name_table_idx();
  if (index >= binary.sections().size()) {
    log_error("Sections' names table index is out of range");
    return ErrorCode::INVALID_STRUCTURE;
  }
  const std::string name = binary.shstrtab_name();
  binary.remove_section(*binary.sections()[index], true);
  Section names(name, SectionType::STRTAB);
  names.set_alignment(1);
  names.set_content(std::vector<uint8_t>(layout.raw_section_names().size(), 0));
  if (binary.add_section(names, false, SectionInsertPosition::POSITION_AFTER_CONTENT) == nullptr) {
    log_error("Can't add a new section-name table");
    return ErrorCode::BUILD_FAILED;
  }
  binary.header().set_section_name_table_idx(static_cast<uint32_t>(binary.sections().size() - 1));
  return {};
}

uint32_t index_of(const Binary& binary, const Section* section) {
  const auto& sections = binary.sections();
  const auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& s) { return s.get() == section; });
  return static_cast<uint32_t>(it - sections.begin());
}

// Steps 8 and 9: a new .strtab when it grew, and the new names in it either way. 0, or the
// index of the new section.
Result<uint32_t> replace_strtab(ExeLayout& layout, Binary& binary) {
  uint32_t added = 0;
  if (layout.move_strtab) {
    if (layout.is_strtab_shared()) {
      log_error("Inconsistency");
      return ErrorCode::INVALID_STRUCTURE;
    }
    if (layout.strtab_section() != nullptr) {
      binary.remove_section(*layout.strtab_section(), true);
      layout.set_strtab_section(nullptr);
    }
    Section strtab(".strtab", SectionType::STRTAB);
    strtab.set_alignment(1);
    strtab.set_content(layout.raw_strtab());
    Section* section = binary.add_section(strtab, false, SectionInsertPosition::POSITION_AFTER_CONTENT);
    if (section == nullptr) {
      log_error("Can't add a new .strtab section");
      return ErrorCode::BUILD_FAILED;
    }
    added = index_of(binary, section);
    if (Section* symtab = binary.get_section_by_type(SectionType::SYMTAB)) {
      symtab->set_link(added);
    }
    layout.set_strtab_section(section);
  }
  if (layout.strtab_section() != nullptr && !layout.raw_strtab().empty()) {
    layout.strtab_section()->set_content(layout.raw_strtab());
  }
  return added;
}

// Step 10: a .symtab that grew becomes a new, last section, filled by the symbol-table writer.
template <class ELF>
Status replace_symtab(ExeLayout& layout, Binary& binary, uint32_t link) {
  if (Section* old = binary.get_section_by_type(SectionType::SYMTAB)) {
    if (link == 0) {
      link = old->link();
    }
    const uint32_t index = index_of(binary, old);
    binary.remove_section(*old, true);
    if (index < link) {
      --link;
    }
  }
  Section symtab(".symtab", SectionType::SYMTAB);
  symtab.set_content(std::vector<uint8_t>(layout.new_symtab_size, 0));
  symtab.set_entry_size(sizeof(typename ELF::Sym));
  symtab.set_alignment(8);
  symtab.set_link(link);
  if (binary.add_section(symtab, false, SectionInsertPosition::POSITION_AFTER_CONTENT) == nullptr) {
    log_error("Can't add a new .symbtab section");
    return ErrorCode::BUILD_FAILED;
  }
  return {};
}

// Step 11: every note the rebuilt notes hold without a section of its own gets one.
Status add_note_sections(ExeLayout& layout, Binary& binary) {
  const Segment* segment = binary.get_segment(SegmentType::NOTE);
  if (segment == nullptr) {
    return {};
  }
  const uint64_t note_offset = segment->file_offset();
  const uint64_t note_address = segment->virtual_address();
  for (const auto& note : binary.notes()) {
    std::string name = note->section_name();
    if (name.empty()) {
      Result<std::string> usual = note_section_name(note->type());
      if (!usual) {
        if (binary.header().file_type() != FileType::CORE) {
          log_error("Note type: {} ('{}') is not supported", note_type_name(note->type()), note->name());
        }
        continue;
      }
      name = std::move(usual).value();
    }
    if (binary.get_section(name) != nullptr) {
      continue;
    }
    const auto found = layout.note_offsets.find(note.get());
    if (found == layout.note_offsets.end()) {
      log_error("Can't find raw data for note: '{}'", note_type_name(note->type()));
      continue;
    }
    Section section(name, SectionType::NOTE);
    section.add(SectionFlag::ALLOC);
    Section* added = binary.add_section(section, false, SectionInsertPosition::POSITION_AFTER_CONTENT);
    if (added == nullptr) {
      log_error("Can't add SHT_NOTE section");
      return ErrorCode::BUILD_FAILED;
    }
    added->set_offset(note_offset + found->second);
    added->set_size(note->size());
    added->set_virtual_address(note_address + found->second);
    added->set_alignment(4);
  }
  return {};
}

}  // namespace

namespace {

// A table that moves again leaves the PT_LOAD an earlier edit made for it with nothing in it.
// strip gives a load without sections an offset of its own choosing, which the loader refuses,
// and the load would go on taking room in the file and in memory. A load goes when every
// section in it moves and it holds neither the program headers nor a segment that stays.
bool vacated(const Binary& binary, const Segment& load, const std::set<const Section*>& moving,
             const std::set<SegmentType>& moving_segments) {
  // Only loaded sections count: an empty one that is not (gold's .pdr on MIPS) may lie at the
  // load's end and be listed with it.
  std::vector<const Section*> held;
  for (const Section* section : load.sections()) {
    if (section->has(SectionFlag::ALLOC)) {
      held.push_back(section);
    }
  }
  const uint64_t start = load.file_offset();
  const uint64_t end = start + load.physical_size();
  const uint64_t table = binary.header().program_headers_offset();
  if (load.type() != SegmentType::LOAD || held.empty() || start == 0 || (start <= table && table < end) ||
      !std::all_of(held.begin(), held.end(), [&](const Section* s) { return moving.count(s) != 0; })) {
    return false;
  }
  return std::none_of(binary.segments().begin(), binary.segments().end(), [&](const auto& other) {
    return other->type() != SegmentType::LOAD && other->physical_size() != 0 && start <= other->file_offset() &&
           other->file_offset() < end && moving_segments.count(other->type()) == 0;
  });
}

void remove_vacated_loads(Binary& binary, const std::vector<Placed>& tables, const std::vector<Section*>& described,
                          uint64_t phdr_size) {
  std::set<const Section*> moving(described.begin(), described.end());
  std::set<SegmentType> moving_segments;
  const std::pair<Step, SegmentType> moved_with_segment[] = {
      {Step::INTERPRETER, SegmentType::INTERP}, {Step::NOTES, SegmentType::NOTE}, {Step::DYNAMIC, SegmentType::DYNAMIC}};
  for (const Placed& table : tables) {
    for (const auto& [step, type] : moved_with_segment) {
      if (table.step == step) {
        moving_segments.insert(type);
      }
    }
  }
  const Segment* note = binary.get_segment(SegmentType::NOTE);
  if (note != nullptr && moving_segments.count(SegmentType::NOTE) != 0) {
    // The note writer moves the sections of the PT_NOTE with it.
    moving.insert(note->sections().begin(), note->sections().end());
  }
  std::vector<const Segment*> gone;
  for (const auto& segment : binary.segments()) {
    if (vacated(binary, *segment, moving, moving_segments)) {
      gone.push_back(segment.get());
    }
  }
  if (gone.empty()) {
    return;
  }
  const uint64_t table_size = binary.segments().size() * phdr_size;
  for (const Segment* segment : gone) {
    binary.remove_segment(*segment, true);
  }
  // The entries that went leave room behind the table, which the next program header takes
  // where the table stands: zeros, as free room is, and no longer under PT_PHDR.
  const uint64_t kept = binary.segments().size() * phdr_size;
  const uint64_t start = binary.header().program_headers_offset();
  if (DataHandler* handler = binary.data_handler();
      handler != nullptr && start <= handler->size() && table_size <= handler->size() - start) {
    const std::span<uint8_t> entries = handler->bytes().subspan(start + kept, table_size - kept);
    std::fill(entries.begin(), entries.end(), uint8_t{0});
  }
  Segment* phdr = binary.get_segment(SegmentType::PHDR);
  if (phdr != nullptr && phdr->physical_size() == table_size) {
    phdr->set_physical_size(kept);
    phdr->set_virtual_size(kept);
  }
}

struct MovedSection {
  const Section* section;
  uint64_t old_address;
  uint64_t old_size;
  uint64_t new_address;
};

// The symbols of a linked file that name a place in a moved table (its STT_SECTION symbol, a
// linker's _DYNAMIC) follow it, so that the symbol tables describe the file as it is.
void move_symbols_with_sections(Binary& binary, const std::vector<MovedSection>& moved) {
  const Section* dynamic = binary.get_dynamic_section();
  for (Binary::symbols_t* symbols : {&binary.symtab_symbols(), &binary.dynamic_symbols()}) {
    for (const auto& symbol : *symbols) {
      for (const MovedSection& m : moved) {
        const uint64_t value = symbol->value();
        const bool inside = symbol->section() == m.section && value >= m.old_address &&
                            value <= m.old_address + m.old_size;
        const bool names_dynamic = m.section == dynamic && symbol->name() == "_DYNAMIC" && value == m.old_address;
        if (inside || names_dynamic) {
          symbol->set_value(value - m.old_address + m.new_address);
          break;
        }
      }
    }
  }
}

// A PT_INTERP made by this build has no section, and strip gives a load that holds no section
// an offset of its own choosing: an .interp section covers the path.
Status cover_interpreter(Binary& binary) {
  const Segment* interpreter = binary.get_segment(SegmentType::INTERP);
  if (interpreter == nullptr || !interpreter->sections().empty() || binary.sections().empty() ||
      binary.get_section(".interp") != nullptr) {
    return {};
  }
  Section section(".interp", SectionType::PROGBITS);
  section.add(SectionFlag::ALLOC);
  Section* added = binary.add_section(section, false, SectionInsertPosition::POSITION_AFTER_CONTENT);
  if (added == nullptr) {
    log_error("Can't add an .interp section");
    return ErrorCode::BUILD_FAILED;
  }
  repoint_section(*added, interpreter->virtual_address(), interpreter->file_offset(), interpreter->physical_size());
  added->set_alignment(1);
  return {};
}

// Where the dynamic table stood before it moved.
struct LinkedTable {
  uint64_t address = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t alignment = 1;
};

LinkedTable linked_table(const Binary& binary) {
  const Segment* dynamic = binary.get_segment(SegmentType::DYNAMIC);
  const Section* section = binary.get_dynamic_section();
  if (section != nullptr) {
    return {section->virtual_address(), section->offset(), section->size(), section->alignment()};
  }
  return dynamic == nullptr
             ? LinkedTable{}
             : LinkedTable{dynamic->virtual_address(), dynamic->file_offset(), dynamic->physical_size(), 1};
}

// The moved table has the .dynamic section; the one start-up code reads gets a section of its
// own, which strip keeps as it keeps every allocated section.
Status cover_linked_table(Binary& binary, const LinkedTable& table) {
  if (table.size == 0) {
    return {};
  }
  Section section(LINKED_DYNAMIC_SECTION, SectionType::PROGBITS);
  section.add(SectionFlag::ALLOC);
  section.add(SectionFlag::WRITE);
  Section* added = binary.add_section(section, false, SectionInsertPosition::POSITION_AFTER_CONTENT);
  if (added == nullptr) {
    log_error("Can't add a {} section", LINKED_DYNAMIC_SECTION);
    return ErrorCode::BUILD_FAILED;
  }
  repoint_section(*added, table.address, table.offset, table.size);
  added->set_alignment(table.alignment);
  return {};
}

struct Cursors {
  uint64_t r = 0;
  uint64_t rw = 0;
};

// Steps 1 to 3: the R and RW segments, and a PT_INTERP when the interpreter is new. The
// PT_INTERP moves into the R segment at once, so it comes last: where it was added first, the
// new loads went above its address, twice as high as they need.
Result<Cursors> add_new_segments(ExeLayout& layout, Binary& binary, const std::vector<Placed>& tables) {
  Cursors cursors;
  const uint64_t r = space_size(tables, Space::R) + layout.header_room_reserve();
  if (r != 0) {
    const Segment* segment = binary.add_segment(new_segment(SegmentType::LOAD, PF_R, 0, r), 0);
    if (segment == nullptr) {
      log_error("Can't add a new R-Segment");
      return ErrorCode::BUILD_FAILED;
    }
    cursors.r = segment->virtual_address();
  }
  const uint64_t rw = space_size(tables, Space::RW);
  if (rw != 0) {
    const Segment* segment = binary.add_segment(new_segment(SegmentType::LOAD, PF_R | PF_W, 0, rw), 0);
    if (segment == nullptr) {
      log_error("Can't add a new RW-Segment");
      return ErrorCode::BUILD_FAILED;
    }
    cursors.rw = segment->virtual_address();
  }
  if (layout.new_interpreter_size != 0 && binary.get_segment(SegmentType::INTERP) == nullptr) {
    const Segment* interpreter =
        binary.add_segment(new_segment(SegmentType::INTERP, PF_R, 1, layout.new_interpreter_size), 0);
    if (interpreter == nullptr) {
      log_error("Can't add a new PT_INTERP");
    }
    put_interpreter_first(binary, interpreter);
  }
  return cursors;
}

}  // namespace

template <class ELF>
void ExeLayout::drop_vacated_loads() {
  note_table_as_read<ELF>();
  if (binary_.header().file_type() == FileType::CORE) {
    return;
  }
  const Segment* note = binary_.get_segment(SegmentType::NOTE);
  const std::vector<Placed> tables = tables_to_place<ELF>(*this, note != nullptr ? note->alignment() : 4);
  Placer placer(*this, sizeof(typename ELF::uint));
  std::vector<Section*> described;
  for (const Placed& table : tables) {
    described.push_back(placer.section_of(table));
  }
  remove_vacated_loads(binary_, tables, described, sizeof(typename ELF::Phdr));
}

// Only a file without an interpreter relocates itself with the table it was linked with; a
// MIPS file's dynamic table does not move at all.
bool ExeLayout::keeps_linked_dynamic() const {
  const Binary& b = binary_;
  return new_dynamic_size != 0 && b.header().file_type() == FileType::DYN &&
         b.header().machine_type() != MachineType::MIPS && b.get_segment(SegmentType::DYNAMIC) != nullptr &&
         b.get_segment(SegmentType::INTERP) == nullptr && !b.sections().empty() &&
         b.get_section(LINKED_DYNAMIC_SECTION) == nullptr;
}

template <class ELF>
Status ExeLayout::relocate() {
  const Segment* note = binary_.get_segment(SegmentType::NOTE);
  const std::vector<Placed> tables = tables_to_place<ELF>(*this, note != nullptr ? note->alignment() : 4);
  const bool moves_dynamic =
      std::any_of(tables.begin(), tables.end(), [](const Placed& t) { return t.step == Step::DYNAMIC; });
  if (moves_dynamic && binary_.header().machine_type() == MachineType::MIPS) {
    // _DYNAMIC, the GOT and DT_MIPS_RLD_MAP_REL hold its address, and nothing re-points them.
    log_error("The dynamic table of a MIPS file can't move");
    return ErrorCode::BUILD_FAILED;
  }
  Placer placer(*this, sizeof(typename ELF::uint));
  std::vector<Section*> described;
  for (const Placed& table : tables) {
    described.push_back(placer.section_of(table));
  }
  Result<Cursors> cursors = add_new_segments(*this, binary_, tables);
  if (!cursors) {
    return cursors.error();
  }
  if (Status moved = move_header_room<ELF>(cursors->r + space_size(tables, Space::R)); !moved) {
    return moved;
  }
  if (move_section_names) {
    if (Status replaced = replace_section_names(*this, binary_); !replaced) {
      return replaced;
    }
  }
  // Only the slots of a moved array are looked up, and large files hold many relocations.
  const bool moves_array = std::any_of(tables.begin(), tables.end(), [](const Placed& t) {
    return t.step == Step::INIT_ARRAY || t.step == Step::PREINIT_ARRAY || t.step == Step::FINI_ARRAY;
  });
  if (moves_array) {
    for (const auto& relocation : binary_.relocations()) {
      relocations_by_address[relocation->address()] = relocation.get();
    }
  }
  const LinkedTable linked = cover_linked_dynamic && moves_dynamic ? linked_table(binary_) : LinkedTable{};
  std::vector<MovedSection> moved;
  for (size_t i = 0; i < tables.size(); ++i) {
    const Placed& table = tables[i];
    uint64_t& cursor = table.space == Space::R ? cursors->r : cursors->rw;
    cursor = align_up(cursor, table.alignment);
    if (Section* section = described[i]) {
      moved.push_back({section, section->virtual_address(), section->size(), cursor});
    }
    if (Status placed = placer.place(table, cursor, described[i]); !placed) {
      return placed;
    }
    cursor += table.size;
  }
  move_symbols_with_sections(binary_, moved);
  if (Status covered = cover_interpreter(binary_); !covered) {
    return covered;
  }
  if (Status covered = cover_linked_table(binary_, linked); !covered) {
    return covered;
  }
  const Result<uint32_t> strtab = replace_strtab(*this, binary_);
  if (!strtab) {
    return strtab.error();
  }
  if (new_symtab_size != 0) {
    if (Status replaced = replace_symtab<ELF>(*this, binary_, *strtab); !replaced) {
      return replaced;
    }
  }
  return add_note_sections(*this, binary_);
}

template void ExeLayout::drop_vacated_loads<ELF32>();
template void ExeLayout::drop_vacated_loads<ELF64>();
template Status ExeLayout::relocate<ELF32>();
template Status ExeLayout::relocate<ELF64>();

}  // namespace morv
