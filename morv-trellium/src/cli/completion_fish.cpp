/*
 * Builds a fish script with one independent `complete` line for each visible option, so there is
 * no function to define or register.
 */
#include <string>

#include "cli/completion.hpp"

namespace morv::cli {
namespace {

std::string fish_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Inside fish single quotes a backslash still escapes a quote or another backslash, so both
    // need one.
    if (c == '\'' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "'";
}

}  // namespace

std::string fish_completion(const Command& command) {
  std::string out;
  for (const Arg* arg : visible_options(command)) {
    std::string line = "complete -c " + command.bin_name;
    if (arg->short_name != 0) {
      line += std::string(" -s ") + arg->short_name;
    }
    line += " -l " + std::string(arg->long_name);
    if (!summary(*arg).empty()) {
      line += " -d " + fish_quoted(summary(*arg));
    }
    // Tested before takes_value(), because this rule needs the fixed list with file names turned
    // off (`-f`), whereas other values force file names on (`-F`).
    if (arg->rule == ValueRule::SHELL) {
      std::string names;
      for (const ShellName& shell : kShellNames) {
        names += (names.empty() ? "" : " ") + std::string(shell.name);
      }
      line += " -r -f -a " + fish_quoted(names);
    } else if (arg->takes_value()) {
      line += " -r -F";
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace morv::cli
