// The two string tables every build writes anew: the section names and the static symbol names.
#include "elf/builder/layout.hpp"

#include <algorithm>
#include <optional>
#include <span>

#include "elf/binary.hpp"
#include "elf/builder/string_table_optimizer.hpp"
#include "elf/builder/builder.hpp"
#include "elf/file_type.hpp"
#include "elf/note.hpp"
#include "elf/note_type.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"

namespace morv {

bool Layout::is_strtab_shared() const {
  const Section* symtab = binary_.get_section_by_type(SectionType::SYMTAB);
  if (symtab == nullptr) {
    return false;
  }
  const uint64_t count = binary_.sections().size();
  const uint32_t link = symtab->link();
  const uint32_t shstrndx = binary_.header().section_name_table_idx();
  return link == shstrndx && link != 0 && link < count;
}

namespace {

// The string at an offset of a table, when a NUL ends it inside the table.
bool holds_at(std::span<const uint8_t> table, uint64_t offset, const std::string& name) {
  if (offset >= table.size() || table.size() - offset <= name.size()) {
    return false;
  }
  return std::equal(name.begin(), name.end(), table.begin() + static_cast<ptrdiff_t>(offset)) &&
         table[offset + name.size()] == 0;
}

// An offset of a table at which the name stands whole or as the end of a longer string.
std::optional<uint32_t> find_in(std::span<const uint8_t> table, const std::string& name) {
  const std::string needle = name + '\0';
  const auto it = std::search(table.begin(), table.end(), needle.begin(), needle.end());
  if (it == table.end()) {
    return std::nullopt;
  }
  return static_cast<uint32_t>(it - table.begin());
}

}  // namespace

// A section-name table that still holds every name at the offset its section reads keeps its
// bytes: a rewrite that changes no name then leaves the table and every sh_name as they were.
bool Layout::keep_section_names(const std::vector<std::string>& extra_names) {
  const uint32_t index = binary_.header().section_name_table_idx();
  if (index == 0 || index >= binary_.sections().size() || is_strtab_shared()) {
    return false;
  }
  const std::span<const uint8_t> table = binary_.sections()[index]->content();
  if (table.empty() || table[0] != 0) {
    return false;
  }
  offsets_t offsets;
  offsets[std::string()] = 0;
  for (const auto& section : binary_.sections()) {
    if (!holds_at(table, section->name_index(), section->name())) {
      return false;
    }
    offsets.emplace(section->name(), section->name_index());
  }
  for (const std::string& name : extra_names) {
    const std::optional<uint32_t> found = find_in(table, name);
    if (!found) {
      return false;
    }
    offsets.emplace(name, *found);
  }
  raw_section_names_.assign(table.begin(), table.end());
  section_name_offsets_ = std::move(offsets);
  section_names_kept_ = true;
  return true;
}

uint64_t Layout::section_names_size() {
  if (!raw_section_names_.empty()) {
    return raw_section_names_.size();
  }
  std::vector<std::string> extra_names;
  const bool has_static_symbols = !binary_.symtab_symbols().empty();
  if (has_static_symbols) {
    // Names the placement step may give new sections.
    extra_names.emplace_back(".symtab");
    extra_names.emplace_back(".strtab");
  }
  // Notes written again without a section of their own get one, and so does a PT_INTERP (see
  // the placement step).
  std::vector<std::string> new_names;
  const BuilderConfig& config = builder_.config();
  const bool notes_rebuilt =
      binary_.header().file_type() == FileType::CORE ? config.rebuild_core_notes : config.rebuild_notes;
  for (const auto& note : binary_.notes()) {
    std::string name = note->section_name();
    if (name.empty() && notes_rebuilt) {
      if (Result<std::string> usual = note_section_name(note->type())) {
        name = std::move(usual).value();
      }
    }
    if (!name.empty() && binary_.get_section(name) == nullptr) {
      new_names.push_back(std::move(name));
    }
  }
  const Segment* interpreter = binary_.get_segment(SegmentType::INTERP);
  if (binary_.get_section(".interp") == nullptr &&
      (interpreter != nullptr ? interpreter->sections().empty() : !binary_.interpreter().empty())) {
    new_names.emplace_back(".interp");
  }
  for (const std::string& name : placement_names_) {
    if (binary_.get_section(name) == nullptr) {
      new_names.push_back(name);
    }
  }
  extra_names.insert(extra_names.end(), new_names.begin(), new_names.end());
  if (keep_section_names(extra_names)) {
    return raw_section_names_.size();
  }
  std::vector<std::string> names;
  names.reserve(binary_.sections().size() + 2);
  for (const auto& section : binary_.sections()) {
    names.push_back(section->name());
  }
  if (has_static_symbols && binary_.get_section_by_type(SectionType::SYMTAB) == nullptr) {
    // The placement step creates these two sections.
    names.emplace_back(".symtab");
    names.emplace_back(".strtab");
  }
  names.insert(names.end(), new_names.begin(), new_names.end());
  uint32_t offset = 1;
  append_string_table(raw_section_names_, optimize_string_table(names, offset, &section_name_offsets_));
  if (has_static_symbols && is_strtab_shared()) {
    // The symbol names follow the section names and merge only among themselves.
    offset = static_cast<uint32_t>(raw_section_names_.size());
    append_string_table(raw_section_names_,
                        optimize_string_table(binary_.symtab_symbols(), offset, &section_name_offsets_));
  }
  return raw_section_names_.size();
}

uint64_t Layout::strtab_size() {
  if (!raw_strtab_.empty()) {
    return raw_strtab_.size();
  }
  if (is_strtab_shared() || binary_.symtab_symbols().empty()) {
    return 0;
  }
  uint32_t offset = 1;
  append_string_table(raw_strtab_, optimize_string_table(binary_.symtab_symbols(), offset, &strtab_offsets_));
  return raw_strtab_.size();
}

}  // namespace morv
