#pragma once
// Bytes too many to be worth holding whole (the relocation tables of a large library run to
// megabytes) are encoded a window at a time, each window handed on to be stored where it goes
// while it is still in the cache: the bytes never sit whole in fresh memory, and are never
// copied from there once more.
#include <cstdint>
#include <functional>
#include <span>

namespace morv {

// Writes bytes [begin, end) of the whole at `out`.
using PartEncoder = std::function<void(uint64_t begin, uint64_t end, uint8_t* out)>;
// Stores the bytes that begin `at` bytes into the whole.
using PartStore = std::function<void(uint64_t at, std::span<const uint8_t> bytes)>;

// Encodes and stores the `size` bytes bound for `destination` window by window. Every window
// but the first and the last starts and ends on a page boundary of the destination, so no two
// windows share a page. Large wholes are done in slices on several threads: `encode` and
// `store` then take several windows at once, and must not log.
void store_in_parts(const uint8_t* destination, uint64_t size, const PartEncoder& encode, const PartStore& store);

}  // namespace morv
