/*
 * Reports the library's version as 0.17.0 with id 0.
 */
#include "core/version.hpp"

namespace morv {

LibraryVersion library_version() { return {0, 17, 0, 0}; }

}  // namespace morv
