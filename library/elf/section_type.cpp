#include "elf/section_type.hpp"

#include <algorithm>

namespace morv {

const char* section_type_name(SectionType type) {
  const auto rows = section_type_names();
  const auto it = std::ranges::lower_bound(rows, type, {}, &SectionTypeName::value);
  return it != rows.end() && it->value == type ? it->name : "UNKNOWN";
}

}  // namespace morv
