/*
 * Gives each kind of ELF part a string form by letting the part print itself into a local string
 * stream and returning the collected text. The layout stays in the print functions, so a change
 * there shows up here too.
 */
#include "elf/to_string.hpp"

#include <sstream>

#include "elf/dynamic_entry.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"

namespace morv {

std::string relocation_to_string(const Relocation& relocation) {
  std::ostringstream os;
  relocation.print(os);
  return os.str();
}

std::string dynamic_entry_to_string(const DynamicEntry& entry) {
  std::ostringstream os;
  entry.print(os);
  return os.str();
}

std::string section_to_string(const Section& section) {
  std::ostringstream os;
  Section::print(os, section);
  return os.str();
}

std::string segment_to_string(const Segment& segment) {
  std::ostringstream os;
  Segment::print(os, segment);
  return os.str();
}

std::string symbol_to_string(const Symbol& symbol) {
  std::ostringstream os;
  symbol.print(os);
  return os.str();
}

}  // namespace morv
