#include "facade/facade.hpp"

namespace morv {

LibraryVersion ELF_library_version() { return library_version(); }

void ELF_set_log_level(LogLevel level) { set_log_level(level); }

}  // namespace morv
