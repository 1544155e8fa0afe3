/*
 * Checks the text helpers that append a code point as UTF-8, convert UTF-16 to UTF-8 and pick the
 * printable ASCII out of raw bytes. Unpaired surrogates and unprintable bytes are dropped without
 * an error, and the text around them is kept.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.hpp"

namespace morv {
namespace {

// Uses the iterator range so that zero bytes stay in the string; building from a C string would
// stop at the first one.
std::string bytes(std::initializer_list<uint8_t> list) {
  return std::string(list.begin(), list.end());
}

TEST(Text, AppendUtf8Lengths) {
  struct Case {
    uint32_t code_point;
    std::string expected;
  };
  // The values sit at the edges of each encoded length: 0x7f is the last one-byte code point and
  // 0x80 the first that needs two.
  const Case cases[] = {
      {0x00, bytes({0x00})},
      {0x7f, bytes({0x7f})},
      {0x80, bytes({0xc2, 0x80})},
      {0x7ff, bytes({0xdf, 0xbf})},
      {0x800, bytes({0xe0, 0xa0, 0x80})},
      {0xffff, bytes({0xef, 0xbf, 0xbf})},
      {0x10000, bytes({0xf0, 0x90, 0x80, 0x80})},
      {0x10ffff, bytes({0xf4, 0x8f, 0xbf, 0xbf})},
  };
  for (const auto& c : cases) {
    // The leading "x" proves that existing text is kept and appended to.
    std::string text = "x";
    std::string& returned = append_utf8(c.code_point, text);
    EXPECT_EQ(&returned, &text);
    EXPECT_EQ(text, "x" + c.expected) << std::hex << c.code_point;
  }
}

TEST(Text, U16ToUtf8) {
  struct Case {
    const char* what;
    std::u16string input;
    bool cut_at_nul;
    std::string expected;
  };
  // The pair d83d de00 decodes to 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, which takes four UTF-8
  // bytes. A high surrogate without its partner is skipped alone, so the "B" after it survives.
  const Case cases[] = {
      {"one to three bytes", {0x0041, 0x00e9, 0x20ac}, false,
       bytes({0x41, 0xc3, 0xa9, 0xe2, 0x82, 0xac})},
      {"surrogate pair", {0xd83d, 0xde00}, false, bytes({0xf0, 0x9f, 0x98, 0x80})},
      {"lone low surrogate", {0xdc00}, false, ""},
      {"lone high surrogate at the end", {0x41, 0xd800}, false, "A"},
      {"high surrogate before a non-surrogate", {0xd800, 0x42}, false, "B"},
      {"reversed pair", {0xde00, 0xd83d}, false, ""},
      {"cut at NUL", {0x0041, 0x0000, 0x0042}, true, "A"},
      {"NUL kept without the flag", {0x0041, 0x0000, 0x0042}, false, bytes({0x41, 0x00, 0x42})},
      {"empty", {}, true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u16_to_utf8(c.input, c.cut_at_nul), c.expected) << c.what;
  }
}

TEST(Text, PrintableString) {
  const std::vector<uint8_t> input{0x41, 0x00, 0x42, 0x7f, 0x80, 0x43};
  EXPECT_EQ(printable_string(input), "ABC");
  // 0x20 and 0x7e are the first and last bytes kept; their outer neighbours 0x1f and, above, 0x7f
  // are dropped.
  const std::vector<uint8_t> edges{0x1f, 0x20, 0x7e, 0xff};
  EXPECT_EQ(printable_string(edges), " ~");
  EXPECT_EQ(printable_string({}), "");
}

}  // namespace
}  // namespace morv
