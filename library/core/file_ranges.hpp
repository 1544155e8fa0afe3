#pragma once
// Reading and writing a range of a file at an offset, retried until done.
#include <cstdint>

namespace morv {

// Writes `size` bytes at `offset`. 0 or an errno (ENOSPC for a write that stopped short).
int write_range(int fd, const uint8_t* data, uint64_t offset, uint64_t size);

// Reads `size` bytes at `offset`. 0 or an errno (EIO when the file ends first).
int read_range(int fd, uint8_t* data, uint64_t offset, uint64_t size);

}  // namespace morv
