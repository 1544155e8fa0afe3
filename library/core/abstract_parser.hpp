#pragma once
// Format-independent base of the parsers; it holds nothing, it only gives them a common root.

namespace morv {

class AbstractParser {
 public:
  AbstractParser() = default;
  AbstractParser(const AbstractParser&) = delete;
  AbstractParser& operator=(const AbstractParser&) = delete;
  virtual ~AbstractParser() = default;
};

}  // namespace morv
