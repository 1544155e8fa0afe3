#pragma once
// Words of a test image in its own byte order: the bytes to write and the value read back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "elf/binary.hpp"
#include "elf/data_handler.hpp"

namespace morv::test {

inline std::vector<uint8_t> word_bytes(uint64_t value, size_t width, bool big_endian) {
  std::vector<uint8_t> bytes(width);
  for (size_t i = 0; i < width; ++i) {
    bytes[big_endian ? width - 1 - i : i] = static_cast<uint8_t>(value >> (8 * i));
  }
  return bytes;
}

// The word at a file offset of the Binary's bytes.
inline uint64_t read_word(const Binary& binary, uint64_t offset, size_t width) {
  const std::vector<uint8_t>& bytes = binary.data_handler()->content();
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value = value << 8 | bytes[offset + (binary.is_big_endian() ? i : width - 1 - i)];
  }
  return value;
}

}  // namespace morv::test
