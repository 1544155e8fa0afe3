// Row counts, end rows, order and documented duplicates of the header and dynamic-table name tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "elf/dynamic_flag.hpp"
#include "elf/dynamic_tag.hpp"
#include "elf/elf_class.hpp"
#include "elf/elf_data.hpp"
#include "elf/file_type.hpp"
#include "elf/machine_type.hpp"
#include "elf/os_abi.hpp"
#include "elf/processor_flag.hpp"

namespace morv {
namespace {

template <class E>
bool sorted_by_value(std::span<const NameRow<E>> rows) {
  // The comparison is a plain less-than, so equal neighbours pass; tables with two names for one
  // value need this weaker check.
  return std::is_sorted(rows.begin(), rows.end(),
                        [](const NameRow<E>& a, const NameRow<E>& b) { return a.value < b.value; });
}

// Sorted with no value twice: every row is reachable by the exact-match search.
template <class E>
bool strictly_sorted(std::span<const NameRow<E>> rows) {
  // Looks for the first neighbouring pair that does not rise. For values 5, 5 the test !(5 < 5) is
  // true, so the pair is found and the result is false. Tables of zero or one row pass.
  return std::adjacent_find(rows.begin(), rows.end(), [](const NameRow<E>& a, const NameRow<E>& b) {
           return !(a.value < b.value);
         }) == rows.end();
}

// Widens to 64 bits because flags and tags keep a group number above their low bits; a 32-bit cast
// would turn 0x170000001 into 0x70000001.
template <class E>
uint64_t raw(E value) {
  return static_cast<uint64_t>(value);
}

TEST(HeaderTables, MachineNames) {
  auto rows = machine_name_table();
  ASSERT_EQ(rows.size(), 180u);
  EXPECT_EQ(rows.front().value, MachineType::NONE);
  EXPECT_STREQ(rows.front().name, "NONE");
  EXPECT_EQ(static_cast<uint32_t>(rows.back().value), 0x9026u);
  EXPECT_STREQ(rows.back().name, "ALPHA_ALT");
  EXPECT_TRUE(sorted_by_value(rows));
  // Every enumerator name is the name it prints.
  for (const auto& row : rows) {
    // Value 168 has two rows and the lookup returns the first, so the second row's name could not
    // match.
    if (static_cast<uint32_t>(row.value) != 168) {
      EXPECT_STREQ(machine_name(row.value), row.name);
    }
  }
}

TEST(HeaderTables, MachineNameLookup) {
  EXPECT_STREQ(machine_name(62), "X86_64");
  EXPECT_STREQ(machine_name(MachineType::X86_64), "X86_64");
  EXPECT_STREQ(machine_name(168), "ECOG1X");  // the first of the two rows
  EXPECT_EQ(MachineType::ECOG1, MachineType::ECOG1X);
  EXPECT_STREQ(machine_name(11), "UNDEFINED");
  // 259 is one past LOONGARCH (258) and falls in a gap, while 0x9027 is one past the last row; a
  // search has to handle both misses.
  EXPECT_STREQ(machine_name(259), "UNDEFINED");
  EXPECT_STREQ(machine_name(0x9026), "ALPHA_ALT");
  EXPECT_STREQ(machine_name(0x9027), "UNDEFINED");
  EXPECT_STREQ(machine_name(0xffffffffu), "UNDEFINED");
  EXPECT_STREQ(machine_name(0), "NONE");
  EXPECT_STREQ(machine_name(258), "LOONGARCH");
}

TEST(HeaderTables, OsAbiNames) {
  auto rows = os_abi_name_table();
  ASSERT_EQ(rows.size(), 23u);
  EXPECT_EQ(rows.front().value, 0);
  EXPECT_STREQ(rows.front().name, "SYSTEMV");
  EXPECT_EQ(rows.back().value, 0xff);
  EXPECT_STREQ(rows.back().name, "STANDALONE");
  EXPECT_TRUE(sorted_by_value(rows));
  EXPECT_STREQ(os_abi_name(3), "LINUX");
  EXPECT_STREQ(os_abi_name(0x40), "AMDGPU_HSA");
  EXPECT_STREQ(os_abi_name(0x41), "C6000_LINUX");
  // 5 falls in a gap between rows and 0xfe sits just below the last one, so neither may be rounded
  // to a neighbour.
  EXPECT_STREQ(os_abi_name(5), "UNKNOWN");
  EXPECT_STREQ(os_abi_name(0xfe), "UNKNOWN");
}

TEST(HeaderTables, IndexedNames) {
  EXPECT_STREQ(elf_class_name(ElfClass::NONE), "NONE");
  EXPECT_STREQ(elf_class_name(ElfClass::ELF64), "ELF64");
  // The casts build values just past the named range, here 3 after ELF64 (2), which must give the
  // fallback and not index beyond the names.
  EXPECT_STREQ(elf_class_name(static_cast<ElfClass>(3)), "UNKNOWN");
  EXPECT_STREQ(elf_data_name(ElfData::LSB), "LSB");
  EXPECT_STREQ(elf_data_name(ElfData::MSB), "MSB");
  EXPECT_STREQ(elf_data_name(static_cast<ElfData>(0xff)), "UNKNOWN");
  EXPECT_STREQ(file_type_name(FileType::CORE), "CORE");
  EXPECT_STREQ(file_type_name(FileType::NONE), "NONE");
  EXPECT_STREQ(file_type_name(static_cast<FileType>(5)), "UNKNOWN");
  EXPECT_STREQ(file_type_name(static_cast<FileType>(0xff00)), "UNKNOWN");
}

TEST(HeaderTables, ProcessorFlagNames) {
  auto rows = processor_flag_name_table();
  ASSERT_EQ(rows.size(), 69u);
  EXPECT_EQ(rows.front().value, ProcessorFlag::ARM_EABI_UNKNOWN);
  // A flag is a group number shifted left by 43 with the e_flags bits below it. This one is group
  // 1 with no low bits, whereas MIPS_ABI_O32 is group 4 with 0x1000.
  EXPECT_EQ(raw(rows.front().value), uint64_t{1} << 43);
  EXPECT_STREQ(rows.front().name, "ARM_EABI_UNKNOWN");
  EXPECT_EQ(raw(rows.back().value), (uint64_t{5} << 43) | 0x10);
  EXPECT_STREQ(rows.back().name, "RISCV_FLOAT_ABI_TSO");
  EXPECT_TRUE(strictly_sorted(rows));
  EXPECT_EQ(raw(ProcessorFlag::MIPS_ABI_O32), (uint64_t{4} << 43) | 0x1000);
  EXPECT_STREQ(processor_flag_name(ProcessorFlag::MIPS_ARCH_64R6), "MIPS_ARCH_64R6");
  EXPECT_STREQ(processor_flag_name(ProcessorFlag::LOONGARCH_ABI_SINGLE_FLOAT), "LOONGARCH_ABI_SINGLE_FLOAT");
  EXPECT_STREQ(processor_flag_name(static_cast<ProcessorFlag>(0x1000)), "UNKNOWN");  // no group
  // The group is known, but 0x3 combines two single-bit flags; the lookup matches whole values and
  // does not split them.
  EXPECT_STREQ(processor_flag_name(static_cast<ProcessorFlag>((uint64_t{4} << 43) | 0x3)), "UNKNOWN");
}

TEST(HeaderTables, ProcessorFlagPrintOrder) {
  auto order = processor_flag_print_order();
  auto rows = processor_flag_name_table();
  ASSERT_EQ(order.size(), 69u);
  // The same values as the name table, moved only where the print order says.
  std::vector<ProcessorFlag> moved(order.begin(), order.end());
  // Gives the current position in moved, which it captures by reference, so positions follow the
  // erasures made below.
  const auto at = [&](ProcessorFlag f) { return std::find(moved.begin(), moved.end(), f) - moved.begin(); };
  EXPECT_EQ(at(ProcessorFlag::MIPS_ARCH_1) + 1, at(ProcessorFlag::MIPS_ARCH_2));
  EXPECT_EQ(at(ProcessorFlag::MIPS_ARCH_ASE_MDMX) + 1, at(ProcessorFlag::MIPS_ARCH_1));
  EXPECT_EQ(at(ProcessorFlag::RISCV_RVC) + 1, at(ProcessorFlag::RISCV_FLOAT_ABI_SOFT));
  EXPECT_EQ(order.front(), ProcessorFlag::ARM_EABI_UNKNOWN);
  EXPECT_EQ(order.back(), ProcessorFlag::RISCV_FLOAT_ABI_TSO);
  moved.erase(moved.begin() + at(ProcessorFlag::MIPS_ARCH_1));
  // The position is computed anew here, after the first erase has shifted the later elements down
  // by one.
  moved.erase(moved.begin() + at(ProcessorFlag::RISCV_RVC));
  std::vector<ProcessorFlag> expected;
  for (const auto& row : rows) {
    if (row.value != ProcessorFlag::MIPS_ARCH_1 && row.value != ProcessorFlag::RISCV_RVC) {
      expected.push_back(row.value);
    }
  }
  // With the two relocated flags taken out of both lists, the rest must agree in value and order.
  // Together with the size and neighbour checks this pins down the whole print order.
  EXPECT_EQ(moved, expected);
}

TEST(DynamicTables, TagNames) {
  auto rows = dynamic_tag_name_table();
  ASSERT_EQ(rows.size(), 154u);  // 153 names and the sentinel
  EXPECT_EQ(raw(rows.front().value), 0u);
  EXPECT_STREQ(rows.front().name, "DT_NULL_");
  EXPECT_EQ(raw(rows[152].value), 0x870000000u);
  EXPECT_STREQ(rows[152].name, "IA_64_PLT_RESERVE");
  // The sentinel is all ones, the largest 64-bit value, so it can close the table without breaking
  // the strict order.
  EXPECT_EQ(rows.back().value, DynamicTag::UNKNOWN);
  EXPECT_EQ(raw(rows.back().value), 0xffffffffffffffffu);
  EXPECT_STREQ(rows.back().name, "UNKNOWN");
  EXPECT_TRUE(strictly_sorted(rows));
  // Tags that belong to one machine carry a group number from bit 32 up. This tag and
  // AARCH64_BTI_PLT share the low part 0x70000001 and differ only in group, 1 against 2.
  EXPECT_EQ(raw(DynamicTag::MIPS_RLD_VERSION), 0x170000001u);
  EXPECT_EQ(raw(DynamicTag::AARCH64_BTI_PLT), 0x270000001u);
  EXPECT_EQ(raw(DynamicTag::IA_64_VMS_SUBTYPE), 0x860000000u);
}

TEST(DynamicTables, TagNameLookup) {
  EXPECT_STREQ(dynamic_tag_name(DynamicTag::DT_NULL_), "DT_NULL_");
  EXPECT_STREQ(dynamic_tag_name(static_cast<DynamicTag>(21)), "DEBUG_TAG");
  EXPECT_STREQ(dynamic_tag_name(static_cast<DynamicTag>(31)), "UNKNOWN");
  EXPECT_STREQ(dynamic_tag_name(static_cast<DynamicTag>(37)), "RELRENT");
  EXPECT_STREQ(dynamic_tag_name(static_cast<DynamicTag>(0x6ffffffb)), "FLAGS_1");
  EXPECT_STREQ(dynamic_tag_name(static_cast<DynamicTag>(0x70000001)), "UNKNOWN");  // no group
  // Group 8 has a row for the low part 0x60000000 but none for 0x6ffffff0.
  EXPECT_STREQ(dynamic_tag_name(static_cast<DynamicTag>(0x86ffffff0)), "UNKNOWN");
  EXPECT_STREQ(dynamic_tag_name(static_cast<DynamicTag>(0x170000036)), "MIPS_XHASH");
  EXPECT_STREQ(dynamic_tag_name(static_cast<DynamicTag>(0x770000003)), "X86_64_PLTENT");
  EXPECT_STREQ(dynamic_tag_name(DynamicTag::UNKNOWN), "UNKNOWN");
}

TEST(DynamicTables, FlagNames) {
  auto rows = dynamic_flag_name_table();
  // Five rows lie outside the FLAGS_1 set, whose 30 values are checked below.
  ASSERT_EQ(rows.size(), 35u);
  EXPECT_EQ(raw(rows.front().value), 0x1u);
  EXPECT_STREQ(rows.front().name, "ORIGIN");
  EXPECT_EQ(raw(rows.back().value), 0x140000000u);
  EXPECT_STREQ(rows.back().name, "NOCOMMON");
  EXPECT_TRUE(strictly_sorted(rows));
  EXPECT_STREQ(dynamic_flag_name(DynamicFlag::STATIC_TLS), "STATIC_TLS");
  EXPECT_STREQ(dynamic_flag_name(static_cast<DynamicFlag>(0x104000000)), "UNKNOWN");

  auto flags_1 = dynamic_flags_1_values();
  ASSERT_EQ(flags_1.size(), 30u);
  EXPECT_EQ(flags_1.front(), DynamicFlag::NOW);
  EXPECT_EQ(flags_1.back(), DynamicFlag::NOCOMMON);
  EXPECT_TRUE(std::is_sorted(flags_1.begin(), flags_1.end()));
  for (DynamicFlag f : flags_1) {
    // The 1 above bit 31 keeps these values apart from the other dynamic flags, which may use the
    // same low bits.
    EXPECT_EQ(raw(f) >> 32, 1u);
    // Bit 26 is left out: bits 0 to 30 give 31 positions, and dropping this one leaves the 30
    // values counted above.
    EXPECT_NE(raw(f), 0x104000000u);
    EXPECT_STRNE(dynamic_flag_name(f), "UNKNOWN");
  }
}

}  // namespace
}  // namespace morv
