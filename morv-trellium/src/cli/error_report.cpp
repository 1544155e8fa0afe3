/*
 * Turns a message and its causes into the final error text; with two causes, their lines begin `
 * 0: ` and `    1: `.
 */
#include "cli/error_report.hpp"

#include <fmt/format.h>

namespace morv::cli {

std::string ErrorReport::render() const {
  std::string out = "Error: " + message_ + "\n";
  if (causes_.empty()) {
    return out;
  }
  out += "\nCaused by:\n";
  for (size_t i = 0; i < causes_.size(); ++i) {
    if (causes_.size() == 1) {
      out += "    " + causes_[i] + "\n";
    } else {
      out += fmt::format("{:>5}: {}\n", i, causes_[i]);
    }
  }
  return out;
}

}  // namespace morv::cli
