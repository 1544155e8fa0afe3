#pragma once
// The value rule of the text options: "@PATH" stands for the whole UTF-8 text of that file.
#include <string>

namespace morv::tool {

// A value that does not begin with '@' is itself; "@PATH" is the file's entire content,
// unchanged (a final line break stays). Fails with the cause when the file cannot be read or
// is not UTF-8.
bool parse_string_or_file(const std::string& raw, std::string& value, std::string& cause);

}  // namespace morv::tool
