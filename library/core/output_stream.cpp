#include "core/output_stream.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <utility>

#include "core/huge_pages.hpp"

namespace morv {

bool OutputStream::grow_to(uint64_t size) {
  if (size <= data_.size()) {
    return true;
  }
  try {
    if (size > data_.capacity()) {
      reserve_large(data_, std::max<uint64_t>(size, uint64_t{data_.capacity()} * 2));
    }
    data_.resize(size);
  } catch (const std::exception&) {
    failed_ = true;
    return false;
  }
  return true;
}

OutputStream& OutputStream::write(const void* data, size_t length) {
  if (length == 0) {
    return *this;
  }
  if (length > UINT64_MAX - position_) {
    failed_ = true;
    return *this;
  }
  // Growing may move the vector; a source inside it is found again by offset.
  const auto* source = static_cast<const uint8_t*>(data);
  const std::less<const uint8_t*> before;
  const bool inside = !data_.empty() && !before(source, data_.data()) &&
                      before(source, data_.data() + data_.size());
  const size_t source_offset = inside ? static_cast<size_t>(source - data_.data()) : 0;
  if (!grow_to(position_ + length)) {
    return *this;
  }
  if (inside) {
    source = data_.data() + source_offset;
  }
  std::memmove(data_.data() + position_, source, length);
  position_ += length;
  return *this;
}

OutputStream& OutputStream::write_sleb128(int64_t value) {
  bool more = true;
  while (more) {
    uint8_t byte = value & 0x7f;
    value >>= 7;  // arithmetic: the sign is kept
    more = !((value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0));
    if (more) {
      byte |= 0x80;
    }
    write(&byte, 1);
  }
  return *this;
}

OutputStream& OutputStream::align_to(uint64_t n, uint8_t fill) {
  if (n == 0 || data_.size() % n == 0) {
    return *this;
  }
  // Padding goes behind the last byte, never over bytes already written; a
  // position at the end moves along with it.
  const uint64_t old_size = data_.size();
  const uint64_t padding = n - old_size % n;
  if (padding > UINT64_MAX - old_size || !grow_to(old_size + padding)) {
    failed_ = true;
    return *this;
  }
  std::memset(data_.data() + old_size, fill, padding);
  if (position_ == old_size) {
    position_ += padding;
  }
  return *this;
}

void OutputStream::reserve(size_t capacity) {
  try {
    reserve_large(data_, capacity);
  } catch (const std::exception&) {
    // Only a hint: the writes still grow the vector as they need.
  }
}

std::vector<uint8_t> OutputStream::take() {
  std::vector<uint8_t> data = std::move(data_);
  data_.clear();
  position_ = 0;
  return data;
}

}  // namespace morv
