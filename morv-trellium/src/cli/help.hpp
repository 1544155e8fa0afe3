#pragma once
// Help, usage and version texts made from a prepared command definition.
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"
#include "cli/styled_text.hpp"

namespace morv::cli {

// "Usage: BIN [OPTIONS] [filenames]..."
StyledText usage_line(const Command& command);

// The short help (-h) or the long help (--help); hidden arguments are left out.
StyledText render_help(const Command& command, bool long_form);

// "NAME VERSION\n"
std::string version_text(const Command& command);

// The lines of a help text, a final line break dropped.
std::vector<std::string_view> help_lines(std::string_view text);

}  // namespace morv::cli
