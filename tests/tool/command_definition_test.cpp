// The tool's argument table and the texts made from it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli/help.hpp"
#include "command_definition.hpp"

namespace morv::tool {
namespace {

// Pins the number of arguments and the positions of a few of them, so an insertion or a reordering
// in the table shows up here and the indexes must then be adjusted.
TEST(CommandDefinition, ThirtyThreeArgumentsInOrder) {
  const cli::Command command = build_command();
  ASSERT_EQ(command.args.size(), 33u);
  EXPECT_EQ(command.args.front().id, "interpreter");
  EXPECT_EQ(command.args.front().long_name, "set-interpreter");
  EXPECT_EQ(command.args.front().alias, "interpreter");
  EXPECT_EQ(command.args[1].id, "page-size");
  EXPECT_EQ(command.args[23].id, "output");
  EXPECT_EQ(command.args[23].short_name, 'o');
  EXPECT_EQ(command.args[30].long_name, "generate");
  EXPECT_EQ(command.args[30].id, "generator");
  EXPECT_TRUE(command.args.back().is_positional());
  EXPECT_EQ(command.args.back().id, "filenames");

  // Duplicates collapse in the set, so its size equals the number of arguments just when the ids
  // are unique. If the ids are views or strings, the command has to outlive the set, as it does
  // here.
  std::set<std::string_view> ids;
  int hidden = 0;
  int with_short = 0;
  for (const cli::Arg& arg : command.args) {
    ids.insert(arg.id);
    hidden += arg.hidden ? 1 : 0;
    with_short += arg.short_name != 0 ? 1 : 0;
    // An option's id equals its long name, with two exceptions: "interpreter" belongs to
    // --set-interpreter and "generator" to --generate. File names have no option name to compare.
    if (!arg.is_positional() && arg.id != "interpreter" && arg.id != "generator") {
      EXPECT_EQ(arg.id, arg.long_name);
    }
  }
  EXPECT_EQ(ids.size(), 33u);
  EXPECT_EQ(hidden, 2);
  EXPECT_EQ(with_short, 1);
}

TEST(CommandDefinition, NameAboutAndVersion) {
  cli::Command command = build_command();
  EXPECT_EQ(command.name, "morv-trellium");
  EXPECT_EQ(command.about, "Trellium based on MORV");
  EXPECT_EQ(command.version, "0.17.0.0");
  EXPECT_EQ(cli::version_text(command), "morv-trellium 0.17.0.0\n");
  // With this set, a start without arguments shows the help text.
  EXPECT_TRUE(command.help_on_no_args);
  // Each call builds a fresh definition.
  command.prepare();
  EXPECT_EQ(build_command().args.size(), 33u);
  // prepare() adds two arguments to this copy, 33 + 2 = 35, and the definition built anew above
  // still has 33.
  EXPECT_EQ(command.args.size(), 35u);
}

// Renders both forms from one prepared command. What they share is checked in the loop, and what
// tells them apart after it.
TEST(CommandDefinition, ShortAndLongHelpDiffer) {
  cli::Command command = build_command();
  command.bin_name = "tool-as-started";
  command.prepare();
  const std::string short_help = cli::render_help(command, false).render(false);
  const std::string long_help = cli::render_help(command, true).render(false);
  EXPECT_NE(short_help, long_help);
  for (const std::string& help : {short_help, long_help}) {
    // The usage line takes bin_name, while the text above it does not change with the name.
    EXPECT_EQ(help.rfind("Trellium based on MORV\n\nUsage: tool-as-started [OPTIONS] [filenames]...\n", 0), 0u);
    // The alias must stay out of the help. "--set-interpreter" does not trip this search, since it
    // has a single hyphen before "interpreter".
    EXPECT_EQ(help.find("--interpreter"), std::string::npos);
    // Also rules out "--generate-manpage", which begins with the same text.
    EXPECT_EQ(help.find("--generate"), std::string::npos);
    EXPECT_NE(help.find("--set-interpreter <INTERPRETER>"), std::string::npos);
    EXPECT_NE(help.find("-o, --output <output>"), std::string::npos);
    EXPECT_NE(help.find("--replace-needed <LIB_ORIG> <LIB_NEW>"), std::string::npos);
    EXPECT_NE(help.find("--set-os-abi <set-os-abi>"), std::string::npos);
    // Only a long text: both forms show it.
    EXPECT_NE(help.find("further rpath tuning."), std::string::npos);
    EXPECT_NE(help.find("Use sparingly and with caution."), std::string::npos);
    EXPECT_NE(help.find("-h, --help"), std::string::npos);
    EXPECT_NE(help.find("-V, --version"), std::string::npos);
  }
  // Details belong to the long help alone; each is sought in both forms, so a sentence that
  // vanished from both would fail as well.
  EXPECT_EQ(short_help.find("The ABI parameter is pretty flexible."), std::string::npos);
  EXPECT_NE(long_help.find("The ABI parameter is pretty flexible."), std::string::npos);
  EXPECT_EQ(short_help.find("So instead of the name `write@GLIBC_2.2.5` it is just `write`."), std::string::npos);
  EXPECT_NE(long_help.find("So instead of the name `write@GLIBC_2.2.5` it is just `write`."), std::string::npos);
  // The line break in the pattern checks that the short description ends there.
  EXPECT_NE(short_help.find("Adds DT_DEBUG tag to the `.dynamic` section\n"), std::string::npos);
}

TEST(CommandDefinition, HelpInColourOnlyWhenAsked) {
  cli::Command command = build_command();
  command.bin_name = "morv-trellium";
  command.prepare();
  const cli::StyledText help = cli::render_help(command, false);
  // The escape byte 0x1b begins each terminal colour sequence, so its absence means plain text. In
  // the coloured form the option name stands between bold and reset.
  EXPECT_EQ(help.render(false).find('\x1b'), std::string::npos);
  EXPECT_NE(help.render(true).find("\x1b[1m--debug\x1b[0m"), std::string::npos);
}

// The check returns null for an accepted size and something else for a refused one. 1 << 63 is the
// highest single bit; UINT64_MAX has 64 bits set and is refused.
TEST(CommandDefinition, PageSizeCheck) {
  EXPECT_EQ(check_page_size(0), nullptr);
  EXPECT_EQ(check_page_size(1), nullptr);
  EXPECT_EQ(check_page_size(1ull << 63), nullptr);
  EXPECT_NE(check_page_size(3), nullptr);
  EXPECT_NE(check_page_size(UINT64_MAX), nullptr);
}

}  // namespace
}  // namespace morv::tool
