// The two name orders of the string-table planner, against plain comparisons of the names.
#include "elf/builder/name_sort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace morv {
namespace {

bool tail_less(std::string_view a, std::string_view b) {
  const std::string x(a.rbegin(), a.rend());
  const std::string y(b.rbegin(), b.rend());
  const size_t n = std::min(x.size(), y.size());
  if (x.compare(0, n, y, 0, n) != 0) {
    return std::string_view(x).substr(0, n) < std::string_view(y).substr(0, n);
  }
  return x.size() > y.size();  // a name after the longer names it ends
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
