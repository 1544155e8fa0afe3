#include "elf/builder/name_sort.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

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

// Where the window at `depth` starts, to be fetched ahead of reading it.
template <NameOrder ORDER>
const char* window_start(std::string_view name, size_t depth) {
  if (ORDER == NameOrder::BYTES) {
    return name.data() + std::min(depth, name.size());
  }
  return name.data() + (name.size() > depth + WINDOW ? name.size() - depth - WINDOW : 0);
}

// Names of one run to sort at one depth: positions [begin, end) of the keys.
struct Run {
  size_t begin;
  size_t end;
};

// Reads the window at `depth` of every key of `runs`. The names lie all over memory, so each
// read would wait for its own cache miss: the names some keys ahead are fetched meanwhile.
template <NameOrder ORDER>
void read_windows(std::span<Keyed> keys, std::span<const Run> runs, size_t depth) {
  constexpr size_t AHEAD = 16;
  size_t ahead_run = 0;
  size_t ahead = runs.empty() ? 0 : runs[0].begin;
  auto fetch_next = [&] {
    if (ahead_run == runs.size()) {
      return;
    }
    __builtin_prefetch(window_start<ORDER>(keys[ahead].name, depth));
    if (++ahead == runs[ahead_run].end && ++ahead_run < runs.size()) {
      ahead = runs[ahead_run].begin;
    }
  };
  for (size_t i = 0; i < AHEAD; ++i) {
    fetch_next();
  }
  for (const Run& run : runs) {
    for (size_t i = run.begin; i < run.end; ++i) {
      read_window<ORDER>(keys[i].name, depth, keys[i]);
      fetch_next();
    }
  }
}

// Sorts one run by its windows at `depth` and adds the runs still tied after it to `tied`.
// Two neighbours have their common bytes counted at the window that tells them apart; for a
// tie that goes on, every name of the run shares the same bytes with the name just outside it.
template <NameOrder ORDER>
void sort_run(std::span<Keyed> keys, std::span<uint32_t> shared, Run run, size_t depth, std::vector<Run>& tied) {
  const auto first = keys.begin() + static_cast<ptrdiff_t>(run.begin);
  const auto last = keys.begin() + static_cast<ptrdiff_t>(run.end);
  std::sort(first, last, [](const Keyed& a, const Keyed& b) { return window_less(a, b); });
  for (size_t i = run.begin; i < run.end;) {
    size_t j = i + 1;
    while (j < run.end && same_window(keys[i], keys[j])) {
      ++j;
    }
    const bool tie_goes_on = j - i > 1 && goes_on<ORDER>(keys[i]);
    if (tie_goes_on) {
      tied.push_back({i, j});
    }
    for (size_t k = tie_goes_on ? j : i + 1; !shared.empty() && k <= j && k < run.end; ++k) {
      shared[k] = static_cast<uint32_t>(depth + common_bytes<ORDER>(keys[k - 1], keys[k]));
    }
    i = j;
  }
}

// Sorts by the first window, then each run of tied names by the next one, one depth at a time
// for all runs (a tie may go on for as long as the names are). `shared` is empty or as long as
// `keys`; its first entry is left to the caller. With `first_read`, every key already holds
// its first window.
template <NameOrder ORDER>
void sort_runs(std::span<Keyed> keys, std::span<uint32_t> shared, bool first_read) {
  if (keys.size() < 2) {
    return;
  }
  std::vector<Run> runs{{0, keys.size()}};
  std::vector<Run> tied;
  for (size_t depth = 0; !runs.empty(); depth += WINDOW) {
    if (depth > 0 || !first_read) {
      read_windows<ORDER>(keys, runs, depth);
    }
    tied.clear();
    for (const Run& run : runs) {
      sort_run<ORDER>(keys, shared, run, depth, tied);
    }
    std::swap(runs, tied);
  }
}

// Two names whose first windows differ share what those windows share.
template <NameOrder ORDER>
uint32_t first_window_common(std::string_view a, std::string_view b) {
  Keyed x;
  Keyed y;
  read_window<ORDER>(a, 0, x);
  read_window<ORDER>(b, 0, y);
  return static_cast<uint32_t>(common_bytes<ORDER>(x, y));
}

