// Row counts, end rows, order and documented duplicates of the header and dynamic-table name tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "elf/elf_class.hpp"
#include "elf/elf_data.hpp"
#include "elf/file_type.hpp"
#include "elf/machine_type.hpp"
#include "elf/os_abi.hpp"

namespace morv {
namespace {

template <class E>
bool sorted_by_value(std::span<const NameRow<E>> rows) {
  return std::is_sorted(rows.begin(), rows.end(),
                        [](const NameRow<E>& a, const NameRow<E>& b) { return a.value < b.value; });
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
  EXPECT_STREQ(os_abi_name(5), "UNKNOWN");
  EXPECT_STREQ(os_abi_name(0xfe), "UNKNOWN");
}

TEST(HeaderTables, IndexedNames) {
  EXPECT_STREQ(elf_class_name(ElfClass::NONE), "NONE");
  EXPECT_STREQ(elf_class_name(ElfClass::ELF64), "ELF64");
  EXPECT_STREQ(elf_class_name(static_cast<ElfClass>(3)), "UNKNOWN");
  EXPECT_STREQ(elf_data_name(ElfData::LSB), "LSB");
  EXPECT_STREQ(elf_data_name(ElfData::MSB), "MSB");
  EXPECT_STREQ(elf_data_name(static_cast<ElfData>(0xff)), "UNKNOWN");
  EXPECT_STREQ(file_type_name(FileType::CORE), "CORE");
  EXPECT_STREQ(file_type_name(FileType::NONE), "NONE");
  EXPECT_STREQ(file_type_name(static_cast<FileType>(5)), "UNKNOWN");
  EXPECT_STREQ(file_type_name(static_cast<FileType>(0xff00)), "UNKNOWN");
}

}  // namespace
}  // namespace morv
