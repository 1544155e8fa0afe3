/*
 * Tests a path for the ELF magic and computes the two symbol-name hashes.
 */
#include "elf/elf_helpers.hpp"

#include <array>

#include "core/binary_stream.hpp"

namespace morv {

bool is_elf(const std::string& path) {
  auto stream = FileStream::open(path);
  if (!stream) {
    return false;
  }
  std::array<uint8_t, 4> magic{};
  // A file shorter than four bytes fails the copy and counts as not ELF.
  if (!(*stream)->copy_at(magic.data(), 0, magic.size()).ok()) {
    return false;
  }
  return magic == std::array<uint8_t, 4>{0x7f, 'E', 'L', 'F'};
}

uint32_t elf_hash(const char* name) {
  uint32_t h = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    h = (h << 4) + *p;
    // The top four bits are folded into bits 4 to 7 and then cleared, so the result stays below
    // 0x10000000.
    const uint32_t g = h & 0xf0000000u;
    h = (h ^ (g >> 24)) & ~g;
  }
  return h;
}

uint32_t gnu_hash(const char* name) {
  // The empty name hashes to 5381, and "a" to 5381 * 33 + 97 = 177670.
  uint32_t h = 5381;
  for (const auto* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
    h = h * 33 + *p;
  }
  return h;
}

}  // namespace morv
