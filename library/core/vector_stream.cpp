#include <algorithm>
#include <utility>

#include "core/binary_stream.hpp"
#include "core/bounds.hpp"

namespace morv {
namespace {

// An empty vector may have no storage at all; adding 0 to its null pointer
// is avoided rather than relied upon.
const uint8_t* advance(const uint8_t* base, uint64_t offset) {
  return offset == 0 ? base : base + offset;
}

}  // namespace

VectorStream::VectorStream(std::vector<uint8_t> data)
    : BinaryStream(StreamKind::STREAM_VECTOR), data_(std::move(data)) {}

VectorStream::VectorStream(ByteBuffer data)
    : BinaryStream(StreamKind::STREAM_VECTOR), data_(std::move(data)) {}

Result<std::unique_ptr<VectorStream>> VectorStream::from_file(const std::string& path) {
  // Mapping spares both the copy and the fresh memory a read into a vector needs.
  Result<ByteBuffer> mapped = ByteBuffer::map_file(path);
  if (mapped) {
    return std::make_unique<VectorStream>(std::move(mapped).value());
  }
  Result<std::unique_ptr<FileStream>> file = FileStream::open(path);
  if (!file) {
    return file.error();
  }
  Result<std::vector<uint8_t>> bytes = (*file)->read_all();
  if (!bytes) {
    return bytes.error();
  }
  return std::make_unique<VectorStream>(std::move(bytes).value());
}

const uint8_t* VectorStream::current_ptr() const {
  return advance(data_.data(), std::min<uint64_t>(position(), data_.size()));
}

const uint8_t* VectorStream::end_ptr() const { return advance(data_.data(), data_.size()); }

Result<const uint8_t*> VectorStream::pointer_at(uint64_t offset, uint64_t size, uint64_t) const {
  if (!range_in_bounds(offset, size, data_.size())) {
    return ErrorCode::READ_FAILED;
  }
  return advance(data_.data(), offset);
}

std::vector<uint8_t> VectorStream::take_content() { return data_.take_vector(); }

ByteBuffer VectorStream::take_buffer() { return std::exchange(data_, ByteBuffer()); }

}  // namespace morv
