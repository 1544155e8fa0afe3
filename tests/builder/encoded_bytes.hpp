#pragma once
// Reading back what an encoder wrote, in the byte order it wrote.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/endian.hpp"
#include "elf/note.hpp"

namespace morv::test {

template <class T>
T word_at(const std::vector<uint8_t>& bytes, uint64_t offset, bool big_endian) {
  T value{};
  EXPECT_LE(offset + sizeof(T), bytes.size());
  if (offset + sizeof(T) > bytes.size()) {
    return value;
  }
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  if (big_endian != HOST_IS_BIG_ENDIAN) {
    swap_endian(value);
  }
  return value;
}

}  // namespace morv::test