// Cuts `keys` (first windows read) at the middle splitter, names with smaller first windows
// before it, and sorts both sides at once, each cut further by its own splitters. Equal first
// windows fall on the same side, so each side sorts alone and only the names that meet at the
// cut need their common bytes counted. False when a side ran out of memory: `keys` is then
// still a permutation, in no useful order.
template <NameOrder ORDER>
bool sort_cut(std::span<Keyed> keys, std::span<uint32_t> shared, std::span<const Keyed> splitters) noexcept {
  if (splitters.empty()) {
    try {
      sort_runs<ORDER>(keys, shared, true);
      return true;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  const size_t middle = splitters.size() / 2;
  const Keyed& splitter = splitters[middle];
  const size_t cut = static_cast<size_t>(
      std::partition(keys.begin(), keys.end(), [&](const Keyed& key) { return window_less(key, splitter); }) -
      keys.begin());
  const std::span<Keyed> upper = keys.subspan(cut);
  const std::span<uint32_t> upper_shared = shared.empty() ? shared : shared.subspan(cut);
  bool upper_done = false;
  std::thread beside;
  try {
    beside = std::thread([&] { upper_done = sort_cut<ORDER>(upper, upper_shared, splitters.subspan(middle + 1)); });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  const bool lower_done =
      sort_cut<ORDER>(keys.first(cut), shared.empty() ? shared : shared.first(cut), splitters.first(middle));
  if (beside.joinable()) {
    beside.join();
  } else {
    upper_done = sort_cut<ORDER>(upper, upper_shared, splitters.subspan(middle + 1));
  }
  if (!shared.empty() && cut > 0 && cut < keys.size()) {
    shared[cut] = first_window_common<ORDER>(keys[cut - 1].name, keys[cut].name);
  }
  return lower_done && upper_done;
}

// Up to `parts - 1` distinct first windows that cut `keys` into parts of about equal size, as
// far as a sample tells (many names with one first window make one large part); none when
// there is no memory for the sample.
std::vector<Keyed> pick_splitters(std::span<const Keyed> keys, size_t parts) noexcept try {
  constexpr size_t SAMPLE_PER_PART = 64;
  const size_t count = std::min(keys.size(), parts * SAMPLE_PER_PART);
  std::vector<Keyed> sample;
  sample.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    sample.push_back(keys[i * keys.size() / count]);
  }
  std::sort(sample.begin(), sample.end(), [](const Keyed& a, const Keyed& b) { return window_less(a, b); });
  std::vector<Keyed> splitters;
  for (size_t p = 1; p < parts; ++p) {
    const Keyed& candidate = sample[p * count / parts];
    if (splitters.empty() || window_less(splitters.back(), candidate)) {
      splitters.push_back(candidate);
    }
  }
  return splitters;
} catch (const std::bad_alloc&) {
  return {};
}

// Half the cores, the two orders of a string table being sorted side by side, but at least two
// parts: on fewer cores a thread costs far less than the sort of a large list.
constexpr unsigned MAX_PARTS = 4;

size_t part_count(size_t names) {
  if (names < NameSorter::PARTS_FROM) {
    return 1;
  }
  return std::clamp(std::thread::hardware_concurrency() / 2, 2u, MAX_PARTS);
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
  const std::span<uint32_t> common = shared != nullptr ? std::span<uint32_t>(*shared) : std::span<uint32_t>();
  if (order == NameOrder::BYTES) {
    sort_windows<NameOrder::BYTES>(common);
  } else {
    sort_windows<NameOrder::TAILS>(common);
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    indexes[i] = keys_[i].index;
  }
}

// A large list is cut into parts sorted on threads of their own. Where that ran out of memory,
// the whole list is sorted here once more, from whatever order it was left in.
template <NameOrder ORDER>
void NameSorter::sort_windows(std::span<uint32_t> shared) {
  const size_t parts = part_count(keys_.size());
  if (parts > 1) {
    for (Keyed& key : keys_) {
      read_window<ORDER>(key.name, 0, key);
    }
    const std::vector<Keyed> splitters = pick_splitters(keys_, parts);
    if (sort_cut<ORDER>(keys_, shared, splitters)) {
      return;
    }
  }
  sort_runs<ORDER>(keys_, shared, false);
}

}  // namespace morv
