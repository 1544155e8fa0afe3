/*
 * Resolves an option value that may be given directly or as a file reference. The file is read
 * completely before its text is checked, so a character split between two reads is not mistaken
 * for bad UTF-8.
 */
#include "string_or_file.hpp"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "cli/utf8.hpp"
#include "cli/write_all.hpp"

namespace morv::tool {
namespace {

// Reads the whole file in 8 KiB pieces; returns 0 or the error number.
int read_whole_file(const std::string& path, std::string& content) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  std::array<char, 8192> buffer{};
  int error = 0;
  while (true) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is repeated; it is no error.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      // Saved at once, because close() below may change errno.
      error = errno;
      break;
    }
    if (got == 0) {
      break;
    }
    content.append(buffer.data(), static_cast<size_t>(got));
  }
  ::close(fd);
  return error;
}

}  // namespace

bool parse_string_or_file(const std::string& raw, std::string& value, std::string& cause) {
  // The empty test also guards front(), which needs a character.
  if (raw.empty() || raw.front() != '@') {
    value = raw;
    return true;
  }
  std::string content;
  if (const int error = read_whole_file(raw.substr(1), content); error != 0) {
    cause = cli::os_error_message(error);
    return false;
  }
  if (!cli::is_valid_utf8(content)) {
    cause = "stream did not contain valid UTF-8";
    return false;
  }
  value = std::move(content);
  return true;
}

}  // namespace morv::tool
