#pragma once
// What the steps write: lines on standard output, texts of the library as the tool shows them.
#include <string>
#include <string_view>

#include "tool_error.hpp"

namespace morv::tool {

// The text and a line end on standard output, in one write; a line that cannot be written is
// an error of the file.
RunStatus print_line(std::string_view text);

// A text from the library read as UTF-8, each ill-formed sequence replaced by U+FFFD; every
// step prints and compares library texts in this form.
std::string library_text(std::string_view bytes);

}  // namespace morv::tool
