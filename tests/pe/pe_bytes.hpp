#pragma once
// Little-endian byte buffers for the PE resource tests: scalars, UTF-16 strings and
// alignment padding, counted from the start of the buffer.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace morv::test {

class PeBytes {
 public:
  PeBytes& u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  PeBytes& u16(uint16_t v) { return u8(v & 0xff).u8(v >> 8); }
  PeBytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
  // The units of the text and a 0 unit.
  PeBytes& str(const std::u16string& text) {
    for (char16_t unit : text) {
      u16(unit);
    }
    return u16(0);
  }
  PeBytes& raw(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }
  PeBytes& append(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  PeBytes& align(size_t n) {
    while (bytes_.size() % n != 0) {
      bytes_.push_back(0);
    }
    return *this;
  }
  // Overwrites a u16 already written, for lengths known only at the end.
  PeBytes& patch16(size_t offset, uint16_t v) {
    bytes_[offset] = v & 0xff;
    bytes_[offset + 1] = v >> 8;
    return *this;
  }

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  operator std::vector<uint8_t>() const { return bytes_; }  // NOLINT: a buffer is its bytes

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace morv::test
