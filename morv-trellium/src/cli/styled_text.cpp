/*
 * Collects text as styled pieces and turns them into one string, with or without terminal escapes.
 * The choice of colour is separate: use_colour gathers the environment and terminal state, and
 * choose_colour decides from those facts alone.
 */
#include "cli/styled_text.hpp"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace morv::cli {
namespace {

const char* escape_of(Style style) {
  switch (style) {
    case Style::ERROR: return "\x1b[1m\x1b[31m";
    case Style::INVALID: return "\x1b[33m";
    case Style::VALID: return "\x1b[32m";
    case Style::HEADER: return "\x1b[1m\x1b[4m";
    case Style::LITERAL: return "\x1b[1m";
    case Style::PLAIN: break;
  }
  return "";
}

bool set_and_non_empty(const char* value) { return value != nullptr && value[0] != '\0'; }

}  // namespace

StyledText& StyledText::add(Style style, std::string_view text) {
  // Empty text adds no piece, so rendering never emits escapes around nothing.
  if (!text.empty()) {
    pieces_.push_back(Piece{style, std::string(text)});
  }
  return *this;
}

StyledText& StyledText::append(const StyledText& other) {
  pieces_.insert(pieces_.end(), other.pieces_.begin(), other.pieces_.end());
  return *this;
}

std::string StyledText::render(bool colour) const {
  std::string out;
  for (const Piece& piece : pieces_) {
    const bool styled = colour && piece.style != Style::PLAIN;
    if (styled) {
      out += escape_of(piece.style);
    }
    out += piece.text;
    if (styled) {
      // Resetting after each styled piece keeps its style from running into the next one.
      out += "\x1b[0m";
    }
  }
  return out;
}

// The order of the checks is the precedence: with NO_COLOR=1 and CLICOLOR_FORCE=1 the result is no
// colour.
bool choose_colour(const ColourEnvironment& env) {
  if (set_and_non_empty(env.no_color)) {
    return false;
  }
  // Forcing skips the terminal check, so piped output is coloured too; "0" does not force and
  // falls through.
  if (set_and_non_empty(env.clicolor_force) && std::strcmp(env.clicolor_force, "0") != 0) {
    return true;
  }
  if (env.clicolor != nullptr && std::strcmp(env.clicolor, "0") == 0) {
    return false;
  }
  return env.is_terminal && (env.term == nullptr || std::strcmp(env.term, "dumb") != 0);
}

bool use_colour(int fd) {
  return choose_colour(ColourEnvironment{std::getenv("NO_COLOR"), std::getenv("CLICOLOR_FORCE"),
                                         std::getenv("CLICOLOR"), std::getenv("TERM"), isatty(fd) == 1});
}

}  // namespace morv::cli
