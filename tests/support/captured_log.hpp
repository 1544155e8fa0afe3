#pragma once
// What a piece of code writes to standard error (the library's log lines), for tests.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/logger.hpp"

namespace morv::test {

template <class F>
std::string captured_log(F&& emit) {
  testing::internal::CaptureStderr();
  std::forward<F>(emit)();
  return testing::internal::GetCapturedStderr();
}

// The same with info lines shown; the level is back at warning afterwards.
template <class F>
std::string captured_info_log(F&& emit) {
  set_log_level(LogLevel::LOG_INFO);
  std::string log = captured_log(std::forward<F>(emit));
  set_log_level(LogLevel::LOG_WARN);
  return log;
}

}  // namespace morv::test
