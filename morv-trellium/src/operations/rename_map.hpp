#pragma once
// The map file of --rename-dynamic-symbols: one pair a line, the old name, one space, the new
// name. Lines are numbered from 0.
#include <string>
#include <variant>
#include <vector>

#include "tool_error.hpp"

namespace morv::tool {

struct RenamePair {
  std::string old_name;
  std::string new_name;
};

// The pairs in file order, each old name once; or the error of the first line that is not a
// pair (named by the file's quoted path and the line number), or of the read.
std::variant<std::vector<RenamePair>, RunError> read_rename_map(const std::string& path);

// The same over text already read; `path` only names the file in messages.
std::variant<std::vector<RenamePair>, RunError> parse_rename_map(const std::string& path, std::string_view text);

}  // namespace morv::tool
