// The two name orders of the string-table planner, against plain comparisons of the names.
#include "elf/builder/name_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace morv {
namespace {

// The tail order of two names, given reversed.
bool reversed_less(std::string_view x, std::string_view y) {
  const size_t n = std::min(x.size(), y.size());
  if (x.compare(0, n, y, 0, n) != 0) {
    return x.substr(0, n) < y.substr(0, n);
  }
  return x.size() > y.size();  // a name after the longer names it ends
}

bool tail_less(std::string_view a, std::string_view b) {
  return reversed_less(std::string(a.rbegin(), a.rend()), std::string(b.rbegin(), b.rend()));
}

// The same order for many names: each is reversed once, not at every comparison.
std::vector<std::string> tail_sorted(const std::vector<std::string>& names) {
  std::vector<std::string> reversed;
  for (const std::string& name : names) {
    reversed.emplace_back(name.rbegin(), name.rend());
  }
  std::sort(reversed.begin(), reversed.end(), reversed_less);
  for (std::string& name : reversed) {
    std::reverse(name.begin(), name.end());
  }
  return reversed;
}

// The bytes two names have in common from the start, or from the end.
uint32_t common(std::string_view a, std::string_view b, NameOrder order) {
  uint32_t n = 0;
  while (n < a.size() && n < b.size() &&
         (order == NameOrder::BYTES ? a[n] == b[n] : a[a.size() - 1 - n] == b[b.size() - 1 - n])) {
    ++n;
  }
  return n;
}

std::vector<std::string> sorted_by(const std::vector<std::string>& names, NameOrder order) {
  const std::vector<std::string_view> views(names.begin(), names.end());
  std::vector<uint32_t> indexes(names.size());
  for (uint32_t i = 0; i < indexes.size(); ++i) {
    indexes[i] = i;
  }
  NameSorter sorter(views);
  std::vector<uint32_t> shared;
  sorter.sort(indexes, order, shared);
  std::vector<std::string> sorted;
  for (size_t p = 0; p < indexes.size(); ++p) {
    sorted.push_back(names[indexes[p]]);
    EXPECT_EQ(shared[p], p == 0 ? 0 : common(names[indexes[p - 1]], names[indexes[p]], order)) << p;
  }
  return sorted;
}

// Names built from a few long shared pieces and bytes at both ends of the range (0x00 and 0xff
// are the padding a name that ended compares as), so that ties run over several 16-byte windows.
std::vector<std::string> random_names(std::mt19937& random) {
  const std::string pieces[] = {"_ZN4llvm", "12Function", std::string(1, '\0'), "\xff", "\x80", "a", "E",
                                std::string(17, 'x'), std::string(16, '\xff'), std::string(15, '\0')};
  std::vector<std::string> names(random() % 60);
  for (std::string& name : names) {
    for (size_t n = random() % 7; n > 0; --n) {
      name += pieces[random() % std::size(pieces)];
    }
  }
  return names;
}

// Each name also learns what it shares with the one before it.
TEST(NameSorter, BothOrdersAgreeWithComparingTheNames) {
  std::mt19937 random(20261226);
  for (int round = 0; round < 300; ++round) {
    const std::vector<std::string> names = random_names(random);
    std::vector<std::string> bytes = names;
    std::sort(bytes.begin(), bytes.end(),
              [](const std::string& a, const std::string& b) { return std::string_view(a) < std::string_view(b); });
    EXPECT_EQ(sorted_by(names, NameOrder::BYTES), bytes);
    std::vector<std::string> tails = names;
    std::sort(tails.begin(), tails.end(), tail_less);
    EXPECT_EQ(sorted_by(names, NameOrder::TAILS), tails);
  }
}

// Large lists are sorted in parts on several threads, cut between distinct first windows;
// these lists put most names into one first window (of either end), or repeat them.
TEST(NameSorter, LargeListsSortAsSmallOnesDo) {
  const size_t count = NameSorter::PARTS_FROM * 3 / 2;
  std::mt19937 random(20261227);
  auto bytes_from = [&](std::string_view alphabet, size_t max) {
    std::string text(random() % (max + 1), ' ');
    for (char& c : text) {
      c = alphabet[random() % alphabet.size()];
    }
    return text;
  };
  const std::string_view alphabet("ab\0\x80\xff_E", 7);
  const std::string prefix = "_ZN4llvm" + std::string(40, 'x');
  const std::string suffix = std::string(40, 'y') + "EEEv";
  std::vector<std::string> pool;
  for (int i = 0; i < 200; ++i) {
    pool.push_back(bytes_from(alphabet, 40));
  }
  const struct {
    const char* what;
    std::function<std::string()> name;
  } lists[] = {
      {"mixed bytes", [&] { return bytes_from(alphabet, 3) + std::string(random() % 40, 'x') + bytes_from(alphabet, 3); }},
      {"one long beginning and ending",
       [&] { return random() % 10 == 0 ? bytes_from(alphabet, 20) : prefix + bytes_from(alphabet, 20) + suffix; }},
      {"repeated names", [&] { return pool[random() % pool.size()]; }},
      {"one name", [&] { return prefix; }},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.what);
    std::vector<std::string> names(count);
    std::generate(names.begin(), names.end(), list.name);
    std::vector<std::string> bytes = names;
    std::sort(bytes.begin(), bytes.end(),
              [](const std::string& a, const std::string& b) { return std::string_view(a) < std::string_view(b); });
    EXPECT_TRUE(sorted_by(names, NameOrder::BYTES) == bytes);
    EXPECT_TRUE(sorted_by(names, NameOrder::TAILS) == tail_sorted(names));
  }
}

TEST(NameSorter, OneSorterSortsAnySubsetAgain) {
  const std::vector<std::string> names = {"printf", "f", "", "intf", "abc"};
  const std::vector<std::string_view> views(names.begin(), names.end());
  NameSorter sorter(views);
  std::vector<uint32_t> all = {0, 1, 2, 3, 4};
  sorter.sort(all, NameOrder::TAILS);
  EXPECT_EQ(all, (std::vector<uint32_t>{4, 0, 3, 1, 2}));
  std::vector<uint32_t> some = {3, 0, 4};
  sorter.sort(some, NameOrder::BYTES);
  EXPECT_EQ(some, (std::vector<uint32_t>{4, 3, 0}));
}

}  // namespace
}  // namespace morv
