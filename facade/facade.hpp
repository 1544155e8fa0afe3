#pragma once
// The free functions of the facade through which the tool reaches the library.
#include "core/logger.hpp"
#include "core/version.hpp"

namespace morv {

// The library version: major, minor, patch and a fourth number.
LibraryVersion ELF_library_version();

// The level (and flush level) of the library's logger.
void ELF_set_log_level(LogLevel level);

}  // namespace morv
