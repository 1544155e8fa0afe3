// The static symbol table of executables, libraries and core files.
#include <algorithm>

#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "core/output_stream.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/layout.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

bool is_local(const std::unique_ptr<Symbol>& s) { return s->binding() == SymbolBinding::LOCAL; }

// Sections whose records name static symbols by index.
bool holds_symbol_indexes(const Section& section, uint32_t symtab_index) {
  switch (section.type()) {
    case SectionType::REL:
    case SectionType::RELA:
    case SectionType::GROUP:
    case SectionType::SYMTAB_SHNDX:
      // The link tells which symbol table the indexes count in: a relocation section linked to the
      // dynamic symbols is not affected by a reordering of the static ones.
      return section.link() == symtab_index;
    default:
      return false;
  }
}

// Value and size are narrowed to the class's word, so an ELF32 record keeps their low 32 bits. The
// name is passed in as an offset because the symbol holds only the string.
template <class ELF>
typename ELF::Sym encode_symbol(const Symbol& symbol, uint32_t name) {
  typename ELF::Sym record{};
  record.st_name = name;
  record.st_value = static_cast<typename ELF::uint>(symbol.value());
  record.st_size = static_cast<typename ELF::uint>(symbol.size());
  record.st_info = symbol.information();
  record.st_other = symbol.other();
  record.st_shndx = symbol.shndx();
  return record;
}

}  // namespace

// Relocation, group and extended-index sections of the file keep their indexes only while the
// symbols keep theirs; they are not rewritten here, so the order must stay.
Status Builder::check_static_symbol_order() {
  const auto& symbols = binary_.symtab_symbols();
  // With the locals already in front, write_symtab moves nothing and every stored index stays
  // valid, so the sections need no look.
  if (std::is_partitioned(symbols.begin(), symbols.end(), is_local)) {
    return {};
  }
  const auto& sections = binary_.sections();
  // The position in the section list is the number that sh_link holds, hence a counted loop here
  // and a plain one inside.
  for (uint32_t i = 0; i < sections.size(); ++i) {
    if (sections[i]->type() != SectionType::SYMTAB) {
      continue;
    }
    for (const auto& section : sections) {
      if (holds_symbol_indexes(*section, i)) {
        log_error("Putting the local symbols first would shift the symbol indexes of '{}'",
                  section->name());
        return ErrorCode::BUILD_FAILED;
      }
    }
  }
  return {};
}

template <class ELF>
Status Builder::write_symtab() {
  Section* section = binary_.get_symtab_section();
  if (section == nullptr) {
    log_error("Can't find the .symtab section");
    return ErrorCode::INVALID_STRUCTURE;
  }
  auto& symbols = binary_.symtab_symbols();
  // ELF wants the local symbols before all others. The stable partition keeps the order within
  // each group: global a, local b, global c, local d becomes b, d, a, c.
  if (!std::is_partitioned(symbols.begin(), symbols.end(), is_local)) {
    std::stable_partition(symbols.begin(), symbols.end(), is_local);
  }
  // For a symbol table sh_info is the index of the first symbol that is not local. After the
  // partition that equals the number of locals: locals at 0 to 2 give 3.
  const auto locals = static_cast<uint32_t>(std::count_if(symbols.begin(), symbols.end(), is_local));
  if (section->information() != locals) {
    log_info("information of .symtab section changes from {:d} to {:d}", section->information(), locals);
    section->set_information(locals);
  }
  // Index 0 is the reserved null section, so it counts as no string table, just like an index past
  // the end.
  if (section->link() == 0 || section->link() >= binary_.sections().size()) {
    log_error("Unable to find a string section associated with the symbol section (sh_link)");
    return ErrorCode::INVALID_STRUCTURE;
  }
  // The offsets must come from the table the names were stored in: a shared string table has its
  // offsets in the section-name map.
  const auto& names = layout_->is_strtab_shared() ? layout_->section_name_offsets() : layout_->strtab_offsets();
  OutputStream records;
  records.set_swap(output_.should_swap());
  records.reserve(symbols.size() * sizeof(typename ELF::Sym));
  for (const auto& symbol : symbols) {
    uint32_t name = 0;
    if (auto found = names.find(symbol->name()); found != names.end()) {
      name = found->second;
    } else {
      log_error("Can't find string offset for symtab symbol name '{}'", symbol->name());
    }
    records.write_value(encode_symbol<ELF>(*symbol, name));
  }
  section->set_content(records.take());
  return {};
}

// The template's body is visible only in this source file, so both classes are instantiated here
// for callers elsewhere to link to.
template Status Builder::write_symtab<ELF32>();
template Status Builder::write_symtab<ELF64>();

}  // namespace morv
