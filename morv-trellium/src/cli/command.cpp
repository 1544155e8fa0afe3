/*
 * Supplies the lookups and the display text that work on a command's argument table. The lookups
 * scan `args` in order and return the first match, or null, as a pointer into that vector.
 * prepare() appends to the vector, which can move its elements, so it has to run before such
 * pointers are kept. Display text is built up from value_name() through value_placeholders() to
 * arg_display().
 */
#include "cli/command.hpp"

namespace morv::cli {

// An option with two values and the single name FILE shows FILE for both, since index 1 has no
// name of its own and takes the first one.
std::string_view Arg::value_name(size_t i) const {
  if (i < value_names.size() && !value_names[i].empty()) {
    return value_names[i];
  }
  if (i > 0 && !value_names[0].empty()) {
    return value_names[0];
  }
  return id;
}

std::string_view Arg::help_for(bool long_form) const {
  if (long_form) {
    return long_help.empty() ? help : long_help;
  }
  return help.empty() ? long_help : help;
}

void Command::prepare() {
  if (prepared) {
    return;
  }
  prepared = true;
  // Appended after the command's own arguments, so a `-h` or `-V` that the command defines itself
  // is found first.
  args.push_back(Arg{.id = "help",
                     .long_name = "help",
                     .short_name = 'h',
                     .action = Action::HELP,
                     .help = "Print help (see more with '--help')",
                     .long_help = "Print help (see a summary with '-h')"});
  args.push_back(Arg{.id = "version",
                     .long_name = "version",
                     .short_name = 'V',
                     .action = Action::VERSION,
                     .help = "Print version"});
}

const Arg* Command::find_long(std::string_view name) const {
  for (const Arg& arg : args) {
    // An empty `name` must match neither the positional argument, whose long name is empty, nor an
    // argument without an alias.
    if (!arg.is_positional() && (arg.long_name == name || (!arg.alias.empty() && arg.alias == name))) {
      return &arg;
    }
  }
  return nullptr;
}

const Arg* Command::find_short(char name) const {
  for (const Arg& arg : args) {
    if (arg.short_name != 0 && arg.short_name == name) {
      return &arg;
    }
  }
  return nullptr;
}

const Arg* Command::find_id(std::string_view id) const {
  for (const Arg& arg : args) {
    if (arg.id == id) {
      return &arg;
    }
  }
  return nullptr;
}

const Arg* Command::positional() const {
  for (const Arg& arg : args) {
    if (arg.is_positional()) {
      return &arg;
    }
  }
  return nullptr;
}

std::string value_placeholders(const Arg& arg) {
  std::string out;
  // kOneOrMore is -1 and would skip the loop, so it counts as one placeholder.
  const int count = arg.values == kOneOrMore ? 1 : arg.values;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      out += ' ';
    }
    out += '<';
    out += arg.value_name(static_cast<size_t>(i));
    out += '>';
  }
  return out;
}

std::string arg_display(const Arg& arg, bool with_short) {
  if (arg.is_positional()) {
    std::string out = "[" + std::string(arg.value_name(0)) + "]";
    if (arg.values == kOneOrMore) {
      out += "...";
    }
    return out;
  }
  std::string out;
  if (with_short && arg.short_name != 0) {
    out = std::string("-") + arg.short_name + ", ";
  }
  out += arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + std::string(arg.long_name);
  if (arg.takes_value()) {
    out += ' ' + value_placeholders(arg);
  }
  return out;
}

}  // namespace morv::cli
