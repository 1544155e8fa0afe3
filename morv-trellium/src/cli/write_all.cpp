/*
 * Writes a whole buffer to a descriptor, continuing after partial writes, and reports failure as a
 * value with a printable message.
 */
#include "cli/write_all.hpp"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace morv::cli {

std::string os_error_message(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

std::string WriteResult::message() const {
  if (nothing_written_) {
    return "failed to write whole buffer";
  }
  return os_error_message(error_number_);
}

WriteResult write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0) {
      // An interrupted call transferred nothing, so the same range is tried again.
      if (errno == EINTR) {
        continue;
      }
      return WriteResult::os_error(errno);
    }
    // Without this exit, a write that keeps returning zero would loop forever.
    if (written == 0) {
      return WriteResult::nothing_written();
    }
    done += static_cast<size_t>(written);
  }
  return WriteResult::success();
}

}  // namespace morv::cli
