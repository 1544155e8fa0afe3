/*
 * Checks the tables that give ELF section types, section flags and segment types their names, and
 * the conversions between raw 32-bit file values and the wider enum values. An enum value carries
 * the raw number in its low word and, for processor or OS specific values, a group number in its
 * high word. The table tests pin size, ends and order, then look values up by name. The conversion
 * tests go from raw to enum to name and back to raw, so a number with no known group must still
 * survive the trip and be written out unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "support/captured_log.hpp"
#include "elf/section_flag.hpp"
#include "elf/section_type.hpp"
#include "core/logger.hpp"
#include "elf/segment_type.hpp"

namespace morv {
namespace {

// Rows is deduced from the first argument alone, since a decltype of a dependent expression is not
// deduced. The lookup function passed second must therefore take exactly the enum type stored in
// the rows.
template <class Rows>
void expect_strictly_sorted_and_named(const Rows& rows, const char* (*name_of)(decltype(rows[0].value))) {
  // Starts at 1 because each row is compared with the one before it. The strict comparison also
  // rejects duplicates: two rows with one value would leave the binary search free to return
  // either name.
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_LT(static_cast<uint64_t>(rows[i - 1].value), static_cast<uint64_t>(rows[i].value))
        << "row " << i << " (" << rows[i].name << ") is out of order";
  }
  // Every row is found again by the binary search, and no name is used twice.
  std::set<std::string> names;
  for (const auto& row : rows) {
    EXPECT_STREQ(name_of(row.value), row.name);
    // insert() reports false in second when the name is already in the set, which is how a
    // repeated name shows up.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  }
}

TEST(SectionTypeTable, CountBoundsAndOrder) {
  const auto rows = section_type_names();
  // A fatal assertion, so that front() and back() are not reached on an empty table. Adding or
  // removing a row means changing this count.
  ASSERT_EQ(rows.size(), 76u);
  EXPECT_EQ(rows.front().value, SectionType::SHT_NULL_);
  EXPECT_STREQ(rows.front().name, "SHT_NULL_");
  // Group 4 in the high word above raw type 0x70000003. Groups sort after plain values because the
  // high word dominates the comparison.
  EXPECT_EQ(static_cast<uint64_t>(rows.back().value), 0x4'70000003ULL);
  EXPECT_STREQ(rows.back().name, "RISCV_ATTRIBUTES");
  expect_strictly_sorted_and_named(rows, section_type_name);
}

TEST(SectionTypeTable, GroupedValuesAndUnknown) {
  struct Case {
    uint64_t value;
    const char* name;
  };
  // The unnamed values probe different gaps: 0xc lies among the generic types, 0x3'7000000a inside
  // a populated group, 0x80000000 between the plain and grouped rows, and ~0 past the last row. A
  // search that returned the nearest row instead of an exact match would fail here.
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
  // Must be fatal, since rows 13 and 14 are indexed below without another bounds check.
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
  // The same bit 0x10000000 that had no name above gets one once group 4 is in the high word.
  // Group 6 with 0x20000000 matches no row, so a wrong pairing is not resolved by its low word.
  EXPECT_STREQ(section_flag_name(static_cast<SectionFlag>(0x4'10000000)), "MIPS_GPREL");
  EXPECT_STREQ(section_flag_name(static_cast<SectionFlag>(0x6'20000000)), "UNKNOWN");
}

TEST(SegmentTypeTable, CountBoundsAndOrder) {
  const auto rows = segment_type_names();
  // Stops the test before rows 17 and 18 are indexed if the table has shrunk.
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
  // Segment groups are numbered separately from section groups: ARM_EXIDX is 0x2'70000001 here but
  // 0x1'70000001 as a section type. The value 0x200000'6000000a falls between HP_TLS and
  // HP_PARALLEL and must not borrow a neighbour's name.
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

using test::captured_log;

constexpr uint32_t EM_MIPS = 8, EM_ARM = 40, EM_IA_64 = 50, EM_X86_64 = 62, EM_HEXAGON = 164,
                   EM_AARCH64 = 183, EM_RISCV = 243;

TEST(SectionType, FromRawTagsProcessorTypesByMachine) {
  struct Case {
    uint32_t raw;
    uint32_t machine;
    uint64_t expected;
    const char* name;
  };
  // For ARM, raw 0x70000001 gains group 1 and becomes 0x1'70000001. The upper edge is covered from
  // both sides: 0x7fffffff on MIPS is tagged although it has no name, while 0x80000000 stays as it
  // is.
  const Case cases[] = {
      {0x70000001, EM_ARM, 0x1'70000001, "ARM_EXIDX"},
      {0x70000003, EM_ARM, 0x1'70000003, "ARM_ATTRIBUTES"},
      // X86_64 and HEXAGON share a group, so each reads the other's names.
      {0x70000000, EM_X86_64, 0x2'70000000, "HEX_ORDERED"},
      {0x70000001, EM_X86_64, 0x2'70000001, "X86_64_UNWIND"},
      {0x70000001, EM_HEXAGON, 0x2'70000001, "X86_64_UNWIND"},
      {0x7000002b, EM_MIPS, 0x3'7000002b, "MIPS_XHASH"},
      {0x70000003, EM_RISCV, 0x4'70000003, "RISCV_ATTRIBUTES"},
      {0x7fffffff, EM_MIPS, 0x3'7fffffff, "UNKNOWN"},
      // Outside the processor range nothing is tagged, whatever the machine.
      {0x6ffffff6, EM_ARM, 0x6ffffff6, "GNU_HASH"},
      {0x80000000, EM_ARM, 0x80000000, "UNKNOWN"},
      {0xffffffff, EM_MIPS, 0xffffffff, "UNKNOWN"},
      {0x8, 0, 0x8, "NOBITS"},
  };
  for (const auto& c : cases) {
    const SectionType type = section_type_from_raw(c.raw, c.machine);
    EXPECT_EQ(static_cast<uint64_t>(type), c.expected) << std::hex << c.raw << " on " << c.machine;
    EXPECT_STREQ(section_type_name(type), c.name);
    // Dropping the group must give back the raw number, including for values whose name is
    // UNKNOWN.
    EXPECT_EQ(section_type_to_raw(type), c.raw);
  }
}

TEST(SectionType, UngroupedMachineKeepsRawType) {
  // An AArch64 attributes section must be written back with its own number.
  SectionType type{};
  const std::string log = captured_log([&] { type = section_type_from_raw(0x70000003, EM_AARCH64); });
  EXPECT_EQ(log, "Arch-specific section: 0x70000003 is not recognized for AARCH64\n");
  EXPECT_EQ(static_cast<uint64_t>(type), 0x70000003u);
  EXPECT_EQ(section_type_to_raw(type), 0x70000003u);
  EXPECT_STREQ(section_type_name(type), "UNKNOWN");

  // Machine 0 takes the same path as an ungrouped machine and is printed as NONE. The segment
  // conversion words this case differently.
  EXPECT_EQ(captured_log([&] { type = section_type_from_raw(0x70000000, 0); }),
            "Arch-specific section: 0x70000000 is not recognized for NONE\n");
  EXPECT_EQ(section_type_to_raw(type), 0x70000000u);
}

TEST(SegmentType, FromRawTagsByMachineAndOsAbi) {
  struct Case {
    uint32_t raw;
    uint32_t machine;
    uint8_t osabi;
    uint64_t expected;
    const char* name;
  };
  // The last input selects the HP group: 0x60000000 becomes 0x200000'60000000 when osabi is 1,
  // even with machine 0, and stays untagged when osabi is 0. Processor types depend on the machine
  // instead.
  const Case cases[] = {
      {0x70000001, EM_ARM, 0, 0x2'70000001, "ARM_EXIDX"},
      {0x70000002, EM_AARCH64, 0, 0x4'70000002, "AARCH64_MEMTAG_MTE"},
      {0x70000003, EM_MIPS, 0, 0x6'70000003, "MIPS_ABIFLAGS"},
      {0x70000003, EM_RISCV, 0, 0x8'70000003, "RISCV_ATTRIBUTES"},
      {0x70000001, EM_IA_64, 0, 0xa'70000001, "IA_64_UNWIND"},
      {0x60000000, EM_X86_64, 1, 0x200000'60000000, "HP_TLS"},
      {0x60000015, 0, 1, 0x200000'60000015, "HP_CORE_UTSNAME"},
      {0x60000000, EM_X86_64, 0, 0x60000000, "UNKNOWN"},
      {0x6474e551, EM_ARM, 0, 0x6474e551, "GNU_STACK"},
      // The GNU and PaX types lie in the OS range but keep their value in HP-UX files.
      {0x6474e551, EM_ARM, 1, 0x6474e551, "GNU_STACK"},
      {0x6474e553, EM_X86_64, 1, 0x6474e553, "GNU_PROPERTY"},
      {0x65041580, EM_X86_64, 1, 0x65041580, "PAX_FLAGS"},
      {0x80000000, EM_ARM, 1, 0x80000000, "UNKNOWN"},
      {0x1, EM_IA_64, 1, 0x1, "LOAD"},
  };
  for (const auto& c : cases) {
    const SegmentType type = segment_type_from_raw(c.raw, c.machine, c.osabi);
    EXPECT_EQ(static_cast<uint64_t>(type), c.expected) << std::hex << c.raw << " on " << c.machine;
    EXPECT_STREQ(segment_type_name(type), c.name);
    EXPECT_EQ(segment_type_to_raw(type), c.raw);
  }
}

TEST(SegmentType, UngroupedMachineKeepsRawType) {
  SegmentType type{};
  EXPECT_EQ(captured_log([&] { type = segment_type_from_raw(0x70000001, EM_X86_64, 0); }),
            "Segment type 0x70000001 is unknown for the architecture X86_64\n");
  EXPECT_EQ(segment_type_to_raw(type), 0x70000001u);
  // The name reads UNKNOWN, yet the value differs from the UNKNOWN enumerator. Collapsing the two
  // would lose 0x70000001 when the segment is written back.
  EXPECT_NE(type, SegmentType::UNKNOWN);
  EXPECT_STREQ(segment_type_name(type), "UNKNOWN");

  EXPECT_EQ(captured_log([&] { type = segment_type_from_raw(0x70000000, 0, 0); }),
            "Segment type 0x70000000 requires to know the architecture\n");
  EXPECT_EQ(segment_type_to_raw(type), 0x70000000u);
}

TEST(SectionSegmentTables, RawValueIsTheLowWord) {
  // Group 3 is cut off: 0x3'7000002b yields 0x7000002b. GNU_HASH has no group and passes through
  // unchanged.
  EXPECT_EQ(section_type_to_raw(SectionType::MIPS_XHASH), 0x7000002bu);
  EXPECT_EQ(section_type_to_raw(SectionType::GNU_HASH), 0x6ffffff6u);
  EXPECT_EQ(segment_type_to_raw(SegmentType::HP_STACK), 0x60000014u);
  EXPECT_EQ(segment_type_to_raw(SegmentType::ARM_EXIDX), 0x70000001u);
}

}  // namespace
}  // namespace morv
