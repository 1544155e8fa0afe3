#pragma once
// Writing bytes to a file and copying file to file, retried until done.
#include <cstdint>

namespace morv {

// Writes `size` bytes at `offset`. 0 or an errno (ENOSPC for a write that stopped short).
int write_range(int fd, const uint8_t* data, uint64_t offset, uint64_t size);

// Reads `size` bytes at `offset`. 0 or an errno (EIO when the file ends first).
int read_range(int fd, uint8_t* data, uint64_t offset, uint64_t size);

// Copies `size` bytes from `in` at `file_offset` to `out` at `position`: by the kernel where it
// can (as cp does, without the bytes passing through this process), else through memory.
// 0 or an errno (EIO when the input is shorter than when it was read).
int copy_from_file(int out, int in, uint64_t position, uint64_t file_offset, uint64_t size);

}  // namespace morv
