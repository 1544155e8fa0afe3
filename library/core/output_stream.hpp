#pragma once
// The builder's growable output: a byte vector with a write position that
// may be set anywhere; writes beyond the end grow the vector with zeros.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/endian.hpp"

namespace morv {

class OutputStream {
 public:
  OutputStream() = default;

  // Writes `length` bytes at the position; the source may lie in this
  // stream's own bytes.
  OutputStream& write(const void* data, size_t length);

  // A scalar or an ELF record, byte-reversed first when the swap flag is set.
  template <SwappableValue T>
  OutputStream& write_value(const T& value) {
    T copy = value;
    if (swap_) {
      swap_value(copy);
    }
    return write(&copy, sizeof(copy));
  }

  OutputStream& write_sleb128(int64_t value);

  // Appends `fill` until the size is a multiple of n.
  OutputStream& align_to(uint64_t n, uint8_t fill = 0);

  OutputStream& seek(uint64_t position) {
    position_ = position;
    return *this;
  }
  uint64_t position() const { return position_; }
  uint64_t size() const { return data_.size(); }
  void reserve(size_t capacity);

  bool should_swap() const { return swap_; }
  void set_swap(bool swap) { swap_ = swap; }

  // True once a write could not grow the vector (memory exhausted, or a
  // position no vector can reach); such a write changes nothing.
  bool failed() const { return failed_; }

  const std::vector<uint8_t>& raw() const { return data_; }
  std::vector<uint8_t>& raw() { return data_; }
  // Moves the bytes out; the stream is empty with position 0 afterwards.
  std::vector<uint8_t> take();

 private:
  bool grow_to(uint64_t size);

  uint64_t position_ = 0;
  std::vector<uint8_t> data_;
  bool swap_ = false;
  bool failed_ = false;
};

}  // namespace morv
