// The tool binary's observable behaviour, one command line per row: exit status, standard
// output and standard error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "support/fixtures.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

// What a stream must hold: exactly a text, or each of some parts in order.
struct Expect {
  enum class Kind { EXACT, PARTS, ANY };
  // Matches whatever the stream holds, as a default-made Expect does.
  Kind kind = Kind::ANY;
  std::vector<std::string> texts;

  static Expect exact(std::string text) { return {Kind::EXACT, {std::move(text)}}; }
  static Expect empty() { return exact(""); }
  static Expect parts(std::vector<std::string> texts) { return {Kind::PARTS, std::move(texts)}; }
  static Expect any() { return {}; }

  // An exact text that matches, like ANY, goes on to a loop over an empty list and succeeds.
  testing::AssertionResult check(const std::string& actual) const {
    if (kind == Kind::EXACT && actual != texts.front()) {
      return testing::AssertionFailure() << "expected exactly [" << texts.front() << "]";
    }
    size_t pos = 0;
    for (const std::string& part : kind == Kind::PARTS ? texts : std::vector<std::string>{}) {
      pos = actual.find(part, pos);
      if (pos == std::string::npos) {
        return testing::AssertionFailure() << "missing [" << part << "]";
      }
      // The next part is sought behind this one, so parts cannot overlap: "ab" and then "b" fail
      // against "ab", because the search for "b" starts at position 2.
      pos += part.size();
    }
    return testing::AssertionSuccess();
  }
};

// One run of the tool with what it must return and print. Rows with `args` start the program
// directly; rows with `shell` go through a shell, so they can redirect or close its streams.
struct Row {
  std::string name;
  std::vector<std::string> args;  // after the program; ignored when `shell` is set
  std::string shell;              // a /bin/sh line in which $T is the tool
  // For a shell row, the status of the whole line and not necessarily of the tool.
  int status;
  Expect out;
  Expect err;
};

// The tail that follows a usage error. It opens with two line breaks, so the message itself is
// written without one.
const std::string kUsage = "\n\nUsage: morv-trellium [OPTIONS] [filenames]...\n\nFor more information, try '--help'.\n";

// Compares the whole stream, so a message with extra lines, such as a list of possible values,
// needs parts() instead.
Expect usage_error(const std::string& message) { return Expect::exact("error: " + message + kUsage); }

class Conformance : public testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no row runs with an empty program
  // path.
  void SetUp() override {
    if (tool_path().empty()) {
      FAIL() << "MORV_TOOL is not set (ctest sets it)";
    }
  }

  // Uses EXPECT and puts the row's name in each message, so one failing row neither hides the
  // later ones nor leaves the reader guessing which it was.
  void run_rows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      CommandResult result;
      if (row.shell.empty()) {
        std::vector<std::string> argv{tool_path()};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        result = run_command(argv);
      } else {
        result = run_command("T=" + shell_quote(tool_path()) + "; " + row.shell);
      }
      EXPECT_EQ(result.exit_code, row.status) << row.name << "\nstderr: " << result.err;
      EXPECT_TRUE(row.out.check(result.out)) << row.name << ": stdout [" << result.out << "]";
      EXPECT_TRUE(row.err.check(result.err)) << row.name << ": stderr [" << result.err << "]";
    }
  }

  // gtest makes a new fixture object for each test, so each one starts with an empty directory
  // that is removed after it.
  ScratchDir scratch_{"conformance"};
};

// Help that was asked for goes to standard output with status 0. The same text shown for lack of
// arguments goes to standard error with status 2, and the other stream must stay empty in both
// cases.
TEST_F(Conformance, HelpAndVersion) {
  const Expect help_start = Expect::parts({"Trellium based on MORV\n\nUsage: morv-trellium [OPTIONS] [filenames]...\n",
                                           "--set-interpreter <INTERPRETER>", "-o, --output <output>",
                                           "-h, --help", "-V, --version"});
  run_rows({
      {"no argument", {}, "", 2, Expect::empty(), help_start},
      {"short help", {"-h"}, "", 0, help_start, Expect::empty()},
      {"long help", {"--help"}, "", 0, help_start, Expect::empty()},
      {"short help text", {"-h"}, "", 0,
       Expect::parts({"Changes the OS ABI of the executable (`EI_OSABI` field of an ELF file).\n      --print-soname"}),
       Expect::empty()},
      {"long help text", {"--help"}, "", 0,
       Expect::parts({"(EI_OSABI field of an ELF file).\n\n          The ABI parameter is pretty flexible."}),
       Expect::empty()},
      {"version", {"-V"}, "", 0, Expect::exact("morv-trellium 0.17.0.0\n"), Expect::empty()},
      {"long version", {"--version"}, "", 0, Expect::exact("morv-trellium 0.17.0.0\n"), Expect::empty()},
      {"help wins over later errors", {"-h", "--bogus"}, "", 0, help_start, Expect::empty()},
  });

  // The alias and the two generator options work but must not be advertised in either form of the
  // help.
  for (const char* form : {"-h", "--help"}) {
    const CommandResult result = run_command({tool_path(), form});
    EXPECT_EQ(result.out.find("--interpreter"), std::string::npos) << form;
    EXPECT_EQ(result.out.find("--generate"), std::string::npos) << form;
    EXPECT_EQ(result.out.find("generate-manpage"), std::string::npos) << form;
  }
  EXPECT_NE(run_command({tool_path(), "-h"}).out, run_command({tool_path(), "--help"}).out);
  // A start without arguments prints the short help, byte for byte.
  EXPECT_EQ(run_command({tool_path()}).err, run_command({tool_path(), "-h"}).out);
}

