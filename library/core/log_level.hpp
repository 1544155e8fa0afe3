#pragma once
// The levels of the library's logger, apart from the logger itself so that the facade can
// hand them to the tool without the logging backend.
#include <cstdint>

namespace morv {

enum class LogLevel : uint32_t {
  LOG_OFF = 0,
  LOG_TRACE = 1,
  LOG_DEBUG = 2,
  LOG_INFO = 3,
  LOG_WARN = 4,
  LOG_ERROR = 5,
  LOG_CRITICAL = 6,
};

}  // namespace morv
