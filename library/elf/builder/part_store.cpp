#include "elf/builder/part_store.hpp"

#include <unistd.h>

#include <algorithm>
#include <memory>

#include "core/beside_work.hpp"

namespace morv {
namespace {

// A window of whole pages, about 256 KiB: small enough to stay in the cache between its
// encoding and its store, large enough that the pages which change get their private copies in
// few calls (each flushes the other threads' page tables).
constexpr uint64_t WINDOW_BYTES = uint64_t{256} << 10;
// Below this many bytes a slice, threads cost more than they save.
constexpr uint64_t SLICE_FROM = uint64_t{1} << 20;
constexpr size_t MOST_SLICES = 4;

}  // namespace

void store_in_parts(const uint8_t* destination, uint64_t size, const PartEncoder& encode, const PartStore& store) {
  if (size == 0) {
    return;
  }
  // The machine's pages: two threads that copied one page privately at once could lose a store.
  const auto page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t window_pages = std::max<uint64_t>(1, WINDOW_BYTES / page);
  // Unit 0 runs up to the destination's first page boundary behind its start, every other
  // unit is the page behind, the last one cut at the end.
  const uint64_t lead = (page - reinterpret_cast<uintptr_t>(destination) % page) % page;
  const uint64_t first = lead == 0 ? page : lead;
  const uint64_t units = size <= first ? 1 : 1 + (size - first + page - 1) / page;
  const auto cut = [size, first, page](uint64_t unit) {
    return unit == 0 ? 0 : std::min(size, first + (unit - 1) * page);
  };
  const size_t slices = static_cast<size_t>(std::clamp<uint64_t>(size / SLICE_FROM, 1, MOST_SLICES));
  run_in_slices(static_cast<size_t>(units), slices, [&](size_t, size_t begin, size_t end) {
    const auto window = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(window_pages * page));
    for (size_t unit = begin; unit < end;) {
      const size_t last = std::min<size_t>(end, unit + window_pages);
      const uint64_t from = cut(unit);
      const uint64_t to = cut(last);
      encode(from, to, window.get());
      store(from, std::span<const uint8_t>(window.get(), static_cast<size_t>(to - from)));
      unit = last;
    }
  });
}

}  // namespace morv
