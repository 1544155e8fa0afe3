#pragma once
// The ':'-separated path lists of DT_RPATH and DT_RUNPATH.
#include <string>
#include <vector>

namespace morv {

// Cuts at every ':': empty pieces between separators or before a leading one are members,
// a trailing separator adds none, an empty text gives no member.
std::vector<std::string> split_path_list(const std::string& list);

// Joins with ':', except that a text joined to an empty accumulator replaces it, so leading
// empty paths vanish while later ones keep their separators.
std::string join_path_list(const std::vector<std::string>& paths);

}  // namespace morv
