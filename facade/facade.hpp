#pragma once
// The free functions of the facade through which the tool reaches the library.
#include <string>

#include "core/log_level.hpp"
#include "core/version.hpp"

namespace morv {

// The library version: major, minor, patch and a fourth number.
LibraryVersion ELF_library_version();

// The level (and flush level) of the library's logger.
void ELF_set_log_level(LogLevel level);

// One line on the library's logger: LOG_INFO as info, LOG_WARN as warning, LOG_ERROR and
// LOG_CRITICAL as error; the other levels write nothing.
void ELF_log(LogLevel level, std::string message);

}  // namespace morv
