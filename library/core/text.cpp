/*
 * Converts UTF-16 text to UTF-8 one code point at a time and filters bytes down to printable
 * ASCII.
 */
#include "core/text.hpp"

namespace morv {

namespace {

bool is_high_surrogate(uint32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool is_low_surrogate(uint32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

}  // namespace

std::string& append_utf8(uint32_t c, std::string& text) {
  if (c < 0x80) {
    text.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    text.push_back(static_cast<char>(0xc0 | (c >> 6)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c <= 0xffff) {
    // Three bytes carry 4, 6 and 6 bits: 0x20ac becomes e2 82 ac. Surrogates would be encoded here
    // too, so callers must filter them first, as u16_to_utf8 does.
    text.push_back(static_cast<char>(0xe0 | (c >> 12)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    text.push_back(static_cast<char>(0xf0 | (c >> 18)));
    text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    text.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
  return text;
}

std::string u16_to_utf8(const std::u16string& text, bool cut_at_nul) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t unit = text[i];
    if (!is_high_surrogate(unit) && !is_low_surrogate(unit)) {
      append_utf8(unit, out);
      continue;
    }
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      const uint32_t low = text[i + 1];
      // Each half gives 10 bits above 0x10000: d83d de00 is 0x10000 + 0xf400 + 0x200 = 0x1f600.
      // The extra step of i then skips the low half.
      append_utf8(0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00), out);
      ++i;
    }
    // Any other surrogate unit has no code point of its own and is dropped.
  }
  // Cutting after the conversion is exact, since in UTF-8 a zero byte comes only from U+0000.
  if (cut_at_nul) {
    const size_t nul = out.find('\0');
    if (nul != std::string::npos) {
      out.resize(nul);
    }
  }
  return out;
}

std::string printable_string(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t byte : bytes) {
    if (byte >= 0x20 && byte <= 0x7e) {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

}  // namespace morv
