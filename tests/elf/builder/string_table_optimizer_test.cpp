// The string-table optimizer: distinct names once, tails of longer names inside them.
#include "elf/builder/string_table_optimizer.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace morv {
namespace {

// Runs the optimizer on lists of names and checks three results together: the names it stores, the
// offset it gives each name, and the offset at which the table ends. Fixed cases pin exact
// layouts, while random ones append the stored names to a table and read every name back at its
// offset. Offsets start at 1, because byte 0 of a string table is the terminator that serves as
// the empty name.
struct Case {
  const char* what;
  std::vector<std::string> names;
  std::vector<std::string> stored;
  std::vector<std::pair<std::string, uint32_t>> offsets;
  uint32_t end;
};

TEST(OptimizeStringTable, StoresEachNameOnceAndTailsInsideLongerNames) {
  // In the first case "printf" is stored at 1, "intf" begins two bytes into it at 3 and "f" five
  // bytes into it at 6; with the terminator the table ends at 1 + 6 + 1 = 8.
  const Case cases[] = {
      {"suffixes of one name and the empty name", {"printf", "f", "intf", ""}, {"printf"},
       {{"printf", 1}, {"intf", 3}, {"f", 6}, {"", 0}}, 8},
      {"a tail", {"bar", "foobar"}, {"foobar"}, {{"foobar", 1}, {"bar", 4}}, 8},
      {"a chain of tails", {"c", "bc", "abc"}, {"abc"}, {{"abc", 1}, {"bc", 2}, {"c", 3}}, 5},
      {"a shared beginning is not shared", {"abd", "abc"}, {"abc", "abd"}, {{"abc", 1}, {"abd", 5}}, 9},
      {"duplicates", {"x", "yy", "x", "yy"}, {"x", "yy"}, {{"x", 1}, {"yy", 3}}, 6},
      {"bytes above 0x7f sort after ASCII", {"\xe9t\xe9", "zeta"}, {"zeta", "\xe9t\xe9"},
       {{"zeta", 1}, {"\xe9t\xe9", 6}}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    string_offsets_t offsets;
    uint32_t offset = 1;
    EXPECT_EQ(optimize_string_table(c.names, offset, &offsets), c.stored);
    EXPECT_EQ(offset, c.end);
    for (const auto& [name, expected] : c.offsets) {
      EXPECT_EQ(offsets.at(name), expected) << name;
    }
  }
}

TEST(OptimizeStringTable, EmptyInputsAssignNothing) {
  string_offsets_t offsets;
  uint32_t offset = 1;
  EXPECT_TRUE(optimize_string_table(std::vector<std::string>{}, offset, &offsets).empty());
  EXPECT_TRUE(offsets.empty());
  EXPECT_EQ(offset, 1u);

  EXPECT_TRUE(optimize_string_table(std::vector<std::string>{""}, offset, &offsets).empty());
  // The empty name gets offset 0 without being stored, so the end doesn't advance.
  EXPECT_EQ(offsets, (string_offsets_t{{"", 0}}));
  EXPECT_EQ(offset, 1u);

  // Without a map nothing is assigned and the offset stays.
  EXPECT_EQ(optimize_string_table(std::vector<std::string>{"a", "ba"}, offset, nullptr),
            std::vector<std::string>{"ba"});
  EXPECT_EQ(offset, 1u);
}

// A second call with the same map, as a section-name table shared with symbol names makes.
TEST(OptimizeStringTable, ASecondCallOverwritesTheOffsetsOfNamesItHolds) {
  string_offsets_t offsets;
  uint32_t offset = 1;
  std::vector<uint8_t> table;
  append_string_table(table, optimize_string_table(std::vector<std::string>{".text", ".data"}, offset, &offsets));
  // The first call leaves 1 + 6 + 6 = 13 bytes, and the second set of names starts there.
  offset = static_cast<uint32_t>(table.size());
  append_string_table(table, optimize_string_table(std::vector<std::string>{".text", "main"}, offset, &offsets));
  EXPECT_EQ(offsets.at(".data"), 1u);
  // The first call had put ".text" at 7. That copy stays in the table, but the map now names the
  // later one.
  EXPECT_EQ(offsets.at(".text"), 13u);
  EXPECT_EQ(offsets.at("main"), 19u);
  EXPECT_EQ(offsets.at(""), 0u);
  EXPECT_EQ(std::string(table.begin(), table.end()), std::string("\0.data\0.text\0.text\0main\0", 24));
}

std::string string_at(const std::vector<uint8_t>& table, uint32_t offset) {
  std::string s;
  for (uint32_t i = offset; i < table.size() && table[i] != 0; ++i) {
    s.push_back(static_cast<char>(table[i]));
  }
  return s;
}

// Random names from a small alphabet, so that tails and duplicates are frequent; every 50th
// table is large enough that its two orders are sorted side by side.
TEST(OptimizeStringTable, EveryNameReadsBackAndTheTableNeverGrows) {
  std::mt19937 random(20261226);
  for (int round = 0; round < 200; ++round) {
    const bool large = round % 50 == 0;
    std::vector<std::string> names(large ? 6000 + random() % 100 : random() % 40);
    for (std::string& name : names) {
      name.resize(random() % (large ? 12 : 6));
      for (char& c : name) {
        // The index stops short of the literal's own terminator, so no name contains a zero byte,
        // which would cut it off in string_at().
        c = "ab\x80z"[random() % 4];
      }
    }
    string_offsets_t offsets;
    uint32_t offset = 1;
    std::vector<uint8_t> table;
    append_string_table(table, optimize_string_table(names, offset, &offsets));
    // The offset advanced by the optimizer and the bytes really appended have to agree, even when
    // nothing is stored.
    ASSERT_EQ(offset, table.size());
    const std::set<std::string> distinct(names.begin(), names.end());
    // The size without any tail sharing: one leading zero byte, then each distinct name with its
    // terminator. For "b" and "ab" that is 1 + 2 + 3 = 6, while sharing needs only 4.
    const size_t bound = std::accumulate(distinct.begin(), distinct.end(), size_t{1},
                                         [](size_t sum, const std::string& s) { return sum + s.size() + 1; });
    EXPECT_LE(table.size(), bound);
    for (const std::string& name : names) {
      ASSERT_EQ(offsets.count(name), 1u) << name;
      EXPECT_EQ(string_at(table, offsets.at(name)), name);
    }
  }
}

}  // namespace
}  // namespace morv
