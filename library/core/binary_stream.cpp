#include "core/binary_stream.hpp"

#include <algorithm>
#include <cstring>
#include <exception>

#include "core/bounds.hpp"

namespace morv {

BinaryStream::~BinaryStream() = default;

Status BinaryStream::peek_data(std::vector<uint8_t>& out, uint64_t offset, uint64_t size,
                               uint64_t va) const {
  if (size == 0) {
    return {};
  }
  if (!readable_range(offset, size, this->size())) {
    return ErrorCode::READ_FAILED;
  }
  try {
    out.resize(size);
  } catch (const std::exception&) {
    return ErrorCode::READ_FAILED;
  }
  if (!copy_at(out.data(), offset, size, va)) {
    return ErrorCode::READ_FAILED;
  }
  return {};
}

bool BinaryStream::readable_range(uint64_t offset, uint64_t size, uint64_t limit) {
  constexpr uint64_t top_bit = uint64_t{1} << 63;
  if ((offset & top_bit) != 0 || (size & top_bit) != 0 || !range_in_bounds(offset, size, limit)) {
    return false;
  }
  // Both halves are below 2^63 here, so the sum cannot wrap.
  return ((offset + size) & top_bit) == 0;
}

Status BinaryStream::read_data(std::vector<uint8_t>& out, uint64_t size) {
  if (!peek_data(out, position_, size)) {
    return ErrorCode::READ_FAILED;
  }
  position_ += size;
  return {};
}

Status BinaryStream::copy_at(void* destination, uint64_t offset, uint64_t size,
                             uint64_t va) const {
  Result<const uint8_t*> source = pointer_at(offset, size, va);
  if (!source || destination == nullptr || *source == nullptr) {
    return ErrorCode::READ_FAILED;
  }
  std::memcpy(destination, *source, size);
  return {};
}

Result<int64_t> BinaryStream::read_sleb128() {
  uint64_t value = 0;
  unsigned shift = 0;
  uint8_t byte = 0;
  do {
    if (!copy_at(&byte, position_, 1)) {
      return ErrorCode::READ_FAILED;
    }
    ++position_;
    // An over-long encoding is consumed to its end, but bits beyond the 64th
    // are dropped, and the shift stays bounded however many bytes follow.
    if (shift < 64) {
      value |= uint64_t{byte & 0x7fu} << shift;
      shift += 7;
    }
  } while ((byte & 0x80) != 0);
  if ((byte & 0x40) != 0 && shift < 64) {
    value |= ~uint64_t{0} << shift;
  }
  return static_cast<int64_t>(value);
}

Result<std::string> BinaryStream::cstring_from(uint64_t start, uint64_t max_length) const {
  const uint64_t n = size();
  if (start >= n || n - start < 2) {
    return std::string();
  }
  // The text ends at a NUL, after max_length - 1 bytes, or one byte before
  // the stream's end, whichever comes first.
  const uint64_t limit = max_length == 0 ? 0 : max_length - 1;
  const uint64_t window = std::min(limit, n - start - 1);
  // A text as long as the stream may not fit in memory a second time.
  try {
    Result<const uint8_t*> bytes = pointer_at(start, window);
    if (bytes && (*bytes != nullptr || window == 0)) {
      const void* nul = window == 0 ? nullptr : std::memchr(*bytes, 0, window);
      const uint64_t length = nul == nullptr ? window : static_cast<const uint8_t*>(nul) - *bytes;
      return std::string(reinterpret_cast<const char*>(*bytes), length);
    }
    // Streams without memory of their own are read byte by byte.
    std::string text;
    for (uint64_t i = 0; i < window; ++i) {
      char c = 0;
      if (!copy_at(&c, start + i, 1)) {
        return ErrorCode::READ_FAILED;
      }
      if (c == 0) {
        break;
      }
      text.push_back(c);
    }
    return text;
  } catch (const std::exception&) {
    return ErrorCode::READ_FAILED;
  }
}

Result<std::string> BinaryStream::peek_cstring(uint64_t max_length) const {
  return cstring_from(position_, max_length);
}

Result<std::string> BinaryStream::read_cstring(uint64_t max_length) {
  Result<std::string> text = cstring_from(position_, max_length);
  if (text) {
    position_ += text->size() + 1;
  }
  return text;
}

Result<std::string> BinaryStream::peek_cstring_at(uint64_t offset, uint64_t max_length) const {
  return cstring_from(offset, max_length);
}

Result<std::u16string> BinaryStream::u16string_from(uint64_t start) const {
  const uint64_t n = size();
  if (start >= n || n - start < 3) {
    return std::u16string();
  }
  std::u16string text;
  for (uint64_t i = start;;) {
    char16_t unit = 0;
    if (!copy_at(&unit, i, sizeof(unit))) {
      return ErrorCode::READ_FAILED;
    }
    if (swap_) {
      swap_endian(unit);
    }
    if (unit == 0) {
      break;
    }
    try {
      text.push_back(unit);
    } catch (const std::exception&) {
      return ErrorCode::READ_FAILED;
    }
    i += 2;
    if (i >= n) {
      // A text that runs to the end without a 0 unit loses its last unit.
      text.pop_back();
      break;
    }
  }
  return text;
}

Result<std::u16string> BinaryStream::peek_u16string() const { return u16string_from(position_); }

Result<std::u16string> BinaryStream::read_u16string() {
  Result<std::u16string> text = u16string_from(position_);
  if (text) {
    position_ += 2 * text->size() + 2;
  }
  return text;
}

uint64_t BinaryStream::align_to(uint64_t n) {
  if (n == 0 || position_ % n == 0) {
    return 0;
  }
  const uint64_t skip = n - position_ % n;
  if (skip > std::numeric_limits<uint64_t>::max() - position_) {
    return 0;
  }
  position_ += skip;
  return skip;
}

}  // namespace morv
