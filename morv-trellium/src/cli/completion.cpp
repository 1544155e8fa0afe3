/*
 * Chooses the script generator for a shell and implements the filtering, summary and quoting
 * helpers that the generators build on. The pointers from visible_options() refer to
 * `command.args`, so that vector must not change while they are in use.
 */
#include "cli/completion.hpp"

#include "cli/help.hpp"

namespace morv::cli {

std::string generate_completion(const Command& command, CompletionShell shell) {
  switch (shell) {
    case CompletionShell::BASH: return bash_completion(command);
    case CompletionShell::ELVISH: return elvish_completion(command);
    case CompletionShell::FISH: return fish_completion(command);
    case CompletionShell::POWERSHELL: return powershell_completion(command);
    case CompletionShell::ZSH: break;
  }
  return zsh_completion(command);
}

std::vector<const Arg*> visible_options(const Command& command) {
  std::vector<const Arg*> out;
  for (const Arg& arg : command.args) {
    if (!arg.hidden && !arg.is_positional()) {
      out.push_back(&arg);
    }
  }
  return out;
}

std::string_view summary(const Arg& arg) {
  const std::vector<std::string_view> lines = help_lines(arg.help_for(false));
  return lines.empty() ? std::string_view() : lines.front();
}

std::string sh_single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // A single-quoted string cannot contain its own quote, so it is closed, an escaped quote
    // added, and reopened: `it's` becomes `'it'\''s'`.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string function_name(std::string_view program) {
  std::string out;
  for (char c : program) {
    // Works byte by byte: `my-tool.2` becomes `my_tool_2`, and a two-byte UTF-8 letter becomes two
    // underscores.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += plain ? c : '_';
  }
  return out;
}

}  // namespace morv::cli
