#pragma once
// Bytes of a file, held either in a vector or in a private mapping of the file.
//
// A mapping costs no copy: reading maps the page cache, and writing in place gets
// private copy-on-write pages, so the file itself never changes. Only a change of
// length needs a vector; the mapping is copied into one then.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace morv {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::vector<uint8_t> bytes) : vector_(std::move(bytes)) {}
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // A private mapping of a non-empty regular file; UNSUPPORTED for anything else
  // (pipes, devices, /proc files whose size says nothing), which callers then read.
  static Result<ByteBuffer> map_file(const std::string& path);

  uint64_t size() const { return mapping_ != nullptr ? mapped_size_ : vector_.size(); }
  bool empty() const { return size() == 0; }
  bool is_mapped() const { return mapping_ != nullptr; }
  // True while the bytes are a mapping of the file at the path (the same inode, whatever
  // name reaches it): writing that file would change the mapped bytes under their reader.
  bool maps_file(const std::string& path) const;
  // The same, for a file already open.
  bool maps_file(int fd) const;
  // The mapped file, open for reading while the mapping lives; -1 for a vector.
  int file_descriptor() const { return mapping_ != nullptr ? mapped_fd_ : -1; }
  // The parts of a range that no write reached since the file was mapped, so the file itself
  // still holds the same bytes at the same offsets, as (offset, size) pairs in order. The
  // kernel's page map tells which pages became private copies; nothing when that cannot be
  // told, or for a vector.
  std::vector<std::pair<uint64_t, uint64_t>> unchanged_runs(uint64_t offset, uint64_t size) const;
  // Gives the pages of the range private copies of their bytes, so that writing the file
  // there no longer shows through the mapping. Nothing for a vector.
  void keep_private(uint64_t offset, uint64_t size);
  uint8_t* data() { return mapping_ != nullptr ? mapping_ : vector_.data(); }
  const uint8_t* data() const { return mapping_ != nullptr ? mapping_ : vector_.data(); }
  std::span<uint8_t> span() { return {data(), static_cast<size_t>(size())}; }
  std::span<const uint8_t> span() const { return {data(), static_cast<size_t>(size())}; }

  // Copies a mapping into the vector and drops the mapping; the bytes, including
  // those written in place, stay as they are. MALFORMED when the memory cannot be
  // had, with the mapping kept.
  Status to_vector();
  // The bytes as a vector, copied out of a mapping first (see to_vector). Pointers
  // into a mapping are invalid afterwards.
  std::vector<uint8_t>& vector();
  // The bytes handed over as a vector; the buffer is empty afterwards.
  std::vector<uint8_t> take_vector();

 private:
  void unmap();

  std::vector<uint8_t> vector_;
  uint8_t* mapping_ = nullptr;
  uint64_t mapped_size_ = 0;
  uint64_t mapped_device_ = 0;
  uint64_t mapped_inode_ = 0;
  int mapped_fd_ = -1;
};

}  // namespace morv
