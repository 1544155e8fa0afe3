// Saving the image over a path. The path may be the very file the Binary was read from, so it
// is never truncated before the new bytes are known to fit: the new length is reserved first,
// then written, then the file is cut to it. The file keeps its inode (links, owner and mode);
// a file this save created is removed again when the save fails.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "core/logger.hpp"
#include "elf/builder/builder.hpp"

namespace morv {
namespace {

struct OpenedFile {
  int fd = -1;
  bool created = false;
};

OpenedFile open_for_writing(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);  // a file that may be written, not read
  }
  if (fd >= 0 || errno != ENOENT) {
    return {fd, false};
  }
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return {fd, fd >= 0};
}

int write_range(int fd, const uint8_t* data, uint64_t offset, uint64_t size) {
  uint64_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return n < 0 ? errno : ENOSPC;
    }
    done += static_cast<uint64_t>(n);
  }
  return 0;
}

// Writes the image over a file of `old_size` bytes, leaving alone every chunk that already
// holds the same bytes: a rewrite in place touches only what changed. 0 or the first errno.
int write_all(int fd, const std::vector<uint8_t>& image, uint64_t old_size) {
  constexpr uint64_t CHUNK = 1 << 20;
  std::vector<uint8_t> old(static_cast<size_t>(std::min<uint64_t>(CHUNK, old_size)));
  for (uint64_t at = 0; at < image.size(); at += CHUNK) {
    const uint64_t size = std::min<uint64_t>(CHUNK, image.size() - at);
    const uint8_t* data = image.data() + at;
    if (at + size <= old_size && ::pread(fd, old.data(), size, static_cast<off_t>(at)) == static_cast<ssize_t>(size) &&
        std::memcmp(old.data(), data, size) == 0) {
      continue;
    }
    if (const int error = write_range(fd, data, at, size); error != 0) {
      return error;
    }
  }
  return 0;
}

// Reserves the image's length in a regular file, writes it and cuts the file to it; a file
// system without preallocation gets the bytes written directly. 0 or an errno.
int save_to(int fd, const std::vector<uint8_t>& image) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return errno;
  }
  const bool regular = S_ISREG(st.st_mode);
  if (regular) {
    const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(image.size()));
    if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) {
      // A reservation that failed part way may have grown the file: give it its length back.
      (void)::ftruncate(fd, st.st_size);
      return reserved;
    }
  }
  const uint64_t old_size = regular ? static_cast<uint64_t>(st.st_size) : 0;
  if (const int error = write_all(fd, image, old_size); error != 0) {
    return error;
  }
  if (regular && ::ftruncate(fd, static_cast<off_t>(image.size())) != 0) {
    return errno;
  }
  return 0;
}

}  // namespace

Status Builder::write(const std::string& path) {
  const std::vector<uint8_t> image = output_.take();
  const OpenedFile file = open_for_writing(path);
  if (file.fd < 0) {
    log_error("Can't open {}!", path);
    return ErrorCode::BUILD_FAILED;
  }
  int error = save_to(file.fd, image);
  // Some file systems report a full disk only when the file is closed.
  if (::close(file.fd) != 0 && error == 0) {
    error = errno;
  }
  if (error == 0) {
    return {};
  }
  log_error("Can't write the image to {}: {}", path, std::strerror(error));
  if (file.created) {
    ::unlink(path.c_str());
  }
  return ErrorCode::BUILD_FAILED;
}

}  // namespace morv
