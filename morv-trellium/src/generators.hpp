#pragma once
// The two generator requests: a completion script on standard output, the manual page to a file.
#include <string>

#include "cli/command.hpp"
#include "tool_error.hpp"

namespace morv::tool {

// "failed to write completion file" when standard output cannot take the script.
RunStatus write_completion(cli::CompletionShell shell);

// Renders the page in memory, then creates or truncates the file at `path` (raw bytes) and
// writes it; the system's error when that fails.
RunStatus write_man_page(const std::string& path);

// The page's roff text.
std::string man_page_text();

}  // namespace morv::tool
