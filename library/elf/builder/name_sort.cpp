#include "elf/builder/name_sort.hpp"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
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
  uint64_t high;
  uint64_t low;
  // Breaks a tie between equal windows by how many bytes each name has left (capped at one
  // more than a window: then the tie goes on to the next window).
  uint32_t rank;
  uint32_t index;
  // The name itself, so that reading a window costs one cache miss, not two. No member has a
  // default: fresh keys are first touched by the threads that fill them.
  const char* text;
  size_t size;

  std::string_view name() const { return {text, size}; }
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
    __builtin_prefetch(window_start<ORDER>(keys[ahead].name(), depth));
    if (++ahead == runs[ahead_run].end && ++ahead_run < runs.size()) {
      ahead = runs[ahead_run].begin;
    }
  };
  for (size_t i = 0; i < AHEAD; ++i) {
    fetch_next();
  }
  for (const Run& run : runs) {
    for (size_t i = run.begin; i < run.end; ++i) {
      read_window<ORDER>(keys[i].name(), depth, keys[i]);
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

// Sorts keys that hold their first windows by them, then each run of tied names by the next
// window, one depth at a time for all runs (a tie may go on for as long as the names are).
// `shared` is empty or as long as `keys`; its first entry is left to the caller.
template <NameOrder ORDER>
void sort_runs(std::span<Keyed> keys, std::span<uint32_t> shared) {
  if (keys.size() < 2) {
    return;
  }
  std::vector<Run> runs{{0, keys.size()}};
  std::vector<Run> tied;
  for (size_t depth = 0; !runs.empty(); depth += WINDOW) {
    if (depth > 0) {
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

// Keys [begin, end) for `indexes`, with their first windows.
template <NameOrder ORDER>
void fill_keys(Keyed* keys, std::span<const uint32_t> indexes, std::span<const std::string_view> names, size_t begin,
               size_t end) {
  for (size_t i = begin; i < end; ++i) {
    Keyed& key = keys[i];
    key.index = indexes[i];
    key.text = names[indexes[i]].data();
    key.size = names[indexes[i]].size();
    read_window<ORDER>(key.name(), 0, key);
  }
}

// A large sort as tasks for a few threads, each taking the next task when it is free: filling
// the keys chunk by chunk (the first touch of their pages is a good part of the cost), then
// cutting the keys at splitters (names with smaller first windows before a splitter) into
// parts, and sorting each part. Equal first windows fall into one part, so a part sorts alone
// and only the names that meet at a cut need their common bytes counted afterwards. The time
// a part takes follows how deep its ties go more than its size: there are several parts per
// thread, so that the threads end at about the same time.
template <NameOrder ORDER>
class PartSort {
 public:
  static constexpr size_t FILL_CHUNKS = 8;

  // Reserves all it needs up front; throws what that throws.
  PartSort(std::span<Keyed> keys, std::span<uint32_t> shared, std::span<const uint32_t> indexes,
           std::span<const std::string_view> names, std::vector<Keyed> splitters)
      : keys_(keys), shared_(shared), indexes_(indexes), names_(names), splitters_(std::move(splitters)) {
    tasks_.reserve(FILL_CHUNKS + splitters_.size());
    cuts_.reserve(splitters_.size());
    for (size_t chunk = 0; chunk < FILL_CHUNKS; ++chunk) {
      tasks_.push_back({Task::FILL, keys.size() * chunk / FILL_CHUNKS, keys.size() * (chunk + 1) / FILL_CHUNKS, 0, 0});
    }
    unfinished_ = tasks_.size();
  }

  // Runs the tasks here and on up to `threads - 1` more threads. False when a part ran out of
  // memory: the keys then hold some permutation of the names.
  bool run(unsigned threads) noexcept {
    std::vector<std::thread> helpers;
    try {
      helpers.reserve(threads - 1);
      while (helpers.size() + 1 < threads) {
        helpers.emplace_back([this] { work(); });
      }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    work();
    for (std::thread& helper : helpers) {
      helper.join();
    }
    for (const size_t cut : cuts_) {
      if (!shared_.empty()) {
        shared_[cut] = first_window_common<ORDER>(keys_[cut - 1].name(), keys_[cut].name());
      }
    }
    return !failed_;
  }

 private:
  struct Task {
    enum Kind { FILL, CUT } kind;
    // Keys [begin, end), to be cut at splitters [first, last).
    size_t begin;
    size_t end;
    size_t first;
    size_t last;
  };

  void work() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !tasks_.empty() || unfinished_ == 0; });
      if (tasks_.empty()) {
        return;
      }
      const Task task = tasks_.back();
      tasks_.pop_back();
      lock.unlock();
      perform(task);
      lock.lock();
      if (--unfinished_ == 0) {
        wake_.notify_all();
      }
    }
  }

  // The last chunk filled brings the whole range to be cut.
  void perform(Task task) noexcept {
    if (task.kind == Task::FILL) {
      fill_keys<ORDER>(keys_.data(), indexes_, names_, task.begin, task.end);
      const std::lock_guard lock(mutex_);
      if (++filled_ == FILL_CHUNKS) {
        push({Task::CUT, 0, keys_.size(), 0, splitters_.size()});
      }
      return;
    }
    while (task.first < task.last) {
      const size_t middle = task.first + (task.last - task.first) / 2;
      const Keyed& splitter = splitters_[middle];
      const auto begin = keys_.begin() + static_cast<ptrdiff_t>(task.begin);
      const auto end = keys_.begin() + static_cast<ptrdiff_t>(task.end);
      const size_t cut = task.begin + static_cast<size_t>(std::partition(begin, end, [&](const Keyed& key) {
                                        return window_less(key, splitter);
                                      }) - begin);
      const std::lock_guard lock(mutex_);
      if (cut > 0 && cut < keys_.size()) {
        cuts_.push_back(cut);
      }
      push({Task::CUT, cut, task.end, middle + 1, task.last});
      task.end = cut;
      task.last = middle;
    }
    sort_part(task.begin, task.end);
  }

  void sort_part(size_t begin, size_t end) noexcept {
    try {
      sort_runs<ORDER>(keys_.subspan(begin, end - begin),
                       shared_.empty() ? shared_ : shared_.subspan(begin, end - begin));
    } catch (const std::bad_alloc&) {
      const std::lock_guard lock(mutex_);
      failed_ = true;
    }
  }

  // Under the lock; the room was reserved.
  void push(const Task& task) {
    tasks_.push_back(task);
    ++unfinished_;
    wake_.notify_one();
  }

  const std::span<Keyed> keys_;
  const std::span<uint32_t> shared_;
  const std::span<const uint32_t> indexes_;
  const std::span<const std::string_view> names_;
  const std::vector<Keyed> splitters_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Task> tasks_;
  // Tasks waiting or running.
  size_t unfinished_ = 0;
  size_t filled_ = 0;
  std::vector<size_t> cuts_;
  bool failed_ = false;
};

// Up to `parts - 1` distinct first windows that cut the names into parts of about equal size,
// as far as a sample tells (many names with one first window make one large part).
template <NameOrder ORDER>
std::vector<Keyed> pick_splitters(std::span<const uint32_t> indexes, std::span<const std::string_view> names,
                                  size_t parts) {
  constexpr size_t SAMPLE_PER_PART = 32;
  const size_t count = std::min(indexes.size(), parts * SAMPLE_PER_PART);
  std::vector<Keyed> sample(count);
  for (size_t i = 0; i < count; ++i) {
    read_window<ORDER>(names[indexes[i * indexes.size() / count]], 0, sample[i]);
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
}

// Half the cores, the two orders of a string table being sorted side by side, but at least two
// threads: on fewer cores a thread costs far less than the sort of a large list.
constexpr unsigned MAX_THREADS = 4;
constexpr size_t PARTS_PER_THREAD = 4;

unsigned thread_count(size_t names) {
  if (names < NameSorter::PARTS_FROM) {
    return 1;
  }
  return std::clamp(std::thread::hardware_concurrency() / 2, 2u, MAX_THREADS);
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
  if (capacity_ < indexes.size()) {
    keys_ = std::make_unique_for_overwrite<Keyed[]>(indexes.size());
    capacity_ = indexes.size();
    advise_huge_pages(keys_.get(), static_cast<uint64_t>(capacity_) * sizeof(Keyed));
  }
  const std::span<uint32_t> common = shared != nullptr ? std::span<uint32_t>(*shared) : std::span<uint32_t>();
  if (order == NameOrder::BYTES) {
    sort_keys<NameOrder::BYTES>(indexes, common);
  } else {
    sort_keys<NameOrder::TAILS>(indexes, common);
  }
  for (size_t i = 0; i < indexes.size(); ++i) {
    indexes[i] = keys_[i].index;
  }
}

// A large list is sorted in parts on several threads. Where that ran out of memory, the whole
// list is sorted here once more.
template <NameOrder ORDER>
void NameSorter::sort_keys(std::span<const uint32_t> indexes, std::span<uint32_t> shared) {
  const std::span<Keyed> keys(keys_.get(), indexes.size());
  const unsigned threads = thread_count(indexes.size());
  if (threads > 1) {
    try {
      PartSort<ORDER> parts(keys, shared, indexes, names_,
                            pick_splitters<ORDER>(indexes, names_, threads * PARTS_PER_THREAD));
      if (parts.run(threads)) {
        return;
      }
    } catch (const std::bad_alloc&) {
    }
  }
  fill_keys<ORDER>(keys.data(), indexes, names_, 0, keys.size());
  sort_runs<ORDER>(keys, shared);
}

}  // namespace morv
