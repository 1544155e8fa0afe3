#include "core/beside_work.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/huge_pages.hpp"

namespace morv {
namespace {

// Every index is worked on exactly once, in parts that tile the range in order.
TEST(BesideWork, SlicesCoverTheRangeOnceInOrder) {
  for (const size_t count : {size_t{0}, size_t{1}, size_t{7}, size_t{100003}}) {
    for (const size_t slices : {size_t{1}, size_t{2}, size_t{4}}) {
      std::vector<uint8_t> seen(count, 0);
      std::vector<size_t> begins(slices, 0);
      std::vector<size_t> ends(slices, 0);
      run_in_slices(count, slices, [&](size_t slice, size_t begin, size_t end) {
        begins[slice] = begin;
        ends[slice] = end;
        for (size_t i = begin; i < end; ++i) {
          ++seen[i];
        }
      });
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<ptrdiff_t>(count)) << count << "/" << slices;
      EXPECT_EQ(begins.front(), 0u);
      EXPECT_EQ(ends.back(), count);
      for (size_t s = 1; s < slices; ++s) {
        EXPECT_EQ(begins[s], ends[s - 1]) << count << "/" << slices;
      }
    }
  }
}

// Work kept on the calling thread runs in finish(), once; work beside is not run again.
TEST(BesideWork, FinishRunsTheWorkExactlyOnce) {
  for (const bool beside : {false, true}) {
    std::atomic<int> runs{0};
    BesideWork work([&runs] { ++runs; }, beside);
    work.finish();
    work.finish();
    EXPECT_EQ(runs.load(), 1) << beside;
  }
}

// Large blocks are aligned for huge pages and usable to their last byte; small ones come from
// the heap. Reserving keeps what a vector holds.
TEST(HugePages, LargeBlocksAndReservedVectorsHoldTheirBytes) {
  for (const size_t size : {size_t{100}, size_t{4} << 20, (size_t{9} << 20) + 123}) {
    auto* block = static_cast<uint8_t*>(allocate_large(size));
    ASSERT_NE(block, nullptr) << size;
    if (size >= (size_t{4} << 20)) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (uintptr_t{1} << 21), 0u) << size;
    }
    block[0] = 1;
    block[size - 1] = 2;
    EXPECT_EQ(block[0] + block[size - 1], 3);
    release_large(block, size);
  }
  std::vector<uint32_t> values = {1, 2, 3};
  reserve_large(values, 3 << 20);
  EXPECT_GE(values.capacity(), size_t{3} << 20);
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace morv
