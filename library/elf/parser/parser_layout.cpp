// The phases of one parse in their fixed order, and the driver's own steps between them.
#include <algorithm>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

// Upper bound on the static symbols requested, whatever size the symbol table's header claims.
constexpr uint32_t MAX_STATIC_SYMBOLS = 1000000;

}  // namespace

// Runs the phases in an order that later ones depend on: sections before segments, which link to
// them, and the dynamic entries before the tables they point to. A failing phase is at most
// logged, so the parse goes on with what was read and the result is always success.
template <class ELF_T>
Status Parser::parse_layout() {
  if (!parse_header<ELF_T>()) {
    log_warn("ELF Header parsed with errors");
  }
  const Header& header = binary_->header();
  if (header.section_headers_offset() != 0) {
    parse_section_table<ELF_T>();
  } else {
    log_warn("The current binary doesn't have a section header");
  }
  if (header.program_headers_offset() != 0) {
    parse_program_headers<ELF_T>();
  } else if (header.file_type() != FileType::REL) {
    // Relocatable objects normally have no program headers, so their absence is reported for other
    // file types only.
    log_warn("Binary doesn't have a program header");
  }
  if (const Segment* dynamic = binary_->get_segment(SegmentType::DYNAMIC); dynamic != nullptr) {
    if (!parse_dynamic_segment<ELF_T>(*dynamic)) {
      log_warn("PT_DYNAMIC parsing failed with error");
    }
  }
  parse_dynamic_tables<ELF_T>();
  parse_static_symbols_phase<ELF_T>();
  parse_hash_tables_phase<ELF_T>();
  if (config_.with_notes) {
    parse_notes_phase();
  }
  if (config_.with_relocations) {
    parse_section_relocations_phase<ELF_T>();
  }
  if (config_.with_symbol_versions) {
    // Comes after the dynamic tables because it pairs two lists that are filled there.
    attach_symbol_versions();
  }
  if (config_.with_overlay) {
    parse_overlay();
  }
  return {};
}

template <class ELF_T>
void Parser::parse_static_symbols_phase() {
  const Section* symtab = binary_->get_section_by_type(SectionType::SYMTAB);
  if (symtab == nullptr) {
    return;
  }
  const auto& sections = binary_->sections();
  // The link is the index of the string table holding the symbol names. Index 0 is the reserved
  // null section, and the upper check keeps the access to `sections` below in range. Both are
  // tested before the configuration, so a bad link is reported even with static symbols switched
  // off.
  if (symtab->link() == 0 || symtab->link() >= sections.size()) {
    log_warn("section->link() is not valid !");
    return;
  }
  if (!config_.with_static_symbols) {
    return;
  }
  // Division drops a partial record at the end: with 24-byte records, 250 bytes give 10 symbols.
  const uint64_t records = symtab->size() / sizeof(typename ELF_T::Sym);
  const uint32_t count = std::min(static_cast<uint32_t>(records), MAX_STATIC_SYMBOLS);
  parse_symtab_symbols<ELF_T>(symtab->offset(), count, *sections[symtab->link()]);
}

// The two hash tables are independent: a file may have either, both or neither, and a bad address
// in one does not stop the other.
template <class ELF_T>
void Parser::parse_hash_tables_phase() {
  if (const DynamicEntry* hash = binary_->get_dynamic_entry(DynamicTag::HASH); hash != nullptr) {
    Result<uint64_t> offset = binary_->virtual_address_to_offset(hash->value());
    if (offset) {
      parse_sysv_hash_table(*offset);
    } else {
      log_warn("Can't convert DT_HASH.virtual_address into an offset (0x{:x})", hash->value());
    }
  }
  if (const DynamicEntry* hash = binary_->get_dynamic_entry(DynamicTag::GNU_HASH); hash != nullptr) {
    Result<uint64_t> offset = binary_->virtual_address_to_offset(hash->value());
    if (offset) {
      parse_gnu_hash_table<ELF_T>(*offset);
    } else {
      log_warn("Can't convert DT_GNU_HASH.virtual_address into an offset (0x{:x})", hash->value());
    }
  }
}

void Parser::attach_symbol_versions() {
  auto& symbols = binary_->dynamic_symbols();
  auto& versions = binary_->symbol_versions();
  // Symbols and versions are matched by index alone, so unequal counts leave no reliable pairing:
  // with 5 symbols and 4 versions nothing is attached.
  if (symbols.empty() || symbols.size() != versions.size()) {
    return;
  }
  for (size_t i = 0; i < symbols.size(); ++i) {
    // The symbol is given a raw pointer to an object held by the Binary's version list, so that
    // object must outlive its use through the symbol.
    symbols[i]->set_symbol_version(versions[i].get());
  }
}

template Status Parser::parse_layout<ELF32>();
template Status Parser::parse_layout<ELF64>();

}  // namespace morv
