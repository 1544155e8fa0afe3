#pragma once
// Which dynamic entries stand for a string of the dynamic string table.
#include <string>

namespace morv {

class DynamicEntry;

// The string an entry names (a library, a soname, a path list, an audit library, a filter, a
// configuration file), or null for other entries.
const std::string* dynamic_entry_string(const DynamicEntry& entry);

}  // namespace morv
