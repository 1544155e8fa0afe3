/*
 * Pins down the constant tables that give relocation types their names and sizes, one table per
 * machine group. Lists of expected cases drive loops over the rows that relocation_name_table and
 * relocation_size_table return, and the other tests fix single stretches of rows that counts and
 * end rows alone would not protect. The two kinds of table are also held against each other, so
 * adding or removing a row in one of them means updating the numbers here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "elf/relocation_type.hpp"

namespace morv {
namespace {

using G = RelocationGroup;

// Expected shape of one group's name table. The row count, both end rows and the strict order work
// together: X86_64 has 43 rows from 0 to 42, so no value is skipped, while I386 has 40 rows up to
// 42 and so leaves three values out.
struct NameTableCase {
  G group;
  size_t rows;
  const char* prefix;
  uint32_t first_value;
  const char* first_name;
  uint32_t last_value;
  const char* last_name;
};

// MIPS gets the bare prefix "M" because its rows start in three different ways, which a test of
// their own tells apart.
const NameTableCase NAME_TABLES[] = {
    {G::X86_64, 43, "X86_64_", 0, "X86_64_NONE", 42, "X86_64_REX_GOTPCRELX"},
    {G::AARCH64, 123, "AARCH64_", 0, "AARCH64_NONE", 1032, "AARCH64_IRELATIVE"},
    {G::ARM, 138, "ARM_", 0, "ARM_NONE", 254, "ARM_RBASE"},
    {G::HEXAGON, 94, "HEX_", 0, "HEX_NONE", 93, "HEX_LD_GOT_11_X"},
    {G::I386, 40, "X86_", 0, "X86_NONE", 42, "X86_IRELATIVE"},
    {G::LOONGARCH, 115, "LARCH_", 0, "LARCH_NONE", 126, "LARCH_TLS_DESC_PCREL20_S2"},
    {G::MIPS, 112, "M", 0, "MIPS_NONE", 249, "MIPS_EH"},
    {G::PPC, 57, "PPC_", 0, "PPC_NONE", 252, "PPC_REL16_HA"},
    {G::PPC64, 84, "PPC64_", 0, "PPC64_NONE", 252, "PPC64_REL16_HA"},
    {G::SPARC, 84, "SPARC_", 0, "SPARC_NONE", 84, "SPARC_GOTDATA_OP"},
    {G::S390, 66, "SYSZ_", 0, "SYSZ_NONE", 65, "SYSZ_PLT24DBL"},
    {G::RISCV, 58, "RISCV_", 0, "RISCV_NONE", 65, "RISCV_TLSDESC_CALL"},
    {G::BPF, 6, "BPF_", 0, "BPF_NONE", 10, "BPF_64_32"},
    {G::SH, 110, "SH_", 0, "SH_NONE", 255, "SH_64_PCREL"},
};

TEST(RelocationTables, NameTablesCountsEndsOrderAndPrefix) {
  size_t total = 0;
  for (const auto& c : NAME_TABLES) {
    const auto rows = relocation_name_table(c.group);
    SCOPED_TRACE(c.first_name);
    // Fatal on purpose: front() and back() below need at least one row.
    ASSERT_EQ(rows.size(), c.rows);
    total += rows.size();
    EXPECT_EQ(rows.front().value, c.first_value);
    EXPECT_STREQ(rows.front().name, c.first_name);
    EXPECT_EQ(rows.back().value, c.last_value);
    EXPECT_STREQ(rows.back().name, c.last_name);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(std::strncmp(rows[i].name, c.prefix, std::strlen(c.prefix)), 0) << rows[i].name;
      if (i > 0) {
        // Strictly less, so a value listed twice fails just like one out of order.
        EXPECT_LT(rows[i - 1].value, rows[i].value) << rows[i].name;
      }
    }
  }
  // Each row count has matched by now, so a different sum means that a case was added to or
  // dropped from NAME_TABLES.
  EXPECT_EQ(total, 1130u);
  EXPECT_TRUE(relocation_name_table(G::NONE).empty());
}

TEST(RelocationTables, MipsRowsUseTheirIsaPrefix) {
  for (const auto& row : relocation_name_table(G::MIPS)) {
    const std::string name = row.name;
    const bool mips16 = row.value >= 100 && row.value <= 112;
    const bool micromips = row.value >= 133 && row.value <= 177;
    const char* prefix = mips16 ? "MIPS16_" : micromips ? "MICROMIPS_" : "MIPS_";
    // rfind with position 0 tests only the start of the name. The prefixes exclude one another:
    // "MIPS16_" does not begin with "MIPS_".
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
  }
}

TEST(RelocationTables, ArmEndsWithIrelativeAndTheObsoleteTypes) {
  const auto rows = relocation_name_table(G::ARM);
  // The index below subtracts 7 from an unsigned size, which would wrap on a shorter table.
  ASSERT_GE(rows.size(), 7u);
  const NameRow<uint32_t> expected[] = {
      {160, "ARM_IRELATIVE"}, {249, "ARM_RXPC25"}, {250, "ARM_RSBREL32"}, {251, "ARM_THM_RPC22"},
      {252, "ARM_RREL32"},    {253, "ARM_RPC24"},  {254, "ARM_RBASE"},
  };
  for (size_t i = 0; i < 7; ++i) {
    const auto& row = rows[rows.size() - 7 + i];
    EXPECT_EQ(row.value, expected[i].value);
    EXPECT_STREQ(row.name, expected[i].name);
  }
}

TEST(RelocationTables, BpfHasExactlyItsSixTypes) {
  const auto rows = relocation_name_table(G::BPF);
  const NameRow<uint32_t> expected[] = {{0, "BPF_NONE"},     {1, "BPF_64_64"},
                                        {2, "BPF_64_ABS64"}, {3, "BPF_64_ABS32"},
                                        {4, "BPF_64_NODYLD32"}, {10, "BPF_64_32"}};
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].value, expected[i].value);
    EXPECT_STREQ(rows[i].name, expected[i].name);
  }
}

// Expected shape of one group's size table. A last_size of -1, as for RISCV, is a value stored in
// the row and not a sign that the row is absent.
struct SizeTableCase {
  G group;
  size_t rows;
  uint32_t last_value;
  int32_t last_size;
};

const SizeTableCase SIZE_TABLES[] = {
    {G::X86_64, 43, 42, 32},    {G::AARCH64, 123, 1032, 64}, {G::ARM, 138, 254, 0},
    {G::I386, 40, 42, 32},      {G::LOONGARCH, 89, 126, 20}, {G::MIPS, 112, 249, 32},
    {G::PPC, 57, 252, 16},      {G::PPC64, 84, 252, 16},     {G::RISCV, 58, 65, -1},
    {G::SH, 61, 208, 64},
};

TEST(RelocationTables, SizeTablesCountsEndsOrderAndNamedRows) {
  size_t total = 0;
  for (const auto& c : SIZE_TABLES) {
    const auto rows = relocation_size_table(c.group);
    const auto names = relocation_name_table(c.group);
    SCOPED_TRACE(static_cast<uint32_t>(c.group));
    ASSERT_EQ(rows.size(), c.rows);
    total += rows.size();
    // Every NONE type patches nothing.
    EXPECT_EQ(rows.front().type, 0u);
    EXPECT_EQ(rows.front().size, 0);
    EXPECT_EQ(rows.back().type, c.last_value);
    EXPECT_EQ(rows.back().size, c.last_size);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) {
        EXPECT_LT(rows[i - 1].type, rows[i].type);
      }
      // A size row without a name row would be a typo in one of the two tables.
      EXPECT_STRNE(find_name(names, rows[i].type, "UNKNOWN"), "UNKNOWN") << rows[i].type;
    }
  }
  EXPECT_EQ(total, 805u);
}

TEST(RelocationTables, GroupsWithoutSizeTable) {
  for (G group : {G::HEXAGON, G::SPARC, G::S390, G::BPF, G::NONE}) {
    EXPECT_TRUE(relocation_size_table(group).empty()) << static_cast<uint32_t>(group);
  }
}

TEST(RelocationTables, NamedTypesWithoutSizeRow) {
  const auto count_missing = [](G group) {
    size_t missing = 0;
    for (const auto& row : relocation_name_table(group)) {
      // relocation_size answers -1 both for a type without a row and for a row that stores -1, so
      // this counts the two together.
      if (relocation_size(relocation_type(group, row.value)) == -1) {
        ++missing;
      }
    }
    return missing;
  };
  // LoongArch: 26 types without a row and its two TLS descriptor markers storing -1.
  EXPECT_EQ(count_missing(G::LOONGARCH), 28u);
  EXPECT_EQ(relocation_name_table(G::LOONGARCH).size() - relocation_size_table(G::LOONGARCH).size(),
            26u);
  // 110 names less 61 size rows is 49, so no SH row stores -1.
  EXPECT_EQ(count_missing(G::SH), 49u);
}

}  // namespace
}  // namespace morv
