/*
 * Builds a PowerShell script that registers a native argument completer for the command's
 * `bin_name`. The script holds a fixed array of option candidates, which candidate() writes one
 * line at a time, and filters and sorts it on each completion request.
 */
#include <string>

#include "cli/completion.hpp"

namespace morv::cli {
namespace {

// PowerShell single-quoted strings double their quotes.
std::string ps_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  return out + "'";
}

std::string candidate(std::string_view word, std::string_view list_text, std::string_view description) {
  // CompletionResult refuses an empty tooltip, so an option without help shows its list text there
  // instead.
  return "        [CompletionResult]::new(" + ps_quoted(word) + ", " + ps_quoted(list_text) +
         ", [CompletionResultType]::ParameterName, " +
         ps_quoted(description.empty() ? list_text : description) + ")\n";
}

}  // namespace

std::string powershell_completion(const Command& command) {
  std::string out;
  out += "using namespace System.Management.Automation\n";
  out += "using namespace System.Management.Automation.Language\n\n";
  out += "Register-ArgumentCompleter -Native -CommandName " + ps_quoted(command.bin_name) + " -ScriptBlock {\n";
  out += "    param($wordToComplete, $commandAst, $cursorPosition)\n\n";
  out += "    $completions = @(\n";
  for (const Arg* arg : visible_options(command)) {
    const std::string long_word = "--" + std::string(arg->long_name);
    if (arg->short_name != 0) {
      out += candidate(std::string("-") + arg->short_name, std::string(1, arg->short_name), summary(*arg));
    }
    out += candidate(long_word, arg->long_name, summary(*arg));
  }
  out += "    )\n\n";
  // The typed word acts as a prefix, so `--he` keeps `--help` and an empty word keeps every
  // candidate. `-like` ignores case, so `-v` also keeps `-V`.
  out += "    $completions.Where{ $_.CompletionText -like \"$wordToComplete*\" } |\n";
  // The list text has no hyphens, so `h` and `help` sort next to each other.
  out += "        Sort-Object -Property ListItemText\n";
  out += "}\n";
  return out;
}

}  // namespace morv::cli
