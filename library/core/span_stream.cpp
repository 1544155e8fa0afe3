/*
 * Reads in place from memory the stream neither copies nor frees, so that memory must outlive the
 * stream and the pointers it hands out.
 */
#include <algorithm>

#include "core/binary_stream.hpp"
#include "core/bounds.hpp"

namespace morv {
namespace {

const uint8_t* advance(const uint8_t* base, uint64_t offset) {
  return offset == 0 ? base : base + offset;
}

}  // namespace

// A null pointer carries no bytes, whatever count comes with it.
SpanStream::SpanStream(const uint8_t* data, size_t size)
    : BinaryStream(StreamKind::STREAM_SPAN), data_(data), size_(data == nullptr ? 0 : size) {}

const uint8_t* SpanStream::current_ptr() const {
  // A position past the end is clamped: position 12 in 8 bytes gives data_ + 8, the same as
  // end_ptr.
  return advance(data_, std::min<uint64_t>(position(), size_));
}

const uint8_t* SpanStream::end_ptr() const { return advance(data_, size_); }

Result<const uint8_t*> SpanStream::pointer_at(uint64_t offset, uint64_t size, uint64_t) const {
  if (!range_in_bounds(offset, size, size_)) {
    return ErrorCode::READ_FAILED;
  }
  return advance(data_, offset);
}

}  // namespace morv
