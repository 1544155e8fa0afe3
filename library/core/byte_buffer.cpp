#include "core/byte_buffer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace morv {

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : vector_(std::move(other.vector_)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      mapped_device_(other.mapped_device_),
      mapped_inode_(other.mapped_inode_) {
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
  close(fd);
  if (mapping == MAP_FAILED) {
    return ErrorCode::UNSUPPORTED;
  }
  ByteBuffer buffer;
  buffer.mapping_ = static_cast<uint8_t*>(mapping);
  buffer.mapped_size_ = size;
  buffer.mapped_device_ = info.st_dev;
  buffer.mapped_inode_ = info.st_ino;
  return buffer;
}

bool ByteBuffer::maps_file(const std::string& path) const {
  struct stat info {};
  if (mapping_ == nullptr || stat(path.c_str(), &info) != 0) {
    return false;
  }
  return info.st_dev == mapped_device_ && info.st_ino == mapped_inode_;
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
