/*
 * Places large blocks in their own 2 MiB-aligned mappings and small ones on the ordinary heap, and
 * asks for huge pages over the large ones. No record is kept of where a block came from:
 * allocate_large and release_large each decide it from the size, so their two conditions must stay
 * identical.
 */
#include "core/huge_pages.hpp"

#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace morv {
namespace {

constexpr uintptr_t huge_page = uintptr_t{1} << 21;

// Below two huge pages, an aligned block would waste more address space than it saves faults.
constexpr size_t large_block = 2 * huge_page;

size_t mapped_size(size_t size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

void advise_huge_pages(const void* start, uint64_t size) noexcept {
  if (size < large_block) {
    return;
  }
  const uintptr_t first = reinterpret_cast<uintptr_t>(start);
  // Start rounds up and end rounds down, so no page outside the range is advised: start 0x201000
  // with size 0x600000 gives 0x400000 to 0x800000.
  const uintptr_t begin = (first + huge_page - 1) & ~(huge_page - 1);
  const uintptr_t end = (first + size) & ~(huge_page - 1);
  if (end > begin) {
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
}

void* allocate_large(size_t size) noexcept {
  if (size < large_block || size > SIZE_MAX - huge_page) {
    return ::operator new(size, std::nothrow);
  }
  const size_t length = mapped_size(size);
  // The extra 2 MiB guarantees room for an aligned start with length bytes behind it, wherever the
  // kernel places the mapping.
  void* region = ::mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    return nullptr;
  }
  // Keep the aligned part only: the pages before and after it go back at once.
  const uintptr_t first = reinterpret_cast<uintptr_t>(region);
  const uintptr_t aligned = (first + huge_page - 1) & ~(huge_page - 1);
  if (aligned > first) {
    (void)::munmap(region, aligned - first);
  }
  const uintptr_t tail = aligned + length;
  if (first + length + huge_page > tail) {
    (void)::munmap(reinterpret_cast<void*>(tail), first + length + huge_page - tail);
  }
  (void)::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void release_large(void* memory, size_t size) noexcept {
  if (memory == nullptr) {
    return;
  }
  if (size < large_block || size > SIZE_MAX - huge_page) {
    ::operator delete(memory);
    return;
  }
  (void)::munmap(memory, mapped_size(size));
}

}  // namespace morv
