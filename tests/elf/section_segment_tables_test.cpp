#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "elf/section_flag.hpp"
#include "elf/section_type.hpp"
#include "elf/segment_type.hpp"

namespace morv {
namespace {

template <class Rows>
void expect_strictly_sorted_and_named(const Rows& rows, const char* (*name_of)(decltype(rows[0].value))) {
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_LT(static_cast<uint64_t>(rows[i - 1].value), static_cast<uint64_t>(rows[i].value))
        << "row " << i << " (" << rows[i].name << ") is out of order";
  }
  // Every row is found again by the binary search, and no name is used twice.
  std::set<std::string> names;
  for (const auto& row : rows) {
    EXPECT_STREQ(name_of(row.value), row.name);
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
}

TEST(SectionTypeTable, CountBoundsAndOrder) {
  const auto rows = section_type_names();
  ASSERT_EQ(rows.size(), 76u);
  EXPECT_EQ(rows.front().value, SectionType::SHT_NULL_);
  EXPECT_STREQ(rows.front().name, "SHT_NULL_");
  EXPECT_EQ(static_cast<uint64_t>(rows.back().value), 0x4'70000003ULL);
  EXPECT_STREQ(rows.back().name, "RISCV_ATTRIBUTES");
  expect_strictly_sorted_and_named(rows, section_type_name);
}

TEST(SectionTypeTable, GroupedValuesAndUnknown) {
  struct Case {
    uint64_t value;
    const char* name;
  };
  const Case cases[] = {
      {0x6fffffff, "GNU_VERSYM"},
      {0x1'70000001, "ARM_EXIDX"},
      {0x1'70000005, "ARM_OVERLAYSECTION"},
      {0x2'70000000, "HEX_ORDERED"},
      {0x2'70000001, "X86_64_UNWIND"},
      {0x3'70000000, "MIPS_LIBLIST"},
      {0x3'7000002b, "MIPS_XHASH"},
      // Raw processor-specific values without a group have no name.
      {0x70000001, "UNKNOWN"},
      {0x70000003, "UNKNOWN"},
      {0x3'7000000a, "UNKNOWN"},
      {0xc, "UNKNOWN"},
      {0x80000000, "UNKNOWN"},
      {~0ULL, "UNKNOWN"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(section_type_name(static_cast<SectionType>(c.value)), c.name) << std::hex << c.value;
  }
}

TEST(SectionFlagTable, CountBoundsAndOrder) {
  const auto rows = section_flag_names();
  ASSERT_EQ(rows.size(), 27u);
  EXPECT_EQ(rows.front().value, SectionFlag::NONE);
  EXPECT_STREQ(rows.front().name, "NONE");
  EXPECT_EQ(static_cast<uint64_t>(rows.back().value), 0x5'20000000ULL);
  EXPECT_STREQ(rows.back().name, "ARM_PURECODE");
  // The group-0 flags come first, ending with EXCLUDE, then the grouped ones.
  EXPECT_STREQ(rows[13].name, "EXCLUDE");
  EXPECT_STREQ(rows[14].name, "XCORE_SHF_DP_SECTION");
  expect_strictly_sorted_and_named(rows, section_flag_name);
}

TEST(SectionFlagTable, UnknownValues) {
  EXPECT_STREQ(section_flag_name(static_cast<SectionFlag>(0x8)), "UNKNOWN");
  // A processor bit without its group is not a named flag.
  EXPECT_STREQ(section_flag_name(static_cast<SectionFlag>(0x10000000)), "UNKNOWN");
  EXPECT_STREQ(section_flag_name(static_cast<SectionFlag>(0x4'10000000)), "MIPS_GPREL");
  EXPECT_STREQ(section_flag_name(static_cast<SectionFlag>(0x6'20000000)), "UNKNOWN");
}

TEST(SegmentTypeTable, CountBoundsAndOrder) {
  const auto rows = segment_type_names();
  ASSERT_EQ(rows.size(), 39u);
  EXPECT_EQ(rows.front().value, SegmentType::PT_NULL_);
  EXPECT_STREQ(rows.front().name, "PT_NULL_");
  EXPECT_EQ(static_cast<uint64_t>(rows.back().value), 0x200000'60000015ULL);
  EXPECT_STREQ(rows.back().name, "HP_CORE_UTSNAME");
  // The last row of the left column and the first of the right one.
  EXPECT_STREQ(rows[17].name, "MIPS_RTPROC");
  EXPECT_STREQ(rows[18].name, "MIPS_OPTIONS");
  expect_strictly_sorted_and_named(rows, segment_type_name);
}

TEST(SegmentTypeTable, GroupedValuesAndUnknown) {
  struct Case {
    uint64_t value;
    const char* name;
  };
  const Case cases[] = {
      {0x6474e551, "GNU_STACK"},
      {0x2'70000001, "ARM_EXIDX"},
      {0x4'70000002, "AARCH64_MEMTAG_MTE"},
      {0xa'70000001, "IA_64_UNWIND"},
      {0x200000'60000000, "HP_TLS"},
      {0x200000'60000010, "HP_PARALLEL"},
      {0x60000000, "UNKNOWN"},
      {0x70000001, "UNKNOWN"},
      {0x200000'6000000a, "UNKNOWN"},
      {~0ULL, "UNKNOWN"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(segment_type_name(static_cast<SegmentType>(c.value)), c.name) << std::hex << c.value;
  }
  EXPECT_STREQ(segment_type_name(SegmentType::UNKNOWN), "UNKNOWN");
}

TEST(SectionSegmentTables, RawValueIsTheLowWord) {
  EXPECT_EQ(section_type_to_raw(SectionType::MIPS_XHASH), 0x7000002bu);
  EXPECT_EQ(section_type_to_raw(SectionType::GNU_HASH), 0x6ffffff6u);
  EXPECT_EQ(segment_type_to_raw(SegmentType::HP_STACK), 0x60000014u);
  EXPECT_EQ(segment_type_to_raw(SegmentType::ARM_EXIDX), 0x70000001u);
}

}  // namespace
}  // namespace morv
