#pragma once
// Which sections lie inside which segments. The sections are sorted once by address and by
// file offset, so that each segment tests only the sections that start inside it; the tests and
// the links made are capped over the whole parse, with one warning, for files whose counts
// would otherwise make hundreds of millions of them.
#include <cstdint>
#include <vector>

#include "elf/binary.hpp"

namespace morv {

class SectionMembership {
 public:
  explicit SectionMembership(const Binary::sections_t& sections);

  // Adds to the segment the sections inside it, in section order, and the segment to each of
  // those sections.
  void link(Segment& segment);

 private:
  struct Range {
    uint64_t start;
    uint64_t size;
    uint32_t index;
  };
  // The sections of `ranges` with start <= s and s + size <= end (64-bit sums, as the loader
  // computes them), appended to `inside`.
  bool collect(const std::vector<Range>& ranges, bool any_wraps, uint64_t start, uint64_t end,
               std::vector<uint32_t>& inside);
  bool spend_test();

  const Binary::sections_t& sections_;
  std::vector<Range> by_address_;
  std::vector<Range> by_offset_;
  // Some section's end passes 2^64; a scan may then not stop at the segment's end.
  bool address_wraps_ = false;
  bool offset_wraps_ = false;
  uint64_t tests_ = 0;
  uint64_t links_ = 0;
  bool warned_ = false;
};

}  // namespace morv