// The status tells how far a run got: 2 means the parser refused the command line, 1 that it was
// accepted and the tool then failed on the first file. Rows of the second kind need the working
// directory to hold no ELF file called "a.out", "f" or "--debug".
TEST_F(Conformance, OccurrenceRules) {
  run_rows({
      {"flag twice", {"--debug", "--debug", "f"}, "", 2, Expect::empty(),
       usage_error("the argument '--debug' cannot be used multiple times")},
      {"set option twice", {"--set-soname", "a", "--set-soname", "b", "f"}, "", 2, Expect::empty(),
       usage_error("the argument '--set-soname <SONAME>' cannot be used multiple times")},
      {"alias and name", {"--interpreter", "a", "--set-interpreter", "b", "f"}, "", 2, Expect::empty(),
       usage_error("the argument '--set-interpreter <INTERPRETER>' cannot be used multiple times")},
      {"alias twice", {"--interpreter", "a", "--interpreter", "b", "f"}, "", 2, Expect::empty(),
       usage_error("the argument '--set-interpreter <INTERPRETER>' cannot be used multiple times")},
      {"split file names", {"a.out", "--debug", "b.out"}, "", 2, Expect::empty(),
       usage_error("the argument '[filenames]...' cannot be used multiple times")},
      {"options first", {"--debug", "a.out", "b.out"}, "", 1, Expect::empty(),
       Expect::parts({"Error: Can't parse ELF: \"a.out\"\n"})},
      {"options last", {"a.out", "b.out", "--debug"}, "", 1, Expect::empty(),
       Expect::parts({"Error: Can't parse ELF: \"a.out\"\n"})},
      {"append option twice", {"--add-needed", "a", "--add-needed", "b", "f"}, "", 1, Expect::empty(),
       Expect::parts({"Error: Can't parse ELF: \"f\"\n"})},
      {"one value of two", {"--replace-needed", "a"}, "", 2, Expect::empty(),
       usage_error("2 values required by '--replace-needed <LIB_ORIG> <LIB_NEW>'; only 1 was provided")},
      {"unknown option", {"--bogus"}, "", 2, Expect::empty(), usage_error("unexpected argument '--bogus' found")},
      {"after the end of options", {"--", "--debug"}, "", 1, Expect::empty(),
       Expect::parts({"Error: Can't parse ELF: \"--debug\"\n"})},
  });
}

TEST_F(Conformance, PageSize) {
  // Builds the usage error for a refused size; the value is quoted as it was typed, even when
  // empty.
  const auto bad = [&](const std::string& value, const std::string& why) {
    return usage_error("invalid value '" + value + "' for '--page-size <SIZE>': " + why);
  };
  // Complaining about the file "f" shows that the size before it was accepted.
  const Expect reached_file = Expect::parts({"Error: Can't parse ELF: \"f\"\n"});
  run_rows({
      {"decimal", {"--page-size", "4096", "f"}, "", 1, Expect::empty(), reached_file},
      {"plus sign", {"--page-size", "+4096", "f"}, "", 1, Expect::empty(), reached_file},
      {"zero", {"--page-size", "0", "f"}, "", 1, Expect::empty(), reached_file},
      {"hexadecimal", {"--page-size", "0x1000", "f"}, "", 2, Expect::empty(),
       bad("0x1000", "invalid digit found in string")},
      {"empty", {"--page-size", "", "f"}, "", 2, Expect::empty(),
       bad("", "cannot parse integer from empty string")},
      {"2^64", {"--page-size", "18446744073709551616", "f"}, "", 2, Expect::empty(),
       bad("18446744073709551616", "number too large to fit in target type")},
      {"not a power of two", {"--page-size", "3", "f"}, "", 2, Expect::empty(),
       bad("3", "the page size must be 0 or a power of two")},
  });
}

