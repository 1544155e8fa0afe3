#pragma once
// Shell-completion scripts made from a prepared command definition; hidden arguments are
// left out. Each script completes the command under `command.bin_name`.
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace morv::cli {

std::string generate_completion(const Command& command, CompletionShell shell);

std::string bash_completion(const Command& command);
std::string elvish_completion(const Command& command);
std::string fish_completion(const Command& command);
std::string powershell_completion(const Command& command);
std::string zsh_completion(const Command& command);

// Helpers the generators share.
std::vector<const Arg*> visible_options(const Command& command);
// The first line of an argument's short help, for one-line descriptions.
std::string_view summary(const Arg& arg);
// `text` in single quotes for a POSIX shell or zsh.
std::string sh_single_quoted(std::string_view text);
// A shell function name made from the program name: letters, digits and underscores.
std::string function_name(std::string_view program);

}  // namespace morv::cli
