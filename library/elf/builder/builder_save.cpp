// Saving the image over a path. The path may be the very file the Binary was read from, so it
// is never truncated before the new bytes are known to fit: the new length is reserved first,
// then written, then the file is cut to it. The file keeps its inode (links, owner and mode).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/logger.hpp"
#include "elf/builder/builder.hpp"

namespace morv {
namespace {

bool write_all(int fd, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// File systems without preallocation get the bytes written directly.
int reserve(int fd, size_t size) {
  const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
  return error == EOPNOTSUPP || error == EINVAL ? 0 : error;
}

}  // namespace

Status Builder::write(const std::string& path) {
  const std::vector<uint8_t> image = output_.take();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    log_error("Can't open {}!", path);
    return ErrorCode::BUILD_FAILED;
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    if (const int error = reserve(fd, image.size()); error != 0) {
      log_error("Can't reserve {} bytes for {}: {}", image.size(), path, std::strerror(error));
      ::close(fd);
      return ErrorCode::BUILD_FAILED;
    }
  }
  bool ok = write_all(fd, image.data(), image.size());
  const int write_error = errno;
  if (ok && regular) {
    ok = ::ftruncate(fd, static_cast<off_t>(image.size())) == 0;
  }
  // A full disk may only show at close on some file systems.
  const bool closed = ::close(fd) == 0;
  if (!ok || !closed) {
    log_error("Can't write the image to {}: {}", path, std::strerror(ok ? errno : write_error));
    return ErrorCode::BUILD_FAILED;
  }
  return {};
}

}  // namespace morv
