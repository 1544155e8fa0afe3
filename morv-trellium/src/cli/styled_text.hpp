#pragma once
// Text made of styled pieces: help, usage and error messages are built once and written
// with or without terminal colour.
#include <string>
#include <string_view>
#include <vector>

namespace morv::cli {

enum class Style { PLAIN, ERROR, INVALID, VALID, HEADER, LITERAL };

class StyledText {
 public:
  StyledText& add(Style style, std::string_view text);
  StyledText& plain(std::string_view text) { return add(Style::PLAIN, text); }
  StyledText& append(const StyledText& other);

  // The text with ANSI escapes around every styled piece when `colour` is set.
  std::string render(bool colour) const;

 private:
  struct Piece {
    Style style;
    std::string text;
  };
  std::vector<Piece> pieces_;
};

// Whether a message written to `fd` gets colour, by the usual environment conventions.
bool use_colour(int fd);

// The same decision from given facts, so that it can be checked without a terminal. A null
// variable is unset.
struct ColourEnvironment {
  const char* no_color;
  const char* clicolor_force;
  const char* clicolor;
  const char* term;
  bool is_terminal;
};
bool choose_colour(const ColourEnvironment& env);

}  // namespace morv::cli
