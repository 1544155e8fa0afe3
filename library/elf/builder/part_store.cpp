#include "elf/builder/part_store.hpp"

#include <algorithm>
#include <array>

#include "core/beside_work.hpp"

namespace morv {
namespace {

constexpr uint64_t PAGE = 4096;
// A window of whole pages: small enough to stay in the cache between its encoding and its
// store, large enough that the pages which change get their private copies in few calls (each
// flushes the other threads' page tables).
constexpr uint64_t WINDOW_PAGES = 64;
// Below this many bytes a slice, threads cost more than they save.
constexpr uint64_t SLICE_FROM = uint64_t{1} << 20;
constexpr size_t MOST_SLICES = 4;

}  // namespace

void store_in_parts(const uint8_t* destination, uint64_t size, const PartEncoder& encode, const PartStore& store) {
  if (size == 0) {
    return;
  }
  // Unit 0 runs up to the destination's first page boundary behind its start, every other
  // unit is the page behind, the last one cut at the end.
  const uint64_t lead = (PAGE - reinterpret_cast<uintptr_t>(destination) % PAGE) % PAGE;
  const uint64_t first = lead == 0 ? PAGE : lead;
  const uint64_t units = size <= first ? 1 : 1 + (size - first + PAGE - 1) / PAGE;
  const auto cut = [size, first](uint64_t unit) { return unit == 0 ? 0 : std::min(size, first + (unit - 1) * PAGE); };
  const size_t slices = static_cast<size_t>(std::clamp<uint64_t>(size / SLICE_FROM, 1, MOST_SLICES));
  run_in_slices(static_cast<size_t>(units), slices, [&](size_t, size_t begin, size_t end) {
    std::array<uint8_t, WINDOW_PAGES * PAGE> window;
    for (size_t unit = begin; unit < end;) {
      const size_t last = std::min<size_t>(end, unit + WINDOW_PAGES);
      const uint64_t from = cut(unit);
      const uint64_t to = cut(last);
      encode(from, to, window.data());
      store(from, std::span<const uint8_t>(window.data(), static_cast<size_t>(to - from)));
      unit = last;
    }
  });
}

}  // namespace morv