// Value files are read while the command line is parsed, so a bad one gives a usage error with
// status 2 before "f" is tried. The message quotes the argument with its "@" and not the file's
// content. A line break in the content is no error.
TEST_F(Conformance, ValuesFromFiles) {
  const std::string text = scratch_.write("soname.txt", "libx.so\n");
  // A hex escape in C++ runs on as long as hex digits follow, so the character after \xfe must not
  // be one; the dot ends it here.
  const std::string binary = scratch_.write("bad.txt", "lib\xff\xfe.so");
  // Lies in the scratch directory but is not created, so it is certain to be missing.
  const std::string missing = scratch_.file("missing.txt");
  run_rows({
      {"text with a line break", {"--set-soname", "@" + text, "f"}, "", 1, Expect::empty(),
       Expect::parts({"Error: Can't parse ELF: \"f\"\n"})},
      {"@ alone", {"--set-soname", "@", "f"}, "", 2, Expect::empty(),
       usage_error("invalid value '@' for '--set-soname <SONAME>': No such file or directory (os error 2)")},
      {"not UTF-8", {"--set-soname", "@" + binary, "f"}, "", 2, Expect::empty(),
       usage_error("invalid value '@" + binary + "' for '--set-soname <SONAME>': stream did not contain valid UTF-8")},
      {"missing file", {"--add-needed", "@" + missing, "f"}, "", 2, Expect::empty(),
       usage_error("invalid value '@" + missing + "' for '--add-needed <LIBRARY>': No such file or directory (os error 2)")},
      {"second value of a pair", {"--replace-needed", "a", "@" + missing, "f"}, "", 2, Expect::empty(),
       Expect::parts({"for '--replace-needed <LIB_ORIG> <LIB_NEW>': No such file or directory (os error 2)"})},
      {"argument not UTF-8", {"--set-soname", "x\xff", "f"}, "", 2, Expect::empty(),
       usage_error("invalid UTF-8 was detected in one or more arguments")},
  });
}

// Errors raised after parsing start with "Error:" and give status 1, where the parser's own start
// with "error:" and give 2. In the row with "missing-one" the second name could not be converted
// either, but the first failure ends the run before it is looked at. With --generate the file
// names are not looked at, so the same bad name does no harm.
TEST_F(Conformance, MainLoopErrors) {
  run_rows({
      {"no file name", {"--print-rpath"}, "", 1, Expect::empty(), Expect::exact("Error: Filenames error\n")},
      {"output with two files", {"-o", "out", "a", "b"}, "", 1, Expect::empty(),
       Expect::exact("Error: --output option only allowed with single input file\n")},
      {"file name with 0xFF", {"\xff.out"}, "", 1, Expect::empty(),
       Expect::exact("Error: Can't convert \"\\xFF.out\" into a string\n")},
      {"escaped name", {"a\tb\"c"}, "", 1, Expect::empty(),
       Expect::parts({"Error: Can't parse ELF: \"a\\tb\\\"c\"\n"})},
      {"first file ends the run", {"missing-one", "\xff"}, "", 1, Expect::empty(),
       Expect::parts({"Error: Can't parse ELF: \"missing-one\"\n"})},
      {"generator with a file", {"--generate", "zsh", "\xff"}, "", 0,
       Expect::parts({"#compdef morv-trellium\n"}), Expect::empty()},
      {"generator name", {"--generate", "Bash"}, "", 2, Expect::empty(),
       Expect::parts({"error: invalid value 'Bash' for '--generate <generator>'\n"
                      "  [possible values: bash, elvish, fish, powershell, zsh]\n"})},
  });
}

