#pragma once
// One part's printed form as a string, for messages and for callers without a stream.
#include <string>

namespace morv {

class DynamicEntry;

// The entry's own (virtual) print, so each kind shows its text, flags or array.
std::string dynamic_entry_to_string(const DynamicEntry& entry);

}  // namespace morv
