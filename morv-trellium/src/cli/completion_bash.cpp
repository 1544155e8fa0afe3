/*
 * Builds a bash script made of one completion function and its registration with `complete`. The
 * function first handles a current word that starts with a hyphen by offering the option words,
 * then looks at the previous word to decide what kind of value to offer. The option words and the
 * value cases both come from the visible options, so hidden arguments appear in neither.
 */
#include <string>

#include "cli/completion.hpp"

namespace morv::cli {
namespace {

std::string option_words(const Command& command) {
  std::string words;
  for (const Arg* arg : visible_options(command)) {
    if (arg->short_name != 0) {
      words += std::string(words.empty() ? "" : " ") + "-" + arg->short_name;
    }
    words += (words.empty() ? "--" : " --") + std::string(arg->long_name);
  }
  return words;
}

// One case per option that takes a value: the shell names, or file names.
std::string value_cases(const Command& command) {
  std::string cases;
  for (const Arg* arg : visible_options(command)) {
    if (!arg->takes_value()) {
      continue;
    }
    // Both spellings share one case: long name `output` with short name `o` gives the pattern
    // `--output|-o`.
    std::string patterns = "--" + std::string(arg->long_name);
    if (arg->short_name != 0) {
      patterns += std::string("|-") + arg->short_name;
    }
    std::string reply = "$(compgen -f -- \"${cur}\")";
    if (arg->rule == ValueRule::SHELL) {
      std::string names;
      for (const ShellName& shell : kShellNames) {
        names += (names.empty() ? "" : " ") + std::string(shell.name);
      }
      reply = "$(compgen -W \"" + names + "\" -- \"${cur}\")";
    }
    cases += "        " + patterns + ")\n            COMPREPLY=(" + reply + ")\n            return 0\n            ;;\n";
  }
  return cases;
}

}  // namespace

std::string bash_completion(const Command& command) {
  const std::string function = "_" + function_name(command.bin_name);
  std::string out;
  out += function + "() {\n";
  out += "    local cur prev opts\n";
  out += "    COMPREPLY=()\n";
  out += "    cur=\"${COMP_WORDS[COMP_CWORD]}\"\n";
  out += "    prev=\"\"\n";
  // On word 0 there is no previous word, so the index is not reduced below zero and `prev` stays
  // empty.
  out += "    if [[ ${COMP_CWORD} -gt 0 ]]; then\n";
  out += "        prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  out += "    fi\n";
  out += "    opts=\"" + option_words(command) + "\"\n";
  // This test returns before the `case`, so a word starting with a hyphen completes as an option
  // even right after an option that takes a value.
  out += "    if [[ ${cur} == -* ]]; then\n";
  out += "        COMPREPLY=($(compgen -W \"${opts}\" -- \"${cur}\"))\n";
  out += "        return 0\n";
  out += "    fi\n";
  out += "    case \"${prev}\" in\n";
  out += value_cases(command);
  out += "        *)\n";
  out += "            COMPREPLY=($(compgen -f -- \"${cur}\"))\n";
  out += "            ;;\n";
  out += "    esac\n";
  out += "    return 0\n";
  out += "}\n\n";
  // `nosort` exists from bash 4.4 on, and `complete` rejects an option it does not know. Version
  // 4.4 passes the first pair of tests, 5.0 passes the last one, and 4.3 goes to the `else`
  // branch.
  out += "if [[ \"${BASH_VERSINFO[0]}\" -eq 4 && \"${BASH_VERSINFO[1]}\" -ge 4 || \"${BASH_VERSINFO[0]}\" -gt 4 ]]; then\n";
  out += "    complete -F " + function + " -o nosort -o bashdefault -o default " + command.bin_name + "\n";
  out += "else\n";
  out += "    complete -F " + function + " -o bashdefault -o default " + command.bin_name + "\n";
  out += "fi\n";
  return out;
}

}  // namespace morv::cli
