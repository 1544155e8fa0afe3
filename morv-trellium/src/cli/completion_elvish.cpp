/*
 * Builds an elvish completer and stores it in the editor's completer map under the command's
 * `bin_name`. The script looks only at the last word: one that starts with a hyphen gets the
 * option candidates, and another gets file names.
 */
#include <string>

#include "cli/completion.hpp"

namespace morv::cli {
namespace {

// Elvish single-quoted strings double their quotes.
std::string elvish_quoted(std::string_view text) {
  // `it's` becomes `'it''s'`.
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') {
      out += '\'';
    }
  }
  return out + "'";
}

}  // namespace

std::string elvish_completion(const Command& command) {
  std::string out;
  out += "use str;\n\n";
  out += "set edit:completion:arg-completer[" + command.bin_name + "] = {|@words|\n";
  out += "    fn cand {|text desc|\n";
  out += "        edit:complex-candidate $text &display=$text' '$desc\n";
  out += "    }\n";
  out += "    var current = $words[-1]\n";
  out += "    if (str:has-prefix $current '-') {\n";
  for (const Arg* arg : visible_options(command)) {
    // The short and the long form are separate candidates with the same description, quoted once
    // for both.
    const std::string description = elvish_quoted(summary(*arg));
    if (arg->short_name != 0) {
      out += "        cand " + elvish_quoted(std::string("-") + arg->short_name) + " " + description + "\n";
    }
    out += "        cand " + elvish_quoted("--" + std::string(arg->long_name)) + " " + description + "\n";
  }
  out += "    } else {\n";
  out += "        edit:complete-filename $current\n";
  out += "    }\n";
  out += "}\n";
  return out;
}

}  // namespace morv::cli
