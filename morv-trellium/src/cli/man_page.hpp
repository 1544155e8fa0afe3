#pragma once
// A section-1 manual page in roff, made from a prepared command definition.
#include <string>

#include "cli/command.hpp"

namespace morv::cli {

struct ManPageRecord {
  std::string title;
  std::string section;
  std::string date;
  std::string source;
  std::string manual;
};

// Appends the page to `out`: NAME, SYNOPSIS, DESCRIPTION, OPTIONS (every visible argument,
// with its long help) and VERSION. Returns false when the definition cannot be rendered.
bool render_man_page(const Command& command, const ManPageRecord& record, std::string& out);

// Text escaped for roff: backslashes, hyphens, and a control character at a line start.
std::string roff_escape(std::string_view text);

}  // namespace morv::cli
