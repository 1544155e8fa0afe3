// Small platform pieces: UTF-8 checks, colour choice, whole writes and "@file" values.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "cli/styled_text.hpp"
#include "cli/utf8.hpp"
#include "cli/write_all.hpp"
#include "string_or_file.hpp"

namespace morv::cli {
namespace {

TEST(Utf8, Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x98\x80"));
  EXPECT_TRUE(is_valid_utf8("\xf4\x8f\xbf\xbf"));   // U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xe0\x80\x80"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xed\xbf\xbf"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xf0\x9f\x98"));      // cut at the end
  EXPECT_FALSE(is_valid_utf8("\x80"));
  EXPECT_EQ(lossy_utf8("a\xff" "b"), "a\xef\xbf\xbd" "b");
}

// Each maximal subpart of an ill-formed sequence (the longest start of a well-formed one, or a
// single byte that starts none) becomes one U+FFFD.
TEST(Utf8, LossyReplacesEachMaximalSubpartOnce) {
  const std::string r = "\xef\xbf\xbd";
  struct Case {
    const char* bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"\xf0\x9f\x98", r},                                // a four-byte sequence cut at the end
      {"\xf0\x9f\x98" "a", r + "a"},                      // cut before a plain letter
      {"\xe2\x82" "\xe2\x82\xac", r + "\xe2\x82\xac"},  // a cut one, then a whole euro sign
      {"\xed\xa0\x80", r + r + r},                        // a surrogate starts no sequence past ED
      {"\xc0\xaf", r + r},                                 // C0 never leads
      {"\xe0\x80\x80", r + r + r},                        // overlong: E0 needs A0 to BF next
      {"\xf4\x90\x80\x80", r + r + r + r},               // past U+10FFFF
      {"\x80\xbf", r + r},                                 // stray continuation bytes
      // The example Unicode gives for this practice.
      {"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64", "a" + r + r + r + "b" + r + "c" + r + r + "d"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.expected) << c.bytes;
  }
  EXPECT_EQ(lossy_utf8("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
}

TEST(Colour, EnvironmentConventions) {
  struct Case {
    ColourEnvironment env;
    bool expected;
  };
  const Case cases[] = {
      {{nullptr, nullptr, nullptr, "xterm", true}, true},
      {{nullptr, nullptr, nullptr, "xterm", false}, false},
      {{nullptr, nullptr, nullptr, "dumb", true}, false},
      {{nullptr, nullptr, nullptr, nullptr, true}, true},
      {{"1", nullptr, nullptr, "xterm", true}, false},
      {{"", nullptr, nullptr, "xterm", true}, true},          // empty NO_COLOR is unset
      {{"1", "1", nullptr, "xterm", true}, false},             // NO_COLOR wins over force
      {{nullptr, "1", nullptr, "dumb", false}, true},          // forced, even into a pipe
      {{nullptr, "0", nullptr, "xterm", false}, false},
      {{nullptr, "", "0", "xterm", true}, false},
      {{nullptr, "1", "0", "xterm", false}, true},
      {{nullptr, nullptr, "0", "xterm", true}, false},
      {{nullptr, nullptr, "1", "xterm", true}, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(choose_colour(cases[i].env), cases[i].expected) << "case " << i;
  }
}

TEST(WriteAll, FullDeviceAndClosedPipe) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const WriteResult result = write_all(full, "text");
  ::close(full);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "No space left on device (os error 28)");
  EXPECT_EQ(WriteResult::nothing_written().message(), "failed to write whole buffer");
  EXPECT_TRUE(write_all(-1, "").ok());
}

class StringOrFile : public testing::Test {
 protected:
  std::string write_file(const std::string& name, const std::string& content) {
    const std::string path = testing::TempDir() + "string_or_file_" + name;
    std::ofstream(path, std::ios::binary) << content;
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const std::string& path : paths_) {
      std::remove(path.c_str());
    }
  }
  std::vector<std::string> paths_;
};

TEST_F(StringOrFile, ValuesAndFiles) {
  std::string value;
  std::string cause;
  ASSERT_TRUE(tool::parse_string_or_file("", value, cause));
  EXPECT_EQ(value, "");
  ASSERT_TRUE(tool::parse_string_or_file("libx.so", value, cause));
  EXPECT_EQ(value, "libx.so");
  ASSERT_TRUE(tool::parse_string_or_file("a@b", value, cause));
  EXPECT_EQ(value, "a@b");
  ASSERT_TRUE(tool::parse_string_or_file("@" + write_file("text", "libx.so\n"), value, cause));
  EXPECT_EQ(value, "libx.so\n");
  ASSERT_TRUE(tool::parse_string_or_file("@" + write_file("empty", ""), value, cause));
  EXPECT_EQ(value, "");
  const std::string big(20000, 'x');  // more than one read buffer
  ASSERT_TRUE(tool::parse_string_or_file("@" + write_file("big", big), value, cause));
  EXPECT_EQ(value, big);
}

TEST_F(StringOrFile, Failures) {
  std::string value = "kept";
  std::string cause;
  EXPECT_FALSE(tool::parse_string_or_file("@", value, cause));
  EXPECT_EQ(cause, "No such file or directory (os error 2)");
  EXPECT_FALSE(tool::parse_string_or_file("@" + write_file("bad", "ok\xff\n"), value, cause));
  EXPECT_EQ(cause, "stream did not contain valid UTF-8");
  EXPECT_FALSE(tool::parse_string_or_file("@/", value, cause));
  EXPECT_EQ(cause, "Is a directory (os error 21)");
  EXPECT_EQ(value, "kept");
}

}  // namespace
}  // namespace morv::cli
