#pragma once
// One part's printed form as a string, for messages and for callers without a stream.
#include <string>

namespace morv {

class DynamicEntry;
class Relocation;
class Section;
class Segment;
class Symbol;

std::string relocation_to_string(const Relocation& relocation);
// The entry's own (virtual) print, so each kind shows its text, flags or array.
std::string dynamic_entry_to_string(const DynamicEntry& entry);
std::string section_to_string(const Section& section);
std::string segment_to_string(const Segment& segment);
std::string symbol_to_string(const Symbol& symbol);

}  // namespace morv
