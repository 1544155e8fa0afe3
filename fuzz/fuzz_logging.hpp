#pragma once
// Shared by the fuzz targets: library messages are formatted as usual but go nowhere, a
// broken invariant aborts, which libFuzzer reports as a crash, and inputs become files.
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <spdlog/sinks/null_sink.h>

#include "core/logger.hpp"

namespace morv::fuzz {

inline void silence_library_log() {
  auto& sinks = morv::library_logger().backend().sinks();
  sinks.clear();
  sinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
  // Info lines are formatted too, so their arguments are exercised.
  morv::set_log_level(morv::LogLevel::LOG_INFO);
}

inline void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// One anonymous in-memory file, rewritten for every input it holds.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)) { require(fd_ >= 0, "memfd_create"); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { close(fd_); }

  // Makes the file hold exactly the bytes; returns a path that opens it.
  std::string hold(const uint8_t* data, size_t size) {
    require(ftruncate(fd_, 0) == 0, "ftruncate");
    size_t written = 0;
    while (written < size) {
      const ssize_t n = pwrite(fd_, data + written, size - written, static_cast<off_t>(written));
      require(n > 0, "pwrite");
      written += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd_);
  }

 private:
  int fd_;
};

}  // namespace morv::fuzz
