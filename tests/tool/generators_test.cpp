// Completion scripts and the manual page, as the tool writes them: each must be accepted by
// the program that reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/fixtures.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

// Runs the tool to generate shell completion scripts and a manual page, then checks them both as
// text and through the programs that read them. The tests share a fixture that requires the tool's
// path and writes each script into a scratch directory, from where the shells or the text searches
// take it. This list drives the searches: a name added here is looked for in the script of each of
// five shells and in the options section of the manual page. Hidden options and the alias are left
// out of it, and separate checks expect them to be absent.
const char* const kVisibleOptions[] = {
    "set-interpreter", "page-size", "print-interpreter", "print-os-abi", "set-os-abi",
    "print-soname", "set-soname", "print-rpath", "set-rpath", "add-rpath", "shrink-rpath",
    "remove-rpath", "allowed-rpath-prefixes", "force-rpath", "print-needed", "add-needed",
    "remove-needed", "replace-needed", "clear-symbol-version", "remove-needed-version",
    "print-execstack", "clear-execstack", "set-execstack", "output", "no-sort", "debug",
    "no-default-lib", "no-clobber-old-sections", "add-debug-tag", "rename-dynamic-symbols",
    "help", "version"};

class Generators : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test goes on to run an empty
  // program path.
  void SetUp() override {
    if (tool_path().empty()) {
      FAIL() << "MORV_TOOL is not set (ctest sets it)";
    }
  }

  // The script for a shell, written to a file in the scratch directory.
  std::string script(const std::string& shell) {
    const CommandResult result = run_command({tool_path(), "--generate", shell});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns a string. After a failure the caller still gets a path, to whatever
    // the tool printed.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return scratch_.write("complete." + shell, result.out);
  }

  ScratchDir scratch_{"generators"};
};

TEST_F(Generators, ScriptsParseInTheirShells) {
  for (const std::string shell : {"bash", "zsh", "fish"}) {
    ASSERT_TRUE(have_program(shell)) << shell << " is needed (scripts/deps.sh test installs it)";
    const std::string path = script(shell);
    // With -n the shell reads and parses the script without executing its commands.
    const CommandResult check = run_command({shell, "-n", path});
    EXPECT_EQ(check.exit_code, 0) << shell << ": " << check.err;
    const std::string text = read_file(path);
    EXPECT_NE(text.find("morv-trellium"), std::string::npos) << shell;
    EXPECT_EQ(text.find("generate"), std::string::npos) << shell << ": hidden options stay out";
    // The two leading hyphens matter: "--set-interpreter" and "--print-interpreter" are visible
    // options and do not contain "--interpreter".
    EXPECT_EQ(text.find("--interpreter"), std::string::npos) << shell << ": the alias stays out";
    EXPECT_EQ(text.find("-l interpreter"), std::string::npos) << shell << ": the alias stays out";
  }
}

TEST_F(Generators, EveryScriptNamesEveryVisibleOption) {
  // Only the text is searched, so none of these shells has to be installed.
  for (const std::string shell : {"bash", "elvish", "fish", "powershell", "zsh"}) {
    const std::string text = read_file(script(shell));
    for (const char* option : kVisibleOptions) {
      // Fish scripts name a long option as "-l name" without hyphens. The space behind it keeps
      // "-l remove-needed-version" from passing for "remove-needed".
      const std::string word = shell == "fish" ? std::string("-l ") + option + " " : std::string("--") + option;
      EXPECT_NE(text.find(word), std::string::npos)
          << shell << " lacks " << option;
    }
  }
}

TEST_F(Generators, BashCompletesOptionPrefixes) {
  const std::string path = script("bash");
  // Stands in for an interactive Tab: it fills the variables bash would set, calls the completion
  // function directly and prints the replies joined by spaces. The words go in unquoted, so
  // "morv-trellium --set-s" becomes elements 0 and 1, and index 1 is the word being completed.
  const auto complete = [&](const std::string& words, int index) {
    return run_command({"bash", "-c",
                        "source " + shell_quote(path) + " && COMP_WORDS=(" + words +
                            ") && COMP_CWORD=" + std::to_string(index) +
                            " && _morv_trellium && echo \"${COMPREPLY[*]}\""});
  };
  CommandResult result = complete("morv-trellium --set-s", 1);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "--set-soname\n");
  result = complete("morv-trellium --print-", 1);
  // The whole line is compared, so the order of the candidates counts too.
  EXPECT_EQ(result.out,
            "--print-interpreter --print-os-abi --print-soname --print-rpath --print-needed "
            "--print-execstack\n");
  // The completion is registered for the command.
  result = run_command({"bash", "-c", "source " + shell_quote(path) + " && complete -p morv-trellium"});
  EXPECT_NE(result.out.find("-F _morv_trellium"), std::string::npos) << result.out;
}

TEST_F(Generators, ManPagePassesLintAndListsTheOptions) {
  ASSERT_TRUE(have_program("mandoc")) << "mandoc is needed (scripts/deps.sh test installs it)";
  const std::string page = scratch_.file("morv-trellium.1");
  const CommandResult result = run_command({tool_path(), "--generate-manpage", page});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");
  // The page carries no date (none is given to it); that is the only remark allowed.
  const CommandResult lint = run_command({"mandoc", "-T", "lint", page});
  const std::string remarks = lint.out + lint.err;
  // Counting newlines counts the remarks, one to a line; the next check makes sure that the one
  // allowed is the date.
  EXPECT_EQ(std::count(remarks.begin(), remarks.end(), '\n'), 1) << remarks;
  EXPECT_NE(remarks.find("WARNING: missing date"), std::string::npos) << remarks;

  const std::string text = read_file(page);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test. The empty third field is the date that lint misses.
  EXPECT_EQ(text.rfind(".TH \"MORV-TRELLIUM\" \"1\" \"\" \"morv-trellium 0.17.0.0\" \"\"\n", 0), 0u)
      << text.substr(0, 80);
  const size_t options = text.find("\n.SH OPTIONS\n");
  const size_t version = text.find("\n.SH VERSION\n");
  ASSERT_NE(options, std::string::npos);
  ASSERT_NE(version, std::string::npos);
  // Cutting out the section keeps a name mentioned elsewhere on the page from counting as its
  // entry; VERSION has to follow OPTIONS for this length to hold.
  const std::string section = text.substr(options, version - options);
  for (const char* option : kVisibleOptions) {
    std::string escaped = "\\fB\\-\\-";
    for (const char* c = option; *c != '\0'; ++c) {
      // The page writes each hyphen as "\-", so "set-rpath" is sought as "\fB\-\-set\-rpath\fR".
      // The closing "\fR" ends the name, so a longer option cannot match in its place.
      escaped += *c == '-' ? std::string("\\-") : std::string(1, *c);
    }
    EXPECT_NE(section.find(escaped + "\\fR"), std::string::npos) << option;
  }
  EXPECT_EQ(section.find("generate"), std::string::npos);
  EXPECT_NE(section.find("[\\fIfilenames\\fR]..."), std::string::npos);

  // The formatted page reads as text: the long help of an option is there.
  const CommandResult shown = run_command({"mandoc", "-T", "utf8", page});
  EXPECT_NE(shown.out.find("Use sparingly and with caution."), std::string::npos);
}

}  // namespace
}  // namespace morv::test
