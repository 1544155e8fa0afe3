/*
 * Holds the version as four separate numbers, returned by value.
 */
#pragma once
#include <cstdint>

namespace morv {

struct LibraryVersion {
  uint64_t major;
  uint64_t minor;
  uint64_t patch;
  uint64_t id;
};

LibraryVersion library_version();

}  // namespace morv
