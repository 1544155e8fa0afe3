/*
 * Turns a command definition into styled help, usage and version text. The full help is the
 * description, the usage line, then a section for positional arguments and one for options, each
 * measured and laid out on its own. A section puts help either beside every argument or under
 * every argument, never a mixture. Hidden arguments are dropped before anything is measured, so
 * they do not affect the alignment.
 */
#include "cli/help.hpp"

#include <algorithm>

namespace morv::cli {
namespace {

constexpr size_t kLongHelpIndent = 10;
// Wider short help goes under each option instead of beside it.
constexpr size_t kLineWidth = 100;

bool has_visible_options(const Command& command) {
  return std::any_of(command.args.begin(), command.args.end(),
                     [](const Arg& arg) { return !arg.hidden && !arg.is_positional(); });
}

// "  -o, --output <output>" or "      --debug": long names line up whether or not a short
// name comes first.
std::string option_column(const Arg& arg) {
  if (arg.is_positional()) {
    return "  " + arg_display(arg);
  }
  // Six spaces replace the two-space indent plus the four characters of "-o, ".
  return (arg.short_name != 0 ? "  " : "      ") + arg_display(arg, true);
}

void add_option_column(StyledText& text, const Arg& arg) {
  const std::string column = option_column(arg);
  if (arg.is_positional()) {
    text.plain(column);
    return;
  }
  // The names bold, the value placeholders plain.
  const std::string placeholders = arg.takes_value() ? " " + value_placeholders(arg) : "";
  // The column must end with exactly this placeholder text, because the end of the names is found
  // by subtracting its length. For "  -o, --output <output>" that is 23 - 9 = 14, and with the
  // indent at 2 the bold part is the 12 characters "-o, --output".
  const size_t names_end = column.size() - placeholders.size();
  const size_t indent = column.find('-');
  text.plain(column.substr(0, indent));
  text.add(Style::LITERAL, column.substr(indent, names_end - indent));
  text.plain(placeholders);
}

// Needs `width` to be at least this argument's own column size, or the unsigned subtraction for
// the padding wraps; add_section passes the section's maximum.
void add_short_entry(StyledText& text, const Arg& arg, size_t width) {
  add_option_column(text, arg);
  const std::vector<std::string_view> lines = help_lines(arg.help_for(false));
  for (size_t i = 0; i < lines.size(); ++i) {
    // The first line continues after the option column, later ones start at the left edge. With
    // width 23, "      --debug" (13) gets 12 spaces and its continuation lines get 25, so both
    // start at the same column.
    const size_t pad = i == 0 ? width - option_column(arg).size() + 2 : width + 2;
    text.plain(lines[i].empty() ? "" : std::string(pad, ' ')).plain(lines[i]);
    if (i + 1 < lines.size()) {
      text.plain("\n");
    }
  }
  text.plain("\n");
}

// Help under the option: the long help, and the short one when it is too wide for one line.
void add_next_line_entry(StyledText& text, const Arg& arg, bool long_form) {
  add_option_column(text, arg);
  text.plain("\n");
  for (std::string_view line : help_lines(arg.help_for(long_form))) {
    text.plain(line.empty() ? "" : std::string(kLongHelpIndent, ' ')).plain(line).plain("\n");
  }
}

bool fits_on_one_line(const std::vector<const Arg*>& shown, size_t width) {
  for (const Arg* arg : shown) {
    for (std::string_view line : help_lines(arg->help_for(false))) {
      // Sizes are in bytes. With width 23 a help line may have up to 75; a single longer one moves
      // the whole section to the layout underneath.
      if (width + 2 + line.size() > kLineWidth) {
        return false;
      }
    }
  }
  return true;
}

void add_section(StyledText& text, const Command& command, bool positional, bool long_form) {
  size_t width = 0;
  std::vector<const Arg*> shown;
  for (const Arg& arg : command.args) {
    if (!arg.hidden && arg.is_positional() == positional) {
      // These pointers refer to elements of command.args, which must stay unchanged while the
      // section is built.
      shown.push_back(&arg);
      width = std::max(width, option_column(arg).size());
    }
  }
  if (shown.empty()) {
    return;
  }
  const bool next_line = long_form || !fits_on_one_line(shown, width);
  text.plain("\n").add(Style::HEADER, positional ? "Arguments:" : "Options:").plain("\n");
  for (size_t i = 0; i < shown.size(); ++i) {
    if (next_line) {
      // Long entries are separated by an empty line only if the previous one had help, so options
      // without help stay together.
      if (long_form && i > 0 && !help_lines(shown[i - 1]->help_for(true)).empty()) {
        text.plain("\n");
      }
      add_next_line_entry(text, *shown[i], long_form);
    } else {
      add_short_entry(text, *shown[i], width);
    }
  }
}

}  // namespace

// The views point into the caller's text, which must outlive them. "a\n\nb\n" gives "a", "" and
// "b"; both "" and "\n" give no lines at all.
std::vector<std::string_view> help_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
  }
  if (text.empty()) {
    return lines;
  }
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) {
      return lines;
    }
    start = end + 1;
  }
}

StyledText usage_line(const Command& command) {
  StyledText text;
  text.add(Style::HEADER, "Usage:").plain(" ").add(Style::LITERAL, command.bin_name);
  if (has_visible_options(command)) {
    text.plain(" [OPTIONS]");
  }
  const Arg* positional = command.positional();
  if (positional != nullptr && !positional->hidden) {
    text.plain(" ").plain(arg_display(*positional));
  }
  return text;
}

StyledText render_help(const Command& command, bool long_form) {
  StyledText text;
  text.plain(command.about).plain("\n\n").append(usage_line(command)).plain("\n");
  add_section(text, command, true, long_form);
  add_section(text, command, false, long_form);
  return text;
}

std::string version_text(const Command& command) {
  return command.name + " " + command.version + "\n";
}

}  // namespace morv::cli
