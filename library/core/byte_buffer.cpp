#include "core/byte_buffer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "core/bounds.hpp"

namespace morv {

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : vector_(std::move(other.vector_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      mapped_device_(other.mapped_device_),
      mapped_inode_(other.mapped_inode_),
      mapped_fd_(std::exchange(other.mapped_fd_, -1)) {
  other.vector_.clear();
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    unmap();
    vector_ = std::move(other.vector_);
    other.vector_.clear();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    mapped_device_ = other.mapped_device_;
    mapped_inode_ = other.mapped_inode_;
    mapped_fd_ = std::exchange(other.mapped_fd_, -1);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { unmap(); }

void ByteBuffer::unmap() {
  if (mapping_ != nullptr) {
    munmap(mapping_, mapped_size_);
    mapping_ = nullptr;
    mapped_size_ = 0;
  }
  if (mapped_fd_ >= 0) {
    close(mapped_fd_);
    mapped_fd_ = -1;
  }
}

Result<ByteBuffer> ByteBuffer::map_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return ErrorCode::READ_FAILED;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<uint64_t>(info.st_size) > SIZE_MAX) {
    close(fd);
    return ErrorCode::UNSUPPORTED;
  }
  const auto size = static_cast<size_t>(info.st_size);
  // Writable but private: writes in place go to copy-on-write pages, never to the file.
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (mapping == MAP_FAILED) {
    close(fd);
    return ErrorCode::UNSUPPORTED;
  }
  ByteBuffer buffer;
  buffer.mapping_ = static_cast<uint8_t*>(mapping);
  buffer.mapped_size_ = size;
  buffer.mapped_device_ = info.st_dev;
  buffer.mapped_inode_ = info.st_ino;
  // Kept open so that a save can copy unchanged ranges from the file the mapping shows.
  buffer.mapped_fd_ = fd;
  return buffer;
}

bool ByteBuffer::maps_file(const std::string& path) const {
  struct stat info {};
  if (mapping_ == nullptr || stat(path.c_str(), &info) != 0) {
    return false;
  }
  return info.st_dev == mapped_device_ && info.st_ino == mapped_inode_;
}

bool ByteBuffer::maps_file(int fd) const {
  struct stat info {};
  if (mapping_ == nullptr || fstat(fd, &info) != 0) {
    return false;
  }
  return info.st_dev == mapped_device_ && info.st_ino == mapped_inode_;
}

namespace {

// One 64-bit page-map entry per page: bit 63 present, 62 swapped, 61 a page of the file (not
// an anonymous copy). A page never touched, or one whose file page is still mapped, holds the
// file's bytes; a private copy, present or swapped out, may not.
bool shows_file_page(uint64_t entry) {
  constexpr uint64_t SWAPPED = 1ULL << 62;
  constexpr uint64_t PRESENT = 1ULL << 63;
  constexpr uint64_t FILE_PAGE = 1ULL << 61;
  return (entry & SWAPPED) == 0 && ((entry & PRESENT) == 0 || (entry & FILE_PAGE) != 0);
}

}  // namespace

std::vector<std::pair<uint64_t, uint64_t>> ByteBuffer::unchanged_runs(uint64_t offset, uint64_t size) const {
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  if (mapping_ == nullptr || size == 0 || !range_in_bounds(offset, size, mapped_size_)) {
    return runs;
  }
  const int map = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (map < 0) {
    return runs;
  }
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t base = reinterpret_cast<uintptr_t>(mapping_);
  const uint64_t end = offset + size;
  std::array<uint64_t, 512> entries{};
  // Page by page from the one holding `offset`; each clean page adds its part of the range.
  for (uint64_t at = offset; at < end;) {
    const uint64_t first = (base + at) / page;
    const uint64_t last = (base + end - 1) / page;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(entries.size(), last - first + 1));
    const ssize_t got = pread(map, entries.data(), n * sizeof(uint64_t), static_cast<off_t>(first * sizeof(uint64_t)));
    if (got != static_cast<ssize_t>(n * sizeof(uint64_t))) {
      runs.clear();  // a map that cannot be read tells nothing
      break;
    }
    for (size_t i = 0; i < n && at < end; ++i) {
      const uint64_t next = std::min(end, (first + i + 1) * page - base);
      if (shows_file_page(entries[i])) {
        if (!runs.empty() && runs.back().first + runs.back().second == at) {
          runs.back().second += next - at;
        } else {
          runs.emplace_back(at, next - at);
        }
      }
      at = next;
    }
  }
  close(map);
  return runs;
}

void ByteBuffer::keep_private(uint64_t offset, uint64_t size) {
  if (mapping_ == nullptr || offset >= mapped_size_) {
    return;
  }
  const uint64_t end = offset + std::min(size, mapped_size_ - offset);
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // A write fault gives the page its private copy; the byte itself stays as it is.
  for (uint64_t at = offset; at < end; at = (at / page + 1) * page) {
    volatile uint8_t* byte = mapping_ + at;
    *byte = *byte;
  }
}

Status ByteBuffer::to_vector() {
  try {
    (void)vector();
  } catch (const std::bad_alloc&) {
    return ErrorCode::MALFORMED;
  }
  return {};
}

std::vector<uint8_t>& ByteBuffer::vector() {
  if (mapping_ != nullptr) {
    // The copy is made before the mapping goes, so a failed allocation loses nothing.
    std::vector<uint8_t> copy(mapping_, mapping_ + mapped_size_);
    unmap();
    vector_ = std::move(copy);
  }
  return vector_;
}

std::vector<uint8_t> ByteBuffer::take_vector() {
  std::vector<uint8_t> bytes = std::move(vector());
  vector_.clear();
  return bytes;
}

}  // namespace morv
