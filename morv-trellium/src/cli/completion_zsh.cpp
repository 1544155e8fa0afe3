/*
 * Builds a zsh script whose function passes one specification for each visible option, and one for
 * a visible positional argument, to `_arguments`. option_spec() assembles a specification from the
 * escaped summary and the value actions. Text is escaped for `_arguments` first and quoted for the
 * shell second, because the shell removes its quotes before `_arguments` reads the backslashes.
 */
#include <string>

#include "cli/completion.hpp"

namespace morv::cli {
namespace {

// A description inside an _arguments option description: brackets, colons and backslashes are escaped.
std::string zsh_description(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string value_action(const Arg& arg) {
  if (arg.rule == ValueRule::SHELL) {
    std::string names;
    for (const ShellName& shell : kShellNames) {
      names += (names.empty() ? "" : " ") + std::string(shell.name);
    }
    return "(" + names + ")";
  }
  return "_files";
}

std::string option_spec(const Arg& arg) {
  const bool repeatable = arg.action == Action::APPEND;
  std::string names = "--" + std::string(arg.long_name);
  std::string entry;
  std::string value_part;
  for (int i = 0; i < arg.values; ++i) {
    value_part += ":" + zsh_description(arg.value_name(static_cast<size_t>(i))) + ":" + value_action(arg);
  }
  const std::string tail = "[" + zsh_description(summary(arg)) + "]" + value_part;
  if (arg.short_name != 0) {
    // The parentheses list the spellings no longer offered once one of them is used; `*` allows
    // repetition instead. The braces stay outside the quotes so that zsh expands them: `'(-o
    // --output)'{-o,--output}'[Text]:FILE:_files'` becomes two specifications with the same tail.
    const std::string exclusion = repeatable ? "*" : "(-" + std::string(1, arg.short_name) + " " + names + ")";
    entry = sh_single_quoted(exclusion) + "{-" + std::string(1, arg.short_name) + "," + names + "}" +
            sh_single_quoted(tail);
  } else {
    entry = sh_single_quoted((repeatable ? "*" : "") + names + (arg.takes_value() ? "=" : "") + tail);
  }
  return entry;
}

}  // namespace

std::string zsh_completion(const Command& command) {
  const std::string function = "_" + function_name(command.bin_name);
  std::string out = "#compdef " + command.bin_name + "\n\n";
  out += "autoload -U is-at-least\n\n";
  out += function + "() {\n";
  out += "    typeset -A opt_args\n";
  out += "    typeset -a _arguments_options\n";
  out += "    local ret=1\n\n";
  out += "    if is-at-least 5.2; then\n";
  out += "        _arguments_options=(-s -S -C)\n";
  out += "    else\n";
  out += "        _arguments_options=(-s -C)\n";
  out += "    fi\n\n";
  out += "    local context curcontext=\"$curcontext\" state line\n";
  out += "    _arguments \"${_arguments_options[@]}\" \\\n";
  for (const Arg* arg : visible_options(command)) {
    // Each line ends in a backslash, so the `_arguments` call runs on to `&& ret=0`.
    out += option_spec(*arg) + " \\\n";
  }
  const Arg* positional = command.positional();
  if (positional != nullptr && !positional->hidden) {
    out += sh_single_quoted("*::" + zsh_description(positional->value_name(0)) + ":_files") + " \\\n";
  }
  out += "&& ret=0\n";
  out += "    return ret\n";
  out += "}\n\n";
  // When zsh autoloads the script, this body runs under the function's own name and must do the
  // first completion itself. When it is sourced, it only registers the function.
  out += "if [ \"$funcstack[1]\" = \"" + function + "\" ]; then\n";
  out += "    " + function + " \"$@\"\n";
  out += "else\n";
  out += "    compdef " + function + " " + command.bin_name + "\n";
  out += "fi\n";
  return out;
}

}  // namespace morv::cli
