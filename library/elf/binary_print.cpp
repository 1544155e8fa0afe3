// The printed form of a whole Binary: one titled block per kind of part.
#include <fmt/format.h>

#include <ostream>
#include <string>
#include <string_view>

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/note.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "elf/sysv_hash.hpp"

namespace morv {
namespace {

// A title and its underline, a run of `rule` exactly as long as the title.
void print_title(std::ostream& os, std::string_view title, char rule) {
  os << title << '\n' << std::string(title.size(), rule) << '\n';
}

// A titled block: each item's own line, then an empty line; printed even without items.
template <class List, class PrintItem>
void print_block(std::ostream& os, std::string_view title, const List& items, PrintItem print_item) {
  print_title(os, title, '=');
  for (const auto& item : items) {
    print_item(os, *item);
    os << '\n';
  }
  os << '\n';
}

template <class PrintItem>
void print_relocations(std::ostream& os, std::string_view title, const Binary::relocations_t& relocations,
                       RelocationPurpose purpose, PrintItem print_item) {
  print_title(os, title, '=');
  for (const auto& relocation : relocations) {
    if (relocation->purpose() == purpose) {
      print_item(os, *relocation);
      os << '\n';
    }
  }
  os << '\n';
}

void print_notes(std::ostream& os, const Binary::notes_t& notes) {
  if (notes.empty()) {
    return;
  }
  print_title(os, "Notes", '=');
  size_t number = 0;
  for (const auto& note : notes) {
    print_title(os, fmt::format("Note #{}", number++), '-');
    note->print(os);
    os << '\n';
  }
  os << '\n';
}

// The tables have no printed form of their own; one line sums up their shape.
void print_hash_tables(std::ostream& os, const Binary& binary) {
  const GnuHash* gnu = binary.gnu_hash();
  if (gnu != nullptr && binary.get_dynamic_entry(DynamicTag::GNU_HASH) != nullptr) {
    print_title(os, "GNU Hash Table", '=');
    os << fmt::format("{} buckets, symbol index {}, shift2 {}, {} Bloom words of {} bits, {} hash values",
                      gnu->nb_buckets(), gnu->symbol_index(), gnu->shift2(), gnu->maskwords(), gnu->word_size(),
                      gnu->hash_values().size())
       << "\n\n";
  }
  const SysvHash* sysv = binary.sysv_hash();
  if (sysv != nullptr && binary.get_dynamic_entry(DynamicTag::HASH) != nullptr) {
    print_title(os, "SYSV Hash Table", '=');
    os << fmt::format("{} buckets, {} chains", sysv->nbucket(), sysv->nchain()) << "\n\n";
  }
}

}  // namespace

std::ostream& Binary::print(std::ostream& os) const {
  print_title(os, "Header", '=');
  header_.print(os);
  os << '\n';

  print_block(os, "Sections", sections_, [](std::ostream& o, const Section& s) { Section::print(o, s); });
  print_block(os, "Segments", segments_, [](std::ostream& o, const Segment& s) { Segment::print(o, s); });
  print_block(os, "Dynamic entries", dynamic_entries_, [](std::ostream& o, const DynamicEntry& e) { e.print(o); });
  auto print_symbol = [](std::ostream& o, const Symbol& s) { s.print(o); };
  print_block(os, "Dynamic symbols", dynamic_symbols_, print_symbol);
  print_block(os, "Symtab symbols", symtab_symbols_, print_symbol);
  print_block(os, "Symbol versions", symbol_versions_, [](std::ostream& o, const SymbolVersion& v) { v.print(o); });
  print_block(os, "Symbol versions definition", version_definitions_,
              [](std::ostream& o, const SymbolVersionDefinition& d) { d.print(o); });
  // Only the library and its version: the auxiliary requirements are not listed. The version
  // follows the stream's number formatting.
  print_block(os, "Symbol version requirement", version_requirements_,
              [](std::ostream& o, const SymbolVersionRequirement& r) { o << r.version() << ' ' << r.file_name(); });

  auto print_relocation = [](std::ostream& o, const Relocation& r) { r.print(o); };
  print_relocations(os, "Dynamic relocations", relocations_, RelocationPurpose::DYNAMIC, print_relocation);
  print_relocations(os, ".plt.got relocations", relocations_, RelocationPurpose::PLTGOT, print_relocation);

  print_notes(os, notes_);
  os << '\n';
  print_hash_tables(os, *this);
  return os;
}

}  // namespace morv
