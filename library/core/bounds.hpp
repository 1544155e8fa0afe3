#pragma once
// The one range check for untrusted offsets and sizes.
#include <cstdint>

namespace morv {

// True when [offset, offset + size) lies inside [0, limit). Written so that
// no sum can wrap: a size beyond the limit fails before the subtraction.
constexpr bool range_in_bounds(uint64_t offset, uint64_t size, uint64_t limit) {
  return !(size > limit || offset > limit - size);
}

}  // namespace morv
