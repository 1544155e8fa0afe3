#include "elf/to_string.hpp"

#include <sstream>

#include "elf/dynamic_entry.hpp"

namespace morv {

std::string dynamic_entry_to_string(const DynamicEntry& entry) {
  std::ostringstream os;
  entry.print(os);
  return os.str();
}

}  // namespace morv
