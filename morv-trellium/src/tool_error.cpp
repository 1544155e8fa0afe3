/*
 * Turns the tool's error values into text, either as the plain message or as a debug form with the
 * carried text quoted. RunError::message() passes each held alternative to its own formatter.
 */
#include "tool_error.hpp"

#include "cli/write_all.hpp"
#include "quoted_name.hpp"

namespace morv::tool {

std::string ToolError::message() const {
  switch (kind_) {
    case Kind::MixingRpathRunPath: return "MixingRpathRunPath";
    case Kind::Missing: return "'" + text_ + "' is missing";
    case Kind::Other: break;
  }
  return text_;
}

std::string ToolError::debug_form() const {
  switch (kind_) {
    case Kind::MixingRpathRunPath: return "MixingRpathRunPath";
    case Kind::Missing: return "Missing(" + quoted_name(text_) + ")";
    case Kind::Other: break;
  }
  return "Other(" + quoted_name(text_) + ")";
}

std::string RunError::message() const {
  if (const auto* error = std::get_if<ToolError>(&value_)) {
    return error->message();
  }
  if (const auto* error = std::get_if<OsError>(&value_)) {
    return cli::os_error_message(error->error_number);
  }
  // Only the string alternative is left here, so std::get cannot throw.
  return std::get<std::string>(value_);
}

}  // namespace morv::tool
