#pragma once
// Shared by the fuzz targets: library messages are formatted as usual but go nowhere, and a
// broken invariant aborts, which libFuzzer reports as a crash.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <spdlog/sinks/null_sink.h>

#include "core/logger.hpp"

namespace morv::fuzz {

inline void silence_library_log() {
  auto& sinks = morv::library_logger().backend().sinks();
  sinks.clear();
  sinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
  // Info lines are formatted too, so their arguments are exercised.
  morv::set_log_level(morv::LogLevel::LOG_INFO);
}

inline void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace morv::fuzz
