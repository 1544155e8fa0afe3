#include "quoted_name.hpp"

#include <array>
#include <cstdint>

#include <fmt/format.h>

#include "cli/utf8.hpp"

namespace morv::tool {
namespace {

// Both ends are inclusive; a single character has first equal to last.
struct Range {
  uint32_t first;
  uint32_t last;
};

// Characters a terminal does not show as themselves: controls, format characters, separators
// and noncharacters of the common blocks.
constexpr std::array<Range, 18> kNonPrintable{{
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C},
    {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x180E, 0x180E}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x206F}, {0xD800, 0xDFFF}, {0xE000, 0xF8FF}, {0xFDD0, 0xFDEF}, {0xFEFF, 0xFEFF},
    {0xFFF0, 0xFFFB}, {0xFFFE, 0xFFFF}, {0xE0000, 0x10FFFF},
}};

// Combining marks, which would attach to the quote or the character before them.
constexpr std::array<Range, 12> kCombining{{
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E3A}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200D}, {0x20D0, 0x20FF},
    {0x302A, 0x302F}, {0xFE20, 0xFE2F},
}};

template <size_t N>
bool in_ranges(const std::array<Range, N>& ranges, uint32_t code_point) {
  for (const Range& range : ranges) {
    if (code_point >= range.first && code_point <= range.last) {
      return true;
    }
  }
  return false;
}

void append_char(std::string& out, std::string_view bytes, uint32_t code_point) {
  switch (code_point) {
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case '\0': out += "\\0"; return;
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\'': out += "\\'"; return;
    default: break;
  }
  if (in_ranges(kNonPrintable, code_point) || in_ranges(kCombining, code_point)) {
    out += fmt::format("\\u{{{:x}}}", code_point);
    return;
  }
  out += bytes;
}

}  // namespace

std::string quoted_name(std::string_view bytes) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (const auto decoded = cli::decode_utf8_at(bytes, pos)) {
      append_char(out, bytes.substr(pos, decoded->length), decoded->code_point);
      pos += decoded->length;
    } else {
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(bytes[pos]));
      // Only one byte is skipped, so decoding resumes at the very next one and a valid character
      // after a bad byte is kept.
      ++pos;
    }
  }
  return out + "\"";
}

}  // namespace morv::tool
