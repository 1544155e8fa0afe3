// The build of relocatable objects: the string tables, the symbol table and the relocation
// sections are sized again, the sections that grew move to the end of the file content, then
// the symbol table, the relocation sections, the section headers and the ELF header are written.
#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/object_file_layout.hpp"
#include "elf/data_handler.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"

namespace morv {

template <class ELF>
Status Builder::build_object_file() {
  ObjectFileLayout& layout = *object_file_layout();
  layout.set_first_defined_dynsym_index(sort_dynamic_symbols());
  if (Status sized = size_object_tables<ELF>(); !sized) {
    return sized;
  }
  if (Status sized = size_relocation_sections<ELF>(); !sized) {
    return sized;
  }
  if (Status moved = layout.relocate<ELF>(); !moved) {
    return moved;
  }
  if (binary_.get_symtab_section() != nullptr) {
    if (Status written = write_object_symtab<ELF>(); !written) {
      return written;
    }
  }
  if (Status written = write_object_relocations<ELF>(); !written) {
    return written;
  }
  if (!binary_.sections().empty()) {
    if (Status written = write_sections<ELF>(); !written) {
      return written;
    }
  }
  if (Status written = write_header<ELF>(); !written) {
    return written;
  }
  return finish_image();
}

// The section names, the symbol table and its string table: each that no longer fits (or all
// of them, when moves are forced) is recorded with the size it needs.
template <class ELF>
Status Builder::size_object_tables() {
  ObjectFileLayout& layout = *object_file_layout();
  const auto& sections = binary_.sections();
  const Section* symtab = binary_.get_symtab_section();
  if (symtab != nullptr) {
    layout.keep_symbol_names<ELF>(*symtab);
  }
  const auto record = [&](const Section& section, uint64_t size) {
    if (section.size() < size || config_.force_relocation) {
      layout.new_section_sizes[&section] = size;
    }
  };
  if (const uint32_t names = binary_.header().section_name_table_idx(); names != 0) {
    if (names >= sections.size()) {
      log_error("Section string table out of bound");
      return ErrorCode::INVALID_STRUCTURE;
    }
    record(*sections[names], layout.section_names_size());
  }
  if (symtab != nullptr) {
    record(*symtab, binary_.symtab_symbols().size() * sizeof(typename ELF::Sym));
  }
  if (layout.is_strtab_shared() || binary_.symtab_symbols().empty()) {
    return {};
  }
  if (symtab == nullptr) {
    log_error("Object file without a symtab section is not supported. Please consider submitting an issue.");
    return ErrorCode::UNSUPPORTED;
  }
  if (symtab->link() == 0 || symtab->link() >= sections.size()) {
    log_error("The .strtab index is corrupted");
    return {};
  }
  Section& strtab = *sections[symtab->link()];
  record(strtab, layout.strtab_size());
  layout.set_strtab_section(&strtab);
  return {};
}

namespace {

// Where each static symbol's record says its name stands, when the table holds every name
// there and gives each name one offset.
template <class ELF>
std::optional<Layout::offsets_t> symbol_name_offsets(const Binary& binary, const Section& symtab,
                                                    std::span<const uint8_t> table) {
  const auto& symbols = binary.symtab_symbols();
  const std::span<const uint8_t> records = symtab.content();
  if (records.size() != symbols.size() * sizeof(typename ELF::Sym) || table.empty() || table[0] != 0) {
    return std::nullopt;
  }
  Layout::offsets_t offsets;
  for (size_t i = 0; i < symbols.size(); ++i) {
    uint32_t st_name = 0;  // the first field of both record forms
    for (size_t b = 0; b < 4; ++b) {
      st_name = st_name << 8 | records[i * sizeof(typename ELF::Sym) + (binary.is_big_endian() ? b : 3 - b)];
    }
    const std::string& name = symbols[i]->name();
    const bool holds = st_name < table.size() && table.size() - st_name > name.size() &&
                       std::equal(name.begin(), name.end(), table.begin() + st_name) && table[st_name + name.size()] == 0;
    const auto [kept, added] = offsets.emplace(name, st_name);
    if (!holds || (!added && kept->second != st_name)) {
      return std::nullopt;
    }
  }
  return offsets;
}

}  // namespace

template <class ELF>
bool ObjectFileLayout::keep_symbol_names(const Section& symtab) {
  const auto& sections = binary_.sections();
  if (symtab.link() == 0 || symtab.link() >= sections.size()) {
    return false;
  }
  const std::span<const uint8_t> table = sections[symtab.link()]->content();
  std::optional<offsets_t> offsets = symbol_name_offsets<ELF>(binary_, symtab, table);
  if (!offsets) {
    return false;
  }
  if (!is_strtab_shared()) {
    raw_strtab_.assign(table.begin(), table.end());
    strtab_offsets_ = std::move(*offsets);
    return true;
  }
  // One table for both: every section must find its name at its sh_name too.
  for (const auto& section : sections) {
    const std::string& name = section->name();
    const uint32_t at = section->name_index();
    if (at >= table.size() || table.size() - at <= name.size() ||
        !std::equal(name.begin(), name.end(), table.begin() + at) || table[at + name.size()] != 0) {
      return false;
    }
    offsets->emplace(name, at);
  }
  raw_section_names_.assign(table.begin(), table.end());
  section_name_offsets_ = std::move(*offsets);
  section_names_kept_ = true;
  return true;
}

namespace {

uint64_t align_up(uint64_t value, uint64_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

// Where a moved section may start: its own alignment, and at least that of its records.
template <class ELF>
uint64_t move_alignment(const Section& section) {
  const bool records = section.type() == SectionType::SYMTAB || section.type() == SectionType::REL ||
                       section.type() == SectionType::RELA;
  return std::max<uint64_t>({section.alignment(), records ? sizeof(typename ELF::uint) : 1, 1});
}

}  // namespace

// Each grown section goes, in section order, behind the end of the file content at its
// alignment; its old bytes stay where they were. The section-header table moves along only
// when it lies behind that end, and keeps the alignment its readers expect.
template <class ELF>
Status ObjectFileLayout::relocate() {
  uint64_t end = 0;
  for (const auto& section : binary_.sections()) {
    if (section->type() != SectionType::NOBITS) {
      end = std::max(end, section->offset() + section->size());
    }
  }
  Header& header = binary_.header();
  const bool table_behind = header.section_headers_offset() >= end;
  for (const auto& section : binary_.sections()) {
    const auto found = new_section_sizes.find(section.get());
    if (found == new_section_sizes.end() || found->second == 0) {
      continue;
    }
    const uint64_t start = align_up(end, move_alignment<ELF>(*section));
    const uint64_t hole = start - end + found->second;
    if (Status inserted = binary_.data_handler()->make_hole(end, hole); !inserted) {
      log_error("Can't make room for the section '{}' ({} bytes)", section->name(), found->second);
      return ErrorCode::BUILD_FAILED;
    }
    section->set_offset(start);
    section->set_size(found->second);
    if (table_behind) {
      header.set_section_headers_offset(header.section_headers_offset() + hole);
    }
    end = start + found->second;
  }
  if (table_behind) {
    const uint64_t table = header.section_headers_offset();
    const uint64_t pad = align_up(table, sizeof(typename ELF::uint)) - table;
    if (pad != 0) {
      if (Status inserted = binary_.data_handler()->make_hole(table, pad); !inserted) {
        log_error("Can't align the section header table");
        return ErrorCode::BUILD_FAILED;
      }
      header.set_section_headers_offset(table + pad);
    }
  }
  if (strtab_section_ != nullptr && !is_strtab_shared()) {
    strtab_section_->set_content(raw_strtab_);
  }
  return {};
}

// The static symbols keep their order here: relocation and group sections name them by index.
template <class ELF>
Status Builder::write_object_symtab() {
  if (Status order = check_static_symbol_order(); !order) {
    return order;
  }
  return write_symtab<ELF>();
}

#define MORV_INSTANTIATE_OBJECT_FILE_BUILD(ELF)       \
  template Status Builder::build_object_file<ELF>();  \
  template Status Builder::size_object_tables<ELF>(); \
  template Status Builder::write_object_symtab<ELF>(); \
  template Status ObjectFileLayout::relocate<ELF>();  \
  template bool ObjectFileLayout::keep_symbol_names<ELF>(const Section&);
MORV_INSTANTIATE_OBJECT_FILE_BUILD(ELF32)
MORV_INSTANTIATE_OBJECT_FILE_BUILD(ELF64)
#undef MORV_INSTANTIATE_OBJECT_FILE_BUILD

}  // namespace morv
