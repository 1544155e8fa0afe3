// The name-to-offset map of the string tables: keys are views, found by their bytes.
#include "elf/builder/string_offsets.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morv {
namespace {

TEST(StringOffsets, FindsEachNameByItsBytesAndKeepsTheLastOffset) {
  StringOffsets offsets = {{"", 0}, {"puts", 5}};
  const std::string table("\0printf\0", 8);
  offsets.assign(std::string_view(table).substr(1, 6), 1);
  offsets.assign(std::string_view(table).substr(3, 4), 3);
  offsets.assign("puts", 10);
  EXPECT_EQ(offsets.size(), 4u);
  EXPECT_EQ(offsets.find(""), 0u);
  EXPECT_EQ(offsets.find(std::string("printf")), 1u);
  EXPECT_EQ(offsets.find("intf"), 3u);
  EXPECT_EQ(offsets.find("puts"), 10u);
  EXPECT_EQ(offsets.find("print"), std::nullopt);
  EXPECT_EQ(offsets.find(std::string_view("printf\0", 7)), std::nullopt);
  EXPECT_EQ(StringOffsets{}.find(""), std::nullopt);
}

// More names than reserved: the map grows and every name is still found.
TEST(StringOffsets, GrowsPastWhatWasReserved) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    names.push_back("name" + std::to_string(i));
  }
  StringOffsets offsets;
  offsets.reserve(10);
  for (size_t i = 0; i < names.size(); ++i) {
    offsets.assign(names[i], static_cast<uint32_t>(i));
  }
  ASSERT_EQ(offsets.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(offsets.find(names[i]), i) << names[i];
  }
}

}  // namespace
}  // namespace morv
