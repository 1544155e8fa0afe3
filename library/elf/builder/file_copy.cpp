#include "elf/builder/file_copy.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace morv {
namespace {

constexpr uint64_t CHUNK = 1 << 20;

// Through memory, for outputs copy_file_range does not serve (devices, other file systems on
// old kernels).
int copy_through_memory(int out, int in, uint64_t position, uint64_t file_offset, uint64_t size) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(CHUNK, size)));
  for (uint64_t done = 0; done < size;) {
    const uint64_t n = std::min<uint64_t>(buffer.size(), size - done);
    // EIO: the input is shorter than when it was read.
    if (const int error = read_range(in, buffer.data(), file_offset + done, n); error != 0) {
      return error;
    }
    if (const int error = write_range(out, buffer.data(), position + done, n); error != 0) {
      return error;
    }
    done += n;
  }
  return 0;
}

}  // namespace

int copy_from_file(int out, int in, uint64_t position, uint64_t file_offset, uint64_t size) {
  auto from = static_cast<off_t>(file_offset);
  auto to = static_cast<off_t>(position);
  for (uint64_t left = size; left > 0;) {
    const ssize_t n = ::copy_file_range(in, &from, out, &to, left, 0);
    if (n > 0) {
      left -= static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n == 0) {
      return EIO;  // the input is shorter than when it was read
    }
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF) {
      return copy_through_memory(out, in, static_cast<uint64_t>(to), static_cast<uint64_t>(from), left);
    }
    return errno;
  }
  return 0;
}

}  // namespace morv
