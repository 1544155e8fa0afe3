#pragma once
// The layout of a relocatable object: the sections that grow and the relocation sections that
// patch them.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "elf/builder/layout.hpp"

namespace morv {

class Relocation;
class Section;

class ObjectFileLayout : public Layout {
 public:
  using Layout::Layout;

  // Moves every section that grew behind the end of the file content.
  template <class ELF>
  Status relocate();

  // Keeps the bytes of the string table of the symbol table (its own .strtab, or the
  // section-name table it shares) when it still holds every static symbol's name at the offset
  // its record reads, one offset per name, and, when shared, every section's name at its sh_name:
  // a rewrite that renames nothing then gives back the same tables. False, with nothing
  // changed, otherwise.
  template <class ELF>
  bool keep_symbol_names(const Section& symtab);

  // Section -> the byte size it must have in the new image (it grew, or moves are forced).
  std::unordered_map<const Section*, uint64_t> new_section_sizes;
  // SHT_REL or SHT_RELA section -> the relocations written into it, in the order they were read.
  // Two relocation sections may patch one target, so the map is keyed by the relocation section.
  std::unordered_map<const Section*, std::vector<Relocation*>> relocations_by_section;
  // SHT_REL or SHT_RELA section -> the bytes its records need.
  std::unordered_map<const Section*, uint64_t> relocation_section_sizes;
};

}  // namespace morv
