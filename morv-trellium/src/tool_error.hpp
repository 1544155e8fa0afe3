#pragma once
// The tool's error values: its own checks (ToolError), and what a run can end with (RunError).
#include <optional>
#include <string>
#include <variant>

namespace morv::tool {

class ToolError {
 public:
  enum class Kind { MixingRpathRunPath, Missing, Other };

  static ToolError mixing_rpath_runpath() { return ToolError(Kind::MixingRpathRunPath, ""); }
  static ToolError missing(std::string name) { return ToolError(Kind::Missing, std::move(name)); }
  static ToolError other(std::string message) { return ToolError(Kind::Other, std::move(message)); }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  // "MixingRpathRunPath", "'NAME' is missing", or the message itself.
  std::string message() const;
  // The case name, with the carried text quoted and escaped in parentheses.
  std::string debug_form() const;

 private:
  ToolError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// An operating-system error of a file operation, by its error number.
struct OsError {
  int error_number;
};

// What ends a run or the work on one file: a ToolError, a free message, or an OsError.
class RunError {
 public:
  RunError(ToolError error) : value_(std::move(error)) {}  // NOLINT: implicit by design
  RunError(OsError error) : value_(error) {}               // NOLINT
  static RunError text(std::string message) { return RunError(std::move(message)); }

  std::string message() const;
  const ToolError* tool_error() const { return std::get_if<ToolError>(&value_); }

 private:
  explicit RunError(std::string message) : value_(std::move(message)) {}
  std::variant<ToolError, std::string, OsError> value_;
};

// Success (empty) or the error that ended the work.
using RunStatus = std::optional<RunError>;

}  // namespace morv::tool
