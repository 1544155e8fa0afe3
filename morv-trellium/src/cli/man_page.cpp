/*
 * Writes a command definition as roff source, appending to the caller's string without clearing
 * it. Small helpers return text that is already escaped and wrapped in font switches, and the
 * renderer joins it with section and paragraph requests. Help bodies are split by the same
 * help_lines as the terminal help, then wrapped again into short source lines. Hidden arguments
 * are skipped in both the synopsis and the options.
 */
#include "cli/man_page.hpp"

#include <algorithm>
#include <cctype>

#include "cli/help.hpp"

namespace morv::cli {
namespace {

// Escapes can lengthen a line a little; this keeps source lines within 80 bytes.
constexpr size_t kSourceLineWidth = 72;

// Quotes keep an argument with spaces in one piece on the .TH line; a quote inside the text would
// end it early, so it becomes \(dq.
std::string roff_quoted_argument(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    out += c == '"' ? std::string("\\(dq") : std::string(1, c);
  }
  return out + "\"";
}

std::string bold(std::string_view text) { return "\\fB" + roff_escape(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + roff_escape(text) + "\\fR"; }

// "\fB\-o\fR, \fB\-\-output\fR \fI<output>\fR"
std::string option_heading(const Arg& arg) {
  if (arg.is_positional()) {
    return "[" + italic(arg.value_name(0)) + "]" + (arg.values == kOneOrMore ? "..." : "");
  }
  std::string out;
  if (arg.short_name != 0) {
    out = bold(std::string("-") + arg.short_name) + ", ";
  }
  out += bold("--" + std::string(arg.long_name));
  // One placeholder per value, so an option with two values shows both names.
  for (int i = 0; i < arg.values; ++i) {
    out += " " + italic("<" + std::string(arg.value_name(static_cast<size_t>(i))) + ">");
  }
  return out;
}

// Roff fills text, so one text line may span several short source lines, split at spaces.
void add_source_lines(std::string& out, std::string_view text) {
  std::string line;
  size_t pos = 0;
  while (pos <= text.size()) {
    // The end of the text counts as a last space, so the final word needs no special case; `pos`
    // then becomes size + 1 and ends the loop.
    const size_t space = std::min(text.find(' ', pos), text.size());
    const std::string_view word = text.substr(pos, space - pos);
    // A word longer than the limit is not broken but gets a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > kSourceLineWidth) {
      // Escaping comes after wrapping because roff_escape guards only the first character. If the
      // whole text were escaped first, a word like ".gnu.version_r" wrapped to a line start would
      // be read as a request.
      out += roff_escape(line) + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    pos = space + 1;
  }
  if (!line.empty()) {
    out += roff_escape(line) + "\n";
  }
}

// The help text as filled paragraphs; an empty line starts a new one.
void add_body(std::string& out, std::string_view text) {
  for (std::string_view line : help_lines(text)) {
    if (line.empty()) {
      // .IP without arguments keeps the indent of the preceding .TP, so the new paragraph stays
      // under its option.
      out += ".IP\n";
    } else {
      add_source_lines(out, line);
    }
  }
}

void add_synopsis(std::string& out, const Command& command) {
  out += ".SH SYNOPSIS\n";
  out += bold(command.bin_name);
  for (const Arg& arg : command.args) {
    if (arg.hidden) {
      continue;
    }
    out += " ";
    if (arg.is_positional()) {
      out += option_heading(arg);
      continue;
    }
    out += "[";
    if (arg.short_name != 0) {
      out += bold(std::string("-") + arg.short_name) + "|";
    }
    out += bold("--" + std::string(arg.long_name));
    out += "]";
  }
  out += "\n";
}

}  // namespace

std::string roff_escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // A leading dot or apostrophe would make the line a roff request; \& prints nothing but takes
  // the first position. Line starts after a break inside the text are not checked, so pass one
  // source line at a time.
  if (!out.empty() && (out.front() == '.' || out.front() == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

bool render_man_page(const Command& command, const ManPageRecord& record, std::string& out) {
  std::string title;
  for (char c : record.title) {
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    title += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  out += ".TH " + roff_quoted_argument(title) + " " + roff_quoted_argument(record.section) + " " +
         roff_quoted_argument(record.date) + " " + roff_quoted_argument(record.source) + " " +
         roff_quoted_argument(record.manual) + "\n";
  out += ".SH NAME\n" + roff_escape(command.bin_name) + " \\- " + roff_escape(command.about) + "\n";
  add_synopsis(out, command);
  out += ".SH DESCRIPTION\n" + roff_escape(command.about) + "\n";
  out += ".SH OPTIONS\n";
  for (const Arg& arg : command.args) {
    if (arg.hidden) {
      continue;
    }
    // .TP takes the next source line as the tag, so the heading has to stay on one line with the
    // body after it.
    out += ".TP\n" + option_heading(arg) + "\n";
    add_body(out, arg.help_for(true));
  }
  out += ".SH VERSION\n" + roff_escape("v" + command.version) + "\n";
  return true;
}

}  // namespace morv::cli
