// Removing sections and segments, and keeping section indexes in step with the list when a
// section is inserted or removed.
#include <algorithm>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"

namespace morv {

namespace {

// Indexes from SHN_LORESERVE on are reserved values (SHN_ABS, SHN_COMMON, SHN_XINDEX...),
// not positions in the section list.
constexpr uint32_t SHN_LORESERVE = 0xff00;

// The new value of a section index after an insertion at, or a removal of, index. 0 means
// "no section" and stays; an index that named the removed section becomes 0.
uint32_t renumbered(uint32_t value, uint32_t index, bool inserted) {
  if (value == 0 || value >= SHN_LORESERVE) {
    return value;
  }
  if (inserted) {
    return value >= index ? value + 1 : value;
  }
  if (value == index) {
    return 0;
  }
  return value > index ? value - 1 : value;
}

// sh_info holds a section index only for relocation sections and under SHF_INFO_LINK; for
// symbol tables it is a symbol count, for others it means nothing to us.
bool info_names_section(const Section& section) {
  return section.type() == SectionType::REL || section.type() == SectionType::RELA ||
         section.has(SectionFlag::INFO_LINK);
}

bool has_node(const Section& section) {
  return section.data_handler() != nullptr && !section.content_disabled() &&
         section.data_handler()->get_node(section.offset(), section.size(), DataNodeKind::NODE_SECTION).has_value();
}

uint64_t node_size_of(const Segment& segment) {
  return segment.node_size() != 0 ? segment.node_size() : segment.physical_size();
}

}  // namespace

void Binary::renumber_section_indexes(uint32_t index, bool inserted) {
  for (const auto& section : sections_) {
    section->set_link(renumbered(section->link(), index, inserted));
    if (info_names_section(*section)) {
      section->set_information(renumbered(section->information(), index, inserted));
    }
  }
  for (symbols_t* list : {&dynamic_symbols_, &symtab_symbols_}) {
    for (const auto& symbol : *list) {
      symbol->set_shndx(static_cast<uint16_t>(renumbered(symbol->shndx(), index, inserted)));
    }
  }
  // A removed name table leaves 0: its index would name whatever section comes next.
  header_.set_section_name_table_idx(renumbered(header_.section_name_table_idx(), index, inserted));
}

Section* Binary::insert_section(std::unique_ptr<Section> section) {
  const uint64_t offset = section->offset();
  const auto behind = std::find_if(sections_.begin(), sections_.end(),
                                   [offset](const std::unique_ptr<Section>& s) { return s->offset() > offset; });
  Section* added = section.get();
  if (behind == sections_.end()) {
    sections_.push_back(std::move(section));
    return added;
  }
  const auto index = static_cast<uint32_t>(behind - sections_.begin());
  renumber_section_indexes(index, true);
  sections_.insert(sections_.begin() + index, std::move(section));
  return added;
}

void Binary::adopt_section_name_table(const Section& section) {
  if (!removed_name_table_ || section.type() != SectionType::STRTAB || section.name() != *removed_name_table_ ||
      header_.section_name_table_idx() != 0) {
    return;
  }
  const auto it = std::find_if(sections_.begin(), sections_.end(),
                               [&section](const std::unique_ptr<Section>& s) { return s.get() == &section; });
  if (it != sections_.end()) {
    header_.set_section_name_table_idx(static_cast<uint32_t>(it - sections_.begin()));
    removed_name_table_.reset();
  }
}

void Binary::move_section_table_for_insert(uint64_t offset, uint64_t size) {
  const uint64_t shoff = header_.section_headers_offset();
  if (shoff == 0 || size == 0) {
    return;
  }
  if (shoff >= offset) {
    header_.set_section_headers_offset(shoff + size);
    return;
  }
  // A table that straddles the insertion point would overlap the new bytes: it goes behind
  // them, where the builder writes it anyway.
  const uint64_t entry = header_.section_header_size() != 0 ? header_.section_header_size()
                                                            : (elf_class_ == ElfClass::ELF32 ? 40 : 64);
  if (shoff + entry * sections_.size() > offset) {
    header_.set_section_headers_offset(offset + size);
  }
}

void Binary::remove_section(const Section& section, bool clear) {
  auto it = std::find_if(sections_.begin(), sections_.end(),
                         [&section](const std::unique_ptr<Section>& s) { return s.get() == &section; });
  if (it == sections_.end()) {
    it = std::find_if(sections_.begin(), sections_.end(),
                      [&section](const std::unique_ptr<Section>& s) { return *s == section; });
  }
  if (it == sections_.end()) {
    log_warn("Can't find the section '{}'. It can't be removed!", section.name());
    return;
  }
  Section* removed = it->get();
  const auto index = static_cast<uint32_t>(it - sections_.begin());
  for (const auto& segment : segments_) {
    std::erase(segment->sections(), removed);
  }
  for (symbols_t* list : {&dynamic_symbols_, &symtab_symbols_}) {
    for (const auto& symbol : *list) {
      if (symbol->section() == removed) {
        symbol->set_section(nullptr);
      }
    }
  }
  for (const auto& relocation : relocations_) {
    if (relocation->section() == removed) {
      relocation->set_section(nullptr);
    }
    if (relocation->symbol_table() == removed) {
      relocation->set_symbol_table(nullptr);
    }
  }
  // Whether a table takes its place shows only later: the builder replaces it by a new one.
  if (index != 0 && index == header_.section_name_table_idx()) {
    removed_name_table_ = removed->name();
  }
  renumber_section_indexes(index, false);
  if (clear) {
    removed->clear(0);
  }
  if (has_node(*removed)) {
    removed->data_handler()->remove_node(removed->offset(), removed->size(), DataNodeKind::NODE_SECTION);
  }
  if (header_.numberof_sections() > 0) {
    header_.set_numberof_sections(header_.numberof_sections() - 1);
  }
  sections_.erase(sections_.begin() + index);
}

void Binary::remove_section_by_name(const std::string& name, bool clear) {
  if (const Section* section = get_section(name)) {
    remove_section(*section, clear);
  }
}

void Binary::remove_segment(const Segment& segment, bool clear) {
  const auto it = std::find_if(segments_.begin(), segments_.end(),
                               [&segment](const std::unique_ptr<Segment>& s) { return s.get() == &segment; });
  if (it == segments_.end()) {
    log_error("Can't find the provided segment");
    return;
  }
  Segment* removed = it->get();
  if (clear) {
    std::span<uint8_t> bytes = removed->content();
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  }
  if (removed->data_handler() != nullptr) {
    removed->data_handler()->remove_node(removed->file_offset(), node_size_of(*removed), DataNodeKind::NODE_SEGMENT);
  }
  if (phdr_reloc_offset_ != 0) {
    ++phdr_free_slots_;
  }
  if (header_.numberof_segments() > 0) {
    header_.set_numberof_segments(header_.numberof_segments() - 1);
  }
  for (const auto& section : sections_) {
    std::erase(section->segments(), removed);
  }
  segments_.erase(it);
}

}  // namespace morv
