#pragma once
// An error report: a message and the chain of causes behind it.
#include <string>
#include <vector>

namespace morv::cli {

class ErrorReport {
 public:
  explicit ErrorReport(std::string message, std::vector<std::string> causes = {})
      : message_(std::move(message)), causes_(std::move(causes)) {}

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // "Error: MESSAGE\n", then, when there are causes, an empty line, "Caused by:" and one line
  // per cause indented by four spaces; two or more causes are numbered from 0, the number
  // right-aligned in five columns and followed by ": ".
  std::string render() const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

}  // namespace morv::cli
