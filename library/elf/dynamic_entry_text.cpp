/*
 * Gives the text-carrying entries one common print format.
 */
#include "elf/dynamic_entry_text.hpp"

#include <fmt/format.h>

namespace morv {

std::ostream& print_text_entry(std::ostream& os, const DynamicEntry& entry, const std::string& text) {
  // The qualified call bypasses virtual dispatch; a plain print() would re-enter the override that
  // called this function and recurse without end.
  entry.DynamicEntry::print(os);
  os << fmt::format("{:<10}", text);
  return os;
}

}  // namespace morv
