#pragma once
// Fresh memory is paid for page by page: a fault and a zeroing on first touch, and again when
// it goes back to the kernel. A large library's model and image touch tens of thousands of
// pages, so large blocks ask for transparent huge pages, where one 2 MiB page costs little more
// than one small page. Only advice: nothing depends on the kernel granting it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morv {

// Asks for huge pages over the 2 MiB-aligned middle of [start, start + size).
void advise_huge_pages(const void* start, uint64_t size) noexcept;

// Memory for one large block, aligned to 2 MiB with huge pages asked for when it is large
// enough to hold some; ordinary heap memory otherwise. Null when the memory is not there. Give
// it back with release_large and the same size.
void* allocate_large(size_t size) noexcept;
void release_large(void* memory, size_t size) noexcept;

// Reserves room for `count` elements and asks for huge pages over it before anything touches
// it. Throws what reserve throws.
template <class T>
void reserve_large(std::vector<T>& values, size_t count) {
  const bool fresh = values.capacity() < count;
  values.reserve(count);
  if (fresh) {
    advise_huge_pages(values.data(), static_cast<uint64_t>(values.capacity()) * sizeof(T));
  }
}

}  // namespace morv
