#pragma once
// Note descriptions written field by field in one byte order, as a file of that order holds them.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "elf/note.hpp"

namespace morv::test {

class DescriptionBytes {
 public:
  explicit DescriptionBytes(bool big_endian) : big_(big_endian) {}

  DescriptionBytes& u8(uint8_t v) { return put(v, 1); }
  DescriptionBytes& u16(uint16_t v) { return put(v, 2); }
  DescriptionBytes& u32(uint32_t v) { return put(v, 4); }
  DescriptionBytes& u64(uint64_t v) { return put(v, 8); }
  // A word of the class: 4 bytes for ELF32 (class 1), 8 for ELF64.
  DescriptionBytes& word(uint32_t elf_class, uint64_t v) {
    return elf_class == 1 ? u32(static_cast<uint32_t>(v)) : u64(v);
  }
  // The text and then zeros up to `width` bytes (just the text and its NUL when width is 0).
  DescriptionBytes& text(const std::string& s, size_t width = 0) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    const size_t end = width == 0 ? bytes_.size() + 1 : bytes_.size() + (width - s.size());
    bytes_.resize(end, 0);
    return *this;
  }
  DescriptionBytes& zeros(size_t n) {
    bytes_.resize(bytes_.size() + n, 0);
    return *this;
  }
  // Zeros up to a multiple of n.
  DescriptionBytes& align(size_t n) {
    while (bytes_.size() % n != 0) {
      bytes_.push_back(0);
    }
    return *this;
  }

  size_t size() const { return bytes_.size(); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  DescriptionBytes& put(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = big_ ? 8 * (width - 1 - i) : 8 * i;
      bytes_.push_back(static_cast<uint8_t>(v >> shift));
    }
    return *this;
  }

  bool big_;
  std::vector<uint8_t> bytes_;
};

inline std::string printed(const Note& note) {
  std::ostringstream os;
  note.print(os);
  return os.str();
}

// What a detail prints after the note's own line.
inline std::string detail_text(const Note& note) {
  const std::string text = printed(note);
  const size_t eol = text.find('\n');
  return eol == std::string::npos ? std::string() : text.substr(eol + 1);
}

}  // namespace morv::test