// The manual page goes to the named file and nothing to the standard streams. The row over a file
// also passes "f", which does not exist, and still succeeds: generating ends the run before the
// input files. When both generators are given, the completion script wins and no page is written.
TEST_F(Conformance, ManualPageFile) {
  const std::string nowhere = scratch_.file("no-such-dir/page.1");
  const std::string page = scratch_.write("page.1", "old content that is longer than nothing");
  const std::string skipped = scratch_.file("skipped.1");
  run_rows({
      {"missing folder", {"--generate-manpage", nowhere}, "", 1, Expect::empty(),
       Expect::exact("Error: No such file or directory (os error 2)\n")},
      {"over a file", {"--generate-manpage", page, "f"}, "", 0, Expect::empty(), Expect::empty()},
      {"both generators", {"--generate-manpage", skipped, "--generate", "fish"}, "", 0,
       Expect::parts({"complete -c morv-trellium"}), Expect::empty()},
  });
  // Neither the missing folder nor the file may have been created by the failed run.
  EXPECT_FALSE(file_exists(nowhere));
  // The page must begin at the first byte of the file, in front of which none of the old content
  // may remain.
  EXPECT_EQ(read_file(page).rfind(".TH \"MORV-TRELLIUM\" \"1\"", 0), 0u);
  EXPECT_FALSE(file_exists(skipped));
}

// Writing to /dev/full fails with "no space left" (error 28), which must turn into a message and
// status 1. A closed stream is treated differently: closing standard output gives status 0, and
// closing standard error leaves the status as it would have been. In the pipe row the reader may
// leave before the tool writes, so "exit 0" fixes the status and standard error is not checked.
TEST_F(Conformance, BrokenStandardStreams) {
  run_rows({
      {"script to a full device", {}, "$T --generate bash >/dev/full", 1, Expect::empty(),
       Expect::exact("Error: failed to write completion file\n")},
      {"version to a full device", {}, "$T -V >/dev/full", 1, Expect::empty(),
       Expect::exact("Error: No space left on device (os error 28)\n")},
      {"error with stderr closed", {}, "$T --print-rpath 2>&-", 1, Expect::empty(), Expect::empty()},
      {"usage error with stderr closed", {}, "$T --debug --debug 2>&-", 2, Expect::empty(), Expect::empty()},
      {"no argument with stderr closed", {}, "$T 2>&-", 2, Expect::empty(), Expect::empty()},
      {"script with stdout closed", {}, "$T --generate bash >&-", 0, Expect::empty(), Expect::empty()},
      {"script into a closed pipe", {}, "$T --generate bash | true; exit 0", 0, Expect::empty(), Expect::any()},
  });
  // The parser's messages are coloured only when the environment asks for it; the error report never.
  const CommandResult forced = run_command("CLICOLOR_FORCE=1 " + shell_quote(tool_path()) + " --bogus");
  // Standard error is captured here and not shown on a terminal, so the colour comes from the
  // variable alone. The expected codes are bold, red and, after the word, reset.
  EXPECT_EQ(forced.exit_code, 2);
  EXPECT_NE(forced.err.find("\x1b[1m\x1b[31merror:\x1b[0m"), std::string::npos) << forced.err;
  // When both variables are set, NO_COLOR wins.
  const CommandResult vetoed = run_command("NO_COLOR=1 CLICOLOR_FORCE=1 " + shell_quote(tool_path()) + " --bogus");
  EXPECT_EQ(vetoed.err.find('\x1b'), std::string::npos);
  // --debug without a file passes the parser and fails afterwards, so the message comes from the
  // error report and must be plain despite the variable.
  const CommandResult report = run_command("CLICOLOR_FORCE=1 " + shell_quote(tool_path()) + " --debug");
  EXPECT_EQ(report.err, "Error: Filenames error\n");

  // The report with standard output closed still reaches standard error, not a reused descriptor.
  const CommandResult closed_out = run_command("T=" + shell_quote(tool_path()) + "; $T --print-rpath >&-");
  EXPECT_EQ(closed_out.exit_code, 1);
  EXPECT_EQ(closed_out.err, "Error: Filenames error\n");
}

// Starts the tool through a link with another name. The usage line follows the name it was started
// by, while the version text and the completion script keep the tool's own.
TEST_F(Conformance, NamesFollowTheStartedFile) {
  const std::string link = scratch_.file("other-name");
  // A relative link target is resolved from the link's own directory, so the link leads to the
  // tool when tool_path() is absolute.
  ASSERT_EQ(::symlink(tool_path().c_str(), link.c_str()), 0);
  const CommandResult help = run_command({link, "-h"});
  EXPECT_NE(help.out.find("Usage: other-name [OPTIONS] [filenames]..."), std::string::npos);
  const CommandResult version = run_command({link, "-V"});
  EXPECT_EQ(version.out, "morv-trellium 0.17.0.0\n");
  const CommandResult script = run_command({link, "--generate", "bash"});
  // The shell function's name is the tool's with the hyphen turned into an underscore.
  EXPECT_NE(script.out.find("complete -F _morv_trellium"), std::string::npos);
  EXPECT_EQ(script.out.find("other-name"), std::string::npos);
}

}  // namespace
}  // namespace morv::test
