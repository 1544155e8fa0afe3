#pragma once
// Copying file to file, retried until done.
#include <cstdint>

#include "core/file_ranges.hpp"

namespace morv {

// Copies `size` bytes from `in` at `file_offset` to `out` at `position`: by the kernel where it
// can (as cp does, without the bytes passing through this process), else through memory.
// 0 or an errno (EIO when the input is shorter than when it was read).
int copy_from_file(int out, int in, uint64_t position, uint64_t file_offset, uint64_t size);

}  // namespace morv
