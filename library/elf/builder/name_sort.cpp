#include "elf/builder/name_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/huge_pages.hpp"

namespace morv {

// The sort compares a cached window of 16 bytes of each name, not the names themselves: a
// name is read again only when its window ties with another's, and then for the next window.
// Comparing the names directly costs a cache miss or two per comparison.
struct NameSorter::Keyed {
  // The window as two numbers whose order is the window's order: its bytes from the most
  // significant down, in reading order.
  uint64_t high = 0;
  uint64_t low = 0;
  // Breaks a tie between equal windows by how many bytes each name has left (capped at one
  // more than a window: then the tie goes on to the next window).
  uint32_t rank = 0;
  uint32_t index = 0;
  // The name itself, so that reading a window costs one cache miss, not two.
  std::string_view name;
};

namespace {

using Keyed = NameSorter::Keyed;

constexpr size_t WINDOW = 16;

// The bytes of a word in the opposite order, in the form compilers turn into one instruction.
uint64_t reversed_bytes(uint64_t word) {
  word = (word & 0x00000000ffffffffULL) << 32 | (word & 0xffffffff00000000ULL) >> 32;
  word = (word & 0x0000ffff0000ffffULL) << 16 | (word & 0xffff0000ffff0000ULL) >> 16;
  return (word & 0x00ff00ff00ff00ffULL) << 8 | (word & 0xff00ff00ff00ff00ULL) >> 8;
}

// The 8 bytes at `p`, the first one most significant.
uint64_t big_endian_word(const char* p) {
  uint64_t word = 0;
  std::memcpy(&word, p, sizeof(word));
  return std::endian::native == std::endian::little ? reversed_bytes(word) : word;
}

// The 8 bytes before `end`, the last one most significant.
uint64_t backward_word(const char* end) {
  uint64_t word = 0;
  std::memcpy(&word, end - sizeof(word), sizeof(word));
  return std::endian::native == std::endian::big ? reversed_bytes(word) : word;
}

// Byte `i` of the window at `depth`. Past the name's end comes the byte that sorts it the way
// its order wants against longer names: 0 before them, 0xff after them (the rank settles a tie
// with a real byte of that value).
template <NameOrder ORDER>
uint8_t window_byte(std::string_view name, size_t depth, size_t i) {
  if (depth + i >= name.size()) {
    return ORDER == NameOrder::BYTES ? 0x00 : 0xff;
  }
  return static_cast<uint8_t>(ORDER == NameOrder::BYTES ? name[depth + i] : name[name.size() - 1 - depth - i]);
}

template <NameOrder ORDER>
void read_window(std::string_view name, size_t depth, Keyed& key) {
  const size_t left = name.size() > depth ? name.size() - depth : 0;
  if (left >= WINDOW && ORDER == NameOrder::BYTES) {
    key.high = big_endian_word(name.data() + depth);
    key.low = big_endian_word(name.data() + depth + 8);
  } else if (left >= WINDOW) {
    key.high = backward_word(name.data() + left);
    key.low = backward_word(name.data() + left - 8);
  } else {
    key.high = 0;
    key.low = 0;
    for (size_t i = 0; i < 8; ++i) {
      key.high = key.high << 8 | window_byte<ORDER>(name, depth, i);
      key.low = key.low << 8 | window_byte<ORDER>(name, depth, 8 + i);
    }
  }
  const auto kept = static_cast<uint32_t>(std::min(left, WINDOW + 1));
  key.rank = ORDER == NameOrder::BYTES ? kept : static_cast<uint32_t>(WINDOW + 1) - kept;
}

bool window_less(const Keyed& a, const Keyed& b) {
  if (a.high != b.high) {
    return a.high < b.high;
  }
  if (a.low != b.low) {
    return a.low < b.low;
  }
  return a.rank < b.rank;
}

bool same_window(const Keyed& a, const Keyed& b) { return a.high == b.high && a.low == b.low && a.rank == b.rank; }

// The bytes the name has left at this window, capped at one more than the window holds.
template <NameOrder ORDER>
size_t kept(const Keyed& key) {
  return ORDER == NameOrder::BYTES ? key.rank : WINDOW + 1 - key.rank;
}

// True when the name has bytes beyond this window, so a tie is settled further on.
template <NameOrder ORDER>
bool goes_on(const Keyed& key) {
  return kept<ORDER>(key) == WINDOW + 1;
}

// The bytes two windows have in common from their start, no more than either name has left.
template <NameOrder ORDER>
size_t common_bytes(const Keyed& a, const Keyed& b) {
  const size_t same = a.high != b.high  ? static_cast<size_t>(std::countl_zero(a.high ^ b.high)) / 8
                      : a.low != b.low ? 8 + static_cast<size_t>(std::countl_zero(a.low ^ b.low)) / 8
                                       : WINDOW;
  return std::min({same, kept<ORDER>(a), kept<ORDER>(b)});
}

}  // namespace

NameSorter::NameSorter(std::span<const std::string_view> names) : names_(names) {}

NameSorter::~NameSorter() = default;

void NameSorter::sort(std::vector<uint32_t>& indexes, NameOrder order) { sort_indexes(indexes, order, nullptr); }

void NameSorter::sort(std::vector<uint32_t>& indexes, NameOrder order, std::vector<uint32_t>& shared) {
  shared.assign(indexes.size(), 0);
  sort_indexes(indexes, order, &shared);
}

void NameSorter::sort_indexes(std::vector<uint32_t>& indexes, NameOrder order, std::vector<uint32_t>* shared) {
  reserve_large(keys_, indexes.size());
  keys_.resize(indexes.size());
  for (size_t i = 0; i < indexes.size(); ++i) {
    keys_[i].index = indexes[i];
    keys_[i].name = names_[indexes[i]];
  }
  if (order == NameOrder::BYTES) {
    sort_windows<NameOrder::BYTES>(shared);
  } else {
    sort_windows<NameOrder::TAILS>(shared);
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    indexes[i] = keys_[i].index;
  }
}

// Sorts by the first window, then each run of tied names by the next one; a list of pending
// runs instead of recursion, as a tie may go on for as long as the names are. Two neighbours
// have their common bytes counted at the window that tells them apart; for a tie that goes
// on, every name of the run shares the same bytes with the name just outside it.
template <NameOrder ORDER>
void NameSorter::sort_windows(std::vector<uint32_t>* shared) {
  struct Run {
    size_t begin;
    size_t end;
    size_t depth;
  };
  std::vector<Run> pending{{0, keys_.size(), 0}};
  while (!pending.empty()) {
    const Run run = pending.back();
    pending.pop_back();
    const auto first = keys_.begin() + static_cast<ptrdiff_t>(run.begin);
    const auto last = keys_.begin() + static_cast<ptrdiff_t>(run.end);
    for (auto it = first; it != last; ++it) {
      read_window<ORDER>(it->name, run.depth, *it);
    }
    std::sort(first, last, [](const Keyed& a, const Keyed& b) { return window_less(a, b); });
    for (size_t i = run.begin; i < run.end;) {
      size_t j = i + 1;
      while (j < run.end && same_window(keys_[i], keys_[j])) {
        ++j;
      }
      const bool tie_goes_on = j - i > 1 && goes_on<ORDER>(keys_[i]);
      if (tie_goes_on) {
        pending.push_back({i, j, run.depth + WINDOW});
      }
      for (size_t k = tie_goes_on ? j : i + 1; shared != nullptr && k <= j && k < run.end; ++k) {
        (*shared)[k] = static_cast<uint32_t>(run.depth + common_bytes<ORDER>(keys_[k - 1], keys_[k]));
      }
      i = j;
    }
  }
}

}  // namespace morv
