#pragma once
// The layout of a relocatable object: the sections that grow and the relocation sections that
// patch them.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "elf/builder/layout.hpp"

namespace morv {

class Relocation;
class Section;

class ObjectFileLayout : public Layout {
 public:
  using Layout::Layout;

  std::unordered_map<const Section*, uint64_t> new_section_sizes;
  std::unordered_map<const Section*, std::vector<Relocation*>> relocations_by_section;
  std::unordered_map<const Section*, Section*> relocation_section_of;
  std::unordered_map<const Section*, uint64_t> relocation_section_sizes;
};

}  // namespace morv
