#pragma once
// Records what the library logs while it lives, with the level of each line, and keeps the
// lines off standard error meanwhile.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/common.h>

namespace spdlog::sinks {
class sink;
}

namespace morv::test {

class LogCapture {
 public:
  LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  using Line = std::pair<spdlog::level::level_enum, std::string>;
  const std::vector<Line>& lines() const;
  // The lines of exactly this level.
  std::vector<std::string> at(spdlog::level::level_enum level) const;
  // True when some line contains the text.
  bool contains(const std::string& text) const;
  void clear();

 private:
  std::shared_ptr<spdlog::sinks::sink> sink_;
  std::vector<std::pair<std::shared_ptr<spdlog::sinks::sink>, spdlog::level::level_enum>> silenced_;
};

}  // namespace morv::test
