#pragma once
// The definition of a command line: the command and its arguments. One table of arguments
// drives parsing, help, usage, completion scripts and the manual page.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace morv::cli {

enum class CompletionShell : uint8_t { BASH, ELVISH, FISH, POWERSHELL, ZSH };

struct ShellName {
  CompletionShell shell;
  std::string_view name;
};
inline constexpr std::array<ShellName, 5> kShellNames{{
    {CompletionShell::BASH, "bash"},
    {CompletionShell::ELVISH, "elvish"},
    {CompletionShell::FISH, "fish"},
    {CompletionShell::POWERSHELL, "powershell"},
    {CompletionShell::ZSH, "zsh"},
}};

// FLAG: no value, true when given. SET: given at most once. APPEND: any number of times.
// HELP and VERSION are the parser's own -h/--help and -V/--version.
enum class Action : uint8_t { FLAG, SET, APPEND, HELP, VERSION };

// How a value's bytes become its stored value.
enum class ValueRule : uint8_t { NONE, TEXT, U64, PATH, SHELL };

// A text value's own conversion (for example reading it from a file). Returns false and a
// cause for the usage error when the value is refused.
using TextConverter = bool (*)(const std::string& raw, std::string& value, std::string& cause);

// A further check of a number; returns the cause of the usage error, or null when it is fine.
using NumberCheck = const char* (*)(uint64_t value);

inline constexpr int kOneOrMore = -1;

struct Arg {
  std::string_view id{};
  std::string_view long_name{};  // without the hyphens; empty for the positional argument
  char short_name = 0;
  std::string_view alias{};  // accepted, never shown
  std::array<std::string_view, 2> value_names{};  // empty: the id is shown instead
  int values = 0;  // per occurrence: 0, 1, 2 or kOneOrMore
  Action action = Action::FLAG;
  ValueRule rule = ValueRule::NONE;
  bool hidden = false;
  std::string_view help{};       // shown by -h
  std::string_view long_help{};  // shown by --help
  TextConverter convert_text = nullptr;
  NumberCheck check_number = nullptr;

  bool is_positional() const { return long_name.empty() && short_name == 0; }
  bool takes_value() const { return values != 0; }
  // The name shown for value i.
  std::string_view value_name(size_t i) const;
  // The help for -h (or for --help when `long_form`), falling back to the other one.
  std::string_view help_for(bool long_form) const;
};

struct Command {
  std::string name;      // names the program in the version text, scripts and manual page
  std::string bin_name;  // the program as started, shown in usage and help lines
  std::string about;
  std::string version;
  bool help_on_no_args = false;
  std::vector<Arg> args;
  bool prepared = false;

  // Adds the parser's own -h/--help and -V/--version, once; every consumer of the definition
  // works on a prepared one.
  void prepare();

  const Arg* find_long(std::string_view name) const;  // a long name or an alias
  const Arg* find_short(char name) const;
  const Arg* find_id(std::string_view id) const;
  const Arg* positional() const;
};

// How an argument is named in messages and help: "--set-soname <SONAME>", "-o, --output
// <output>" (with `with_short`), "[filenames]...".
std::string arg_display(const Arg& arg, bool with_short = false);

// The value placeholders of an option: "<LIB_ORIG> <LIB_NEW>".
std::string value_placeholders(const Arg& arg);

}  // namespace morv::cli
