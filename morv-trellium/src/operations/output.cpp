/*
 * Sends a step's line to descriptor 1 as a single buffer, and turns library bytes into valid UTF-8
 * for showing and comparing.
 */
#include "operations/output.hpp"

#include "cli/utf8.hpp"
#include "cli/write_all.hpp"

namespace morv::tool {

RunStatus print_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  const cli::WriteResult written = cli::write_all(1, line);
  if (!written.ok()) {
    return RunError::text("failed printing to stdout: " + written.message());
  }
  return std::nullopt;
}

std::string library_text(std::string_view bytes) { return cli::lossy_utf8(bytes); }

}  // namespace morv::tool
