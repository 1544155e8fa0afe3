#include "elf/section_flag.hpp"

#include <algorithm>

namespace morv {

const char* section_flag_name(SectionFlag flag) {
  const auto rows = section_flag_names();
  const auto it = std::ranges::lower_bound(rows, flag, {}, &SectionFlagName::value);
  return it != rows.end() && it->value == flag ? it->name : "UNKNOWN";
}

}  // namespace morv
