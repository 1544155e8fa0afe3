/*
 * Decides which sections lie inside which segments and records each match on both sides. The
 * constructor sorts the sections into two lists, by address and by file offset, and each call to
 * link searches both for one segment. The tests and links are counted across all calls on one
 * object, so the total work stays bounded however many headers a file claims. Once a cap is
 * reached, a single warning is logged and the remaining pairs stay unlinked.
 */
#include "elf/parser/section_membership.hpp"

#include <algorithm>

#include "core/logger.hpp"
#include "elf/parser/parser_limits.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {
namespace {

// Equal starts are ordered by section index, so the sorted order is the same on each run.
bool by_start(const auto& a, const auto& b) { return a.start < b.start || (a.start == b.start && a.index < b.index); }

}  // namespace

SectionMembership::SectionMembership(const Binary::sections_t& sections) : sections_(sections) {
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& section = *sections[i];
    const auto index = static_cast<uint32_t>(i);
    // A section with an address is placed by it; one without, by its file offset; one with
    // neither lies in no segment.
    if (section.virtual_address() != 0) {
      by_address_.push_back({section.virtual_address(), section.size(), index});
      // `~start` is the largest size that can be added without passing 64 bits. For start
      // 0xfffffffffffffff0 it is 0xf, so size 0x20 wraps and the end becomes 0x10. One such
      // section sets the flag for its whole list.
      address_wraps_ = address_wraps_ || section.size() > ~section.virtual_address();
    } else if (section.offset() != 0) {
      by_offset_.push_back({section.offset(), section.size(), index});
      offset_wraps_ = offset_wraps_ || section.size() > ~section.offset();
    }
  }
  std::sort(by_address_.begin(), by_address_.end(), by_start<Range, Range>);
  std::sort(by_offset_.begin(), by_offset_.end(), by_start<Range, Range>);
}

bool SectionMembership::spend_test() {
  if (tests_ < parser_limits::MAX_MEMBERSHIP_TESTS && links_ < parser_limits::MAX_MEMBERSHIP_LINKS) {
    ++tests_;
    return true;
  }
  if (!warned_) {
    warned_ = true;
    log_warn("Too many sections and segments to tell which segments hold which sections; "
             "the remaining ones are left unlinked");
  }
  return false;
}

// Appends the sections that start at or after `start` and end no later than `end`. The binary
// search relies on the constructor's sort. False means that a cap was hit.
bool SectionMembership::collect(const std::vector<Range>& ranges, bool any_wraps, uint64_t start,
                                uint64_t end, std::vector<uint32_t>& inside) {
  auto it = std::lower_bound(ranges.begin(), ranges.end(), start,
                             [](const Range& range, uint64_t value) { return range.start < value; });
  for (; it != ranges.end(); ++it) {
    // Past the segment's end only a section whose end wraps around can still end inside it.
    if (!any_wraps && it->start > end) {
      break;
    }
    if (!spend_test()) {
      return false;
    }
    // The end is inclusive: a section at 0x1000 of size 0x200 fits a segment ending at 0x1200.
    if (it->start + it->size <= end) {
      inside.push_back(it->index);
    }
  }
  return true;
}

void SectionMembership::link(Segment& segment) {
  std::vector<uint32_t> inside;
  const uint64_t vaddr = segment.virtual_address();
  const uint64_t offset = segment.file_offset();
  // A section sits in just one of the two lists, so `inside` gets no duplicates. If either search
  // hits a cap, the segment is left without links, including matches already collected.
  if (!collect(by_address_, address_wraps_, vaddr, vaddr + segment.virtual_size(), inside) ||
      !collect(by_offset_, offset_wraps_, offset, offset + segment.physical_size(), inside)) {
    return;
  }
  // Sections sorted by start are mostly in section order already.
  if (!std::is_sorted(inside.begin(), inside.end())) {
    // Links follow section order, not address order: matches 5, 6, 2 become 2, 5, 6.
    std::sort(inside.begin(), inside.end());
  }
  segment.sections().reserve(segment.sections().size() + inside.size());
  for (uint32_t index : inside) {
    if (links_ >= parser_limits::MAX_MEMBERSHIP_LINKS) {
      spend_test();  // reports the cap once
      return;
    }
    ++links_;
    Section& section = *sections_[index];
    // Both sides hold raw pointers, so the Section and the Segment must stay at their addresses
    // while the links are in use.
    segment.sections().push_back(&section);
    section.segments().push_back(&segment);
  }
}

}  // namespace morv
