// The argument parser against the tool's own definition: occurrence rules, value rules and the
// early stops (help, version, usage errors).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/arg_parser.hpp"
#include "command_definition.hpp"

namespace morv::cli {
namespace {

// Runs the parser as if the tool had been started with these words; the program name is put in
// front here, so tests pass just what follows it.
ParseOutcome parse(std::vector<std::string> words) {
  // Built and prepared on the first call and shared afterwards. Sharing works because the command
  // is const, and being static it outlives each returned outcome.
  static const Command command = [] {
    Command c = tool::build_command();
    c.bin_name = "morv-trellium";
    c.prepare();
    return c;
  }();
  words.insert(words.begin(), "morv-trellium");
  return parse_args(command, words);
}

// Rendered without colour codes, so tests can compare plain text.
std::string error_of(const ParseOutcome& outcome) { return outcome.message.render(false); }

// One command line mixes the ways to give a value: a separate word, "=", two values after one
// option, and trailing file names. The repeated --add-needed collects its values in command-line
// order, "+4096" reads as 4096, and --interpreter is an alias whose value is found under the id
// "interpreter".
TEST(ArgParser, ValuesOfEveryKindAreReadById) {
  const ParseOutcome outcome =
      parse({"--add-needed", "a", "--print-rpath", "--add-needed=b", "--replace-needed", "x", "y",
             "-o", "out", "--page-size", "+4096", "--interpreter", "/lib/ld.so", "f1", "f2"});
  ASSERT_EQ(outcome.status, ParseStatus::PARSED) << error_of(outcome);
  const ParsedArgs& args = outcome.args;
  EXPECT_TRUE(args.flag("print-rpath"));
  EXPECT_FALSE(args.flag("debug"));
  EXPECT_EQ(args.values("add-needed"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(args.values("replace-needed"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(args.value("output"), "out");
  EXPECT_EQ(args.number("page-size"), 4096u);
  EXPECT_EQ(args.value("interpreter"), "/lib/ld.so");
  EXPECT_EQ(args.values("filenames"), (std::vector<std::string>{"f1", "f2"}));
  // Reading a value that was not given yields an empty optional, and so does the id "missing".
  EXPECT_FALSE(args.value("set-soname").has_value());
  EXPECT_FALSE(args.number("missing").has_value());
}

// A text value "@path" is replaced by the content of that file, with its final line break kept.
// For an option with two values each one is resolved separately, so "@" and literal values can be
// mixed.
TEST(ArgParser, TextValuesComeFromFiles) {
  const std::string path = testing::TempDir() + "arg_parser_value.txt";
  std::ofstream(path, std::ios::binary) << "libx.so\n";
  const ParseOutcome outcome = parse({"--set-soname", "@" + path, "--replace-needed", "@" + path, "b",
                                      "--clear-symbol-version", "@" + path, "-o", "@" + path});
  // The content was read during parsing, so the file can go before the checks; a failing ASSERT
  // would otherwise leave it behind.
  std::remove(path.c_str());
  ASSERT_EQ(outcome.status, ParseStatus::PARSED) << error_of(outcome);
  EXPECT_EQ(outcome.args.value("set-soname"), "libx.so\n");
  EXPECT_EQ(outcome.args.values("replace-needed"), (std::vector<std::string>{"libx.so\n", "b"}));
  EXPECT_EQ(outcome.args.values("clear-symbol-version"), std::vector<std::string>{"libx.so\n"});
  // Paths are never read as value files.
  EXPECT_EQ(outcome.args.value("output"), "@" + path);
}

TEST(ArgParser, ShortOutputForms) {
  // Four spellings of the same value. In "-o=out" the equals sign is a separator and not part of
  // the value, while "-oout" has none.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-o", "out", "f"}, {"-oout", "f"}, {"-o=out", "f"}, {"--output=out", "f"}}) {
    const ParseOutcome outcome = parse(words);
    ASSERT_EQ(outcome.status, ParseStatus::PARSED) << words[0];
    EXPECT_EQ(outcome.args.value("output"), "out") << words[0];
  }
}

// File names form one group that may stand before or after the options but must not be split by
// one.
TEST(ArgParser, FileNameGroup) {
  EXPECT_EQ(parse({"--debug", "a.out", "b.out"}).status, ParseStatus::PARSED);
  EXPECT_EQ(parse({"a.out", "b.out", "--debug"}).status, ParseStatus::PARSED);
  // The option closes the group, so "b.out" would start a second one. The message therefore speaks
  // of repeated use and does not call the word unexpected.
  const ParseOutcome split = parse({"a.out", "--debug", "b.out"});
  ASSERT_EQ(split.status, ParseStatus::USAGE_ERROR);
  EXPECT_NE(error_of(split).find("'[filenames]...' cannot be used multiple times"), std::string::npos);
  // After "--" every word is a file name of the same group, hyphens and all.
  const ParseOutcome ended = parse({"a.out", "--", "--debug", "-"});
  ASSERT_EQ(ended.status, ParseStatus::PARSED);
  EXPECT_EQ(ended.args.values("filenames"), (std::vector<std::string>{"a.out", "--debug", "-"}));
  EXPECT_FALSE(ended.args.flag("debug"));
  // The "--" does not reopen a group that an option has already closed.
  EXPECT_EQ(parse({"a.out", "--debug", "--", "b.out"}).status, ParseStatus::USAGE_ERROR);
}

// One rejected command line; `words` must not be empty, because the first word labels a failure.
struct UsageCase {
  std::vector<std::string> words;
  std::string expected;  // part of the first line of the message
};

// Covers repeated options, missing values, bad numbers, unknown names and bad text. Some limits:
// 18446744073709551616 is 2^64, one more than 64 bits hold; 6144 is 4096 + 2048 and so no power of
// two; "-1" looks like an option, so --page-size is left without a value. An alias is reported
// under its main name, --set-interpreter.
TEST(ArgParser, UsageErrors) {
  const std::vector<UsageCase> cases = {
      {{"--debug", "--debug"}, "the argument '--debug' cannot be used multiple times"},
      {{"--set-soname", "a", "--set-soname", "b"}, "the argument '--set-soname <SONAME>' cannot be used multiple times"},
      {{"--interpreter", "a", "--set-interpreter", "b"}, "'--set-interpreter <INTERPRETER>' cannot be used multiple times"},
      {{"--replace-needed", "a"}, "2 values required by '--replace-needed <LIB_ORIG> <LIB_NEW>'; only 1 was provided"},
      {{"--replace-needed", "a", "--debug", "b"}, "only 1 was provided"},
      {{"--set-soname"}, "a value is required for '--set-soname <SONAME>' but none was supplied"},
      {{"--set-soname", "--debug"}, "a value is required for '--set-soname <SONAME>'"},
      {{"--page-size", "0x1000"}, "invalid value '0x1000' for '--page-size <SIZE>': invalid digit found in string"},
      {{"--page-size", ""}, "cannot parse integer from empty string"},
      {{"--page-size", "+"}, "invalid digit found in string"},
      {{"--page-size", "-1"}, "a value is required for '--page-size <SIZE>'"},
      {{"--page-size", "18446744073709551616"}, "number too large to fit in target type"},
      {{"--page-size", "3"}, "invalid value '3' for '--page-size <SIZE>': the page size must be 0 or a power of two"},
      {{"--page-size", "6144"}, "the page size must be 0 or a power of two"},
      {{"--generate", "Bash"}, "invalid value 'Bash' for '--generate <generator>'"},
      {{"--debug=yes"}, "unexpected value 'yes' for '--debug' found; no more were expected"},
      {{"--no-such-option"}, "unexpected argument '--no-such-option' found"},
      {{"-x"}, "unexpected argument '-x' found"},
      {{"--set-soname", "a\xff"}, "invalid UTF-8 was detected in one or more arguments"},
      {{"-o", ""}, "invalid value '' for '--output <output>'"},
      {{"--generate-manpage="}, "invalid value '' for '--generate-manpage <generate-manpage>'"},
      {{"--set-soname", "@"}, "invalid value '@' for '--set-soname <SONAME>': No such file or directory (os error 2)"},
  };
  for (const UsageCase& c : cases) {
    const ParseOutcome outcome = parse(c.words);
    ASSERT_EQ(outcome.status, ParseStatus::USAGE_ERROR) << c.words[0];
    const std::string message = error_of(outcome);
    // Searching backwards from position 0 can match just there, so this tests how the message
    // begins.
    EXPECT_EQ(message.rfind("error: ", 0), 0u) << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    // The usage text must follow after an empty line, whatever kind of error came before it.
    EXPECT_NE(message.find("\n\nUsage: morv-trellium [OPTIONS] [filenames]...\n"), std::string::npos) << message;
  }
}

// Shell names are case-sensitive: "ZSH" is refused although "zsh" is in the list. Each name in
// kShellNames must then map to its own shell value, read by the id "generator" and not by the
// option's name, --generate.
TEST(ArgParser, ShellValuesAreExactNames) {
  const ParseOutcome bad = parse({"--generate", "ZSH"});
  ASSERT_EQ(bad.status, ParseStatus::USAGE_ERROR);
  EXPECT_NE(error_of(bad).find("[possible values: bash, elvish, fish, powershell, zsh]"), std::string::npos);
  for (const ShellName& shell : kShellNames) {
    const ParseOutcome outcome = parse({"--generate", std::string(shell.name)});
    ASSERT_EQ(outcome.status, ParseStatus::PARSED);
    EXPECT_EQ(outcome.args.shell("generator"), shell.shell);
  }
}

// 1 counts as a power of two, and 0 is allowed besides them. 9223372036854775808 is 2^63, the
// largest power of two in 64 bits.
TEST(ArgParser, PageSizeAcceptsZeroAndPowersOfTwo) {
  for (const char* text : {"0", "1", "4096", "+65536", "9223372036854775808"}) {
    const ParseOutcome outcome = parse({"--page-size", text, "f"});
    ASSERT_EQ(outcome.status, ParseStatus::PARSED) << text;
  }
  // The value does not fit a signed 64-bit integer, so this would catch a conversion through one.
  EXPECT_EQ(parse({"--page-size", "9223372036854775808", "f"}).args.number("page-size"),
            9223372036854775808ull);
}

// The bytes 0xFF and 0xFE do not occur in UTF-8, yet the output path and file names pass them
// through unchanged. The same byte in --set-soname is a usage error, because that value is text.
TEST(ArgParser, PathsKeepTheirBytes) {
  const ParseOutcome outcome = parse({"-o", "out\xff", "in\xfe"});
  ASSERT_EQ(outcome.status, ParseStatus::PARSED);
  EXPECT_EQ(outcome.args.value("output"), "out\xff");
  EXPECT_EQ(outcome.args.values("filenames"), std::vector<std::string>{"in\xfe"});
}

// An empty line, a help option and a version option each have their own status, and -h is told
// apart from --help because the two texts differ.
TEST(ArgParser, EarlyStops) {
  EXPECT_EQ(parse({}).status, ParseStatus::NO_ARGS);
  EXPECT_EQ(parse({"-h"}).status, ParseStatus::HELP);
  EXPECT_EQ(parse({"--help"}).status, ParseStatus::LONG_HELP);
  EXPECT_EQ(parse({"-V"}).status, ParseStatus::VERSION);
  EXPECT_EQ(parse({"--version"}).status, ParseStatus::VERSION);
  // The parser stops at the first thing that ends it, in command-line order.
  EXPECT_EQ(parse({"--debug", "-h", "--debug"}).status, ParseStatus::HELP);
  // The second --debug comes before -h, so the error wins; in the check above -h comes first and
  // the later repetition is not reached.
  EXPECT_EQ(parse({"--debug", "--debug", "-h"}).status, ParseStatus::USAGE_ERROR);
  // An empty word is a file name, so the line is not empty.
  EXPECT_EQ(parse({""}).status, ParseStatus::USAGE_ERROR);
}

// The last path component is used, and the fallback "x" stands in whenever that is empty: no
// words, an empty first word, or a path that ends in a slash.
TEST(ArgParser, ProgramFileName) {
  EXPECT_EQ(program_file_name({"/usr/bin/other-name"}, "x"), "other-name");
  EXPECT_EQ(program_file_name({"plain"}, "x"), "plain");
  EXPECT_EQ(program_file_name({""}, "x"), "x");
  EXPECT_EQ(program_file_name({}, "x"), "x");
  EXPECT_EQ(program_file_name({"dir/"}, "x"), "x");
}

}  // namespace
}  // namespace morv::cli
