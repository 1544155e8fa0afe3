/*
 * Turns the command definition into its two generated texts, a shell completion script and the
 * manual page. Both paths take a fresh command from build_command, set its bin_name and then call
 * prepare before a renderer sees it. The script goes straight to descriptor 1, while the page is
 * built whole as a string and then written to a file.
 */
#include "generators.hpp"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "cli/completion.hpp"
#include "cli/man_page.hpp"
#include "cli/write_all.hpp"
#include "command_definition.hpp"

namespace morv::tool {

RunStatus write_completion(cli::CompletionShell shell) {
  cli::Command command = build_command();
  // The script completes the command by its own name, whatever file the tool was started as.
  command.bin_name = command.name;
  command.prepare();
  if (!cli::write_all(1, cli::generate_completion(command, shell)).ok()) {
    return RunError::text("failed to write completion file");
  }
  return std::nullopt;
}

std::string man_page_text() {
  cli::Command command = build_command();
  command.bin_name = command.name;
  command.prepare();
  const cli::ManPageRecord record{command.name, "1", "", command.name + " " + command.version, ""};
  std::string page;
  cli::render_man_page(command, record, page);
  return page;
}

RunStatus write_man_page(const std::string& path) {
  // Rendered before the open, so an existing file is truncated only once its new text is ready.
  const std::string page = man_page_text();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    return OsError{errno};
  }
  const cli::WriteResult written = cli::write_all(fd, page);
  const int closed = ::close(fd);
  // Saved at once, since later calls may overwrite errno; it counts only when close failed.
  const int close_error = errno;
  // A failed write is reported ahead of a failed close; without a system error number, its message
  // is used.
  if (!written.ok()) {
    if (written.error_number() != 0) {
      return OsError{written.error_number()};
    }
    return RunError::text(written.message());
  }
  if (closed != 0) {
    return OsError{close_error};
  }
  return std::nullopt;
}

}  // namespace morv::tool
