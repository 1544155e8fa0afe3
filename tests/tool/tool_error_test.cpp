// The tool's error values, the error report and the quoted form of file names.
#include <gtest/gtest.h>

#include <string>

#include "cli/error_report.hpp"
#include "quoted_name.hpp"
#include "tool_error.hpp"

namespace morv::tool {
namespace {

// The message is the text for the user, while the debug form names the kind of error and puts its
// payload in quotes. A kind without payload reads the same in both.
TEST(ToolError, MessagesAndDebugForms) {
  EXPECT_EQ(ToolError::mixing_rpath_runpath().message(), "MixingRpathRunPath");
  EXPECT_EQ(ToolError::mixing_rpath_runpath().debug_form(), "MixingRpathRunPath");
  EXPECT_EQ(ToolError::missing("DT_SONAME").message(), "'DT_SONAME' is missing");
  EXPECT_EQ(ToolError::missing("DT_SONAME").debug_form(), "Missing(\"DT_SONAME\")");
  EXPECT_EQ(ToolError::other("Filenames error").message(), "Filenames error");
  // Quotes inside the payload are escaped, so say "hi" becomes say \"hi\" between the outer
  // quotes.
  EXPECT_EQ(ToolError::other("say \"hi\"").debug_form(), "Other(\"say \\\"hi\\\"\")");
}

// A RunError built from a ToolError keeps it reachable through tool_error(). One built from an
// OsError gives null there, so callers must check the pointer before using it.
TEST(ToolError, RunErrorMessages) {
  EXPECT_EQ(RunError(ToolError::missing("x")).message(), "'x' is missing");
  ASSERT_NE(RunError(ToolError::missing("x")).tool_error(), nullptr);
  EXPECT_EQ(RunError(OsError{2}).message(), "No such file or directory (os error 2)");
  EXPECT_EQ(RunError(OsError{2}).tool_error(), nullptr);
  EXPECT_EQ(RunError::text("free text").message(), "free text");
}

TEST(ErrorReport, OneLineWithoutCauses) {
  EXPECT_EQ(cli::ErrorReport("Filenames error").render(), "Error: Filenames error\n");
}

// A single cause is indented without a number. From two causes on, each gets an index starting at
// 0.
TEST(ErrorReport, CauseChain) {
  EXPECT_EQ(cli::ErrorReport("top", {"inner"}).render(), "Error: top\n\nCaused by:\n    inner\n");
  EXPECT_EQ(cli::ErrorReport("top", {"first", "second"}).render(),
            "Error: top\n\nCaused by:\n    0: first\n    1: second\n");
}

TEST(QuotedName, Escapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.out", "\"a.out\""},
      {"", "\"\""},
      {"a\xff", "\"a\\xFF\""},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},               // é stays
      {"\xe2\x82", "\"\\xE2\\x82\""},                               // cut sequence: byte by byte
      {"\xc0\xaf", "\"\\xC0\\xAF\""},                               // overlong
      {"\xed\xa0\x80", "\"\\xED\\xA0\\x80\""},                      // surrogate
      {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
      {std::string("z\0z", 3), "\"z\\0z\""},
      {"b\\q\"s'", "\"b\\\\q\\\"s\\'\""},
      {"\x1b", "\"\\u{1b}\""},
      {"\x7f", "\"\\u{7f}\""},
      {"e\xcc\x81", "\"e\\u{301}\""},                                // combining acute
      {"\xe2\x80\x8b", "\"\\u{200b}\""},                            // zero-width space
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(quoted_name(input), expected) << expected;
  }
}

}  // namespace
}  // namespace morv::tool
