/*
 * Loops over pwrite and pread until the whole range is transferred, resuming after interrupted or
 * partial calls and leaving the descriptor's file position alone.
 */
#include "core/file_ranges.hpp"

#include <unistd.h>

#include <cerrno>

namespace morv {

int write_range(int fd, const uint8_t* data, uint64_t offset, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // A return of 0 sets no errno, so a fixed code is given instead of a stale one.
      return n < 0 ? errno : ENOSPC;
    }
    done += static_cast<uint64_t>(n);
  }
  return 0;
}

int read_range(int fd, uint8_t* data, uint64_t offset, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n < 0 ? errno : EIO;
    }
    done += static_cast<uint64_t>(n);
  }
  return 0;
}

}  // namespace morv
