#pragma once
// A test fixture that records the library's lines at info level and above, each as
// "<level>: <text>", so a test states the exact lines a reader gives.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/logger.hpp"
#include "parser/log_capture.hpp"

namespace morv::test {

class ResourceLogTest : public testing::Test {
 protected:
  void SetUp() override {
    set_log_level(LogLevel::LOG_INFO);
    capture_.emplace();
  }
  void TearDown() override {
    capture_.reset();
    set_log_level(LogLevel::LOG_WARN);
  }

  std::vector<std::string> log() const {
    std::vector<std::string> out;
    for (const auto& [level, text] : capture_->lines()) {
      out.push_back(std::string(spdlog::level::to_string_view(level).data()) + ": " + text);
    }
    return out;
  }
  void clear_log() { capture_->clear(); }

 private:
  std::optional<LogCapture> capture_;
};

}  // namespace morv::test
