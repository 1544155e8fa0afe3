#include "elf/segment_type.hpp"

#include <algorithm>

namespace morv {

const char* segment_type_name(SegmentType type) {
  const auto rows = segment_type_names();
  const auto it = std::ranges::lower_bound(rows, type, {}, &SegmentTypeName::value);
  return it != rows.end() && it->value == type ? it->name : "UNKNOWN";
}

}  // namespace morv
