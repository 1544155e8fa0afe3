/*
 * Forwards version and logging calls to the library, so the tool's messages share its logger and
 * level.
 */
#include "facade/facade.hpp"

#include <utility>

#include "core/logger.hpp"

namespace morv {

LibraryVersion ELF_library_version() { return library_version(); }

void ELF_set_log_level(LogLevel level) { set_log_level(level); }

void ELF_log(LogLevel level, std::string message) { log_message(level, std::move(message)); }

}  // namespace morv
