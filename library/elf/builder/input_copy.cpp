#include "elf/builder/input_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "elf/builder/file_copy.hpp"

namespace morv {
namespace {

constexpr uint64_t PIECE = uint64_t{16} << 20;

std::string directory_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

InputCopy::~InputCopy() { discard(); }

void InputCopy::discard() {
  stop_ = true;
  if (copier_.joinable()) {
    copier_.join();
  }
  if (file_ >= 0) {
    ::close(file_);
    file_ = -1;
  }
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
}

void InputCopy::start(const std::string& path, int input, uint64_t size) {
  discard();
  struct stat st {};
  if (input < 0 || size == 0 || path.empty() || ::lstat(path.c_str(), &st) == 0 || errno != ENOENT) {
    return;
  }
  file_ = ::open(directory_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  input_ = ::fcntl(input, F_DUPFD_CLOEXEC, 0);
  if (file_ < 0 || input_ < 0) {
    discard();
    return;
  }
  size_ = size;
  error_ = 0;
  stop_ = false;
  try {
    copier_ = std::thread([this] {
      error_ = ::posix_fallocate(file_, 0, static_cast<off_t>(size_));
      if (error_ == EOPNOTSUPP || error_ == EINVAL) {
        error_ = 0;  // no reservation on this file system: the writes find out
      }
      // In pieces, so that a build that fails does not wait for the whole copy.
      for (uint64_t at = 0; error_ == 0 && at < size_; at += PIECE) {
        if (stop_) {
          error_ = ECANCELED;
          break;
        }
        error_ = copy_from_file(file_, input_, at, at, std::min(PIECE, size_ - at));
      }
    });
  } catch (const std::system_error&) {
    discard();
  }
}

int InputCopy::finish() {
  if (!copier_.joinable()) {
    return -1;
  }
  copier_.join();
  if (error_ != 0) {
    discard();
    return -1;
  }
  return file_;
}

bool InputCopy::link(const std::string& path) {
  if (file_ < 0) {
    return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(file_);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    return false;
  }
  // Some file systems report a full disk only when the file is closed: the name goes again.
  const int file = file_;
  file_ = -1;
  if (::close(file) != 0) {
    ::unlink(path.c_str());
    return false;
  }
  discard();
  return true;
}

}  // namespace morv
