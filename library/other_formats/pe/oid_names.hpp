#pragma once
// Names of object identifiers given as dotted decimal text ("2.5.4.3" is "COMMON_NAME").
#include <string>

namespace morv::pe {

// The table's name for the exact text, or the text itself when the table has no such key.
// The result is a copy, so it outlives the argument.
std::string oid_to_name(const std::string& oid);

}  // namespace morv::pe
