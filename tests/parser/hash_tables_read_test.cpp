// The DT_HASH and DT_GNU_HASH readers over hand-built tables of every record layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/parser/parse_hash_tables.hpp"
#include "elf/symbol.hpp"
#include "elf/sysv_hash.hpp"
#include "parser/symbols_test_image.hpp"

namespace morv::test {
namespace {

// Each TEST_P below runs once for every entry of ALL_LAYOUTS, with a new fixture and so a new
// image each time. Expected sizes that depend on the class are worked out from bloom_word() or
// image.is64().
class HashTablesRead : public testing::TestWithParam<Layout> {
 protected:
  // The reader takes the ELF class as a template argument, but the layout is known only at run
  // time, so both instantiations are named here and one is picked.
  Status read_gnu(uint64_t offset, bool with_dynamic_symbols = true) {
    return image.is64() ? read_gnu_hash_table<ELF64>(image.context(), offset, with_dynamic_symbols)
                        : read_gnu_hash_table<ELF32>(image.context(), offset, with_dynamic_symbols);
  }
  // The number of symbols matters, not their names: the GNU reader takes the number of hash values
  // from it, as the symbol count less symndx.
  void add_dynamic_symbols(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      image.factory().add_dynamic_symbol({.name = "s" + std::to_string(i)});
    }
  }
  // Bloom words are as wide as the class, 8 or 4 bytes, while the other fields of the GNU table
  // stay at 4. The buckets therefore start at a different offset in each class.
  uint64_t bloom_word() const { return image.is64() ? 8 : 4; }
  uint64_t file_size() { return image.binary().data_handler()->size(); }

  SymbolImage image{GetParam().elf_class, GetParam().big_endian};
};

// The words are nbucket 3, nchain 10, three buckets and ten chains. That makes 15 words of 4
// bytes, hence the size of 60.
TEST_P(HashTablesRead, SysvTableKeepsBucketsAndChains) {
  image.put_words32(0x100, {3, 10, 1, 0, 2, 0, 0, 1, 0, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(read_sysv_hash_table(image.context(), 0x100).ok());
  const SysvHash* table = image.binary().sysv_hash();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->buckets(), (std::vector<uint32_t>{1, 0, 2}));
  EXPECT_EQ(table->chains(), (std::vector<uint32_t>{0, 0, 1, 0, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(image.binary().parsed_sizes().sysv_hash_size, 60u);
}

// The loaders of 64-bit s390 and Alpha read every word of the table as 64 bits; ELF32 s390
// and every other machine as 32.
TEST(SysvHashWords, AreEightBytesOn64BitS390AndAlpha) {
  struct Case {
    MachineType machine;
    ElfClass elf_class;
    bool big_endian;
    uint64_t width;
  };
  // The S390 row with ELF32 shows that the machine alone does not decide the width, and the PPC64
  // row that neither the 64-bit class nor big-endian order does.
  for (const Case& c : {Case{MachineType::S390, ElfClass::ELF64, true, 8}, Case{MachineType::ALPHA, ElfClass::ELF64, false, 8},
                        Case{MachineType::S390, ElfClass::ELF32, true, 4}, Case{MachineType::X86_64, ElfClass::ELF64, false, 4},
                        Case{MachineType::PPC64, ElfClass::ELF64, true, 4}}) {
    SCOPED_TRACE(static_cast<int>(c.machine));
    SymbolImage image(c.elf_class, c.big_endian, 0x4000, c.machine);
    const std::vector<uint32_t> words = {2, 4, 1, 3, 0, 0, 2, 0};
    for (size_t i = 0; i < words.size(); ++i) {
      c.width == 8 ? image.put<uint64_t>(0x100 + 8 * i, words[i]) : image.put<uint32_t>(0x100 + 4 * i, words[i]);
    }
    ASSERT_TRUE(read_sysv_hash_table(image.context(), 0x100).ok());
    EXPECT_EQ(image.binary().sysv_hash()->buckets(), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(image.binary().sysv_hash()->chains(), (std::vector<uint32_t>{0, 0, 2, 0}));
    // Two counts, two buckets and four chains are 8 words: 64 bytes at width 8 and 32 at width 4.
    EXPECT_EQ(image.binary().parsed_sizes().sysv_hash_size, c.width * words.size());
  }
}

// The table starts 24 bytes before the end, room for both counts, two buckets and two of the ten
// claimed chains. Reading stops at the first missing chain, so there is one message rather than
// eight, and the call still succeeds with what it has read.
TEST_P(HashTablesRead, SysvChainsPastTheFileEnd) {
  const uint64_t start = file_size() - 4 * 6;
  image.put_words32(start, {2, 10, 7, 8, 9, 10});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(read_sysv_hash_table(image.context(), start).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't read chain #2\n");
  EXPECT_EQ(image.binary().sysv_hash()->chains(), (std::vector<uint32_t>{9, 10}));
  // Only words really read are counted: 2 counts + 2 buckets + 2 chains = 6 words, not the 14 the
  // header claims.
  EXPECT_EQ(image.binary().parsed_sizes().sysv_hash_size, 24u);
}

// Five buckets are claimed but only 42 fits. The failure at bucket #1 does not end the call: the
// chains are still tried from the same place, which is the end of the file, and fail at #0.
TEST_P(HashTablesRead, SysvBucketsPastTheFileEndLeaveNoChains) {
  const uint64_t start = file_size() - 4 * 3;
  image.put_words32(start, {5, 1, 42});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(read_sysv_hash_table(image.context(), start).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't read bucket #1\nCan't read chain #0\n");
  EXPECT_EQ(image.binary().sysv_hash()->buckets(), (std::vector<uint32_t>{42}));
  EXPECT_TRUE(image.binary().sysv_hash()->chains().empty());
}

TEST_P(HashTablesRead, SysvCountsThatCannotBeReadChangeNothing) {
  // A good table is read first, so that there is a held one for the failing reads to leave alone.
  image.put_words32(0x100, {1, 1, 0, 0});
  ASSERT_TRUE(read_sysv_hash_table(image.context(), 0x100).ok());
  const SysvHash* held = image.binary().sysv_hash();
  // With 2 bytes left the first count cannot be read; with 4 left it can, and the second one
  // fails.
  for (auto [offset, message] : {std::pair{file_size() - 2, "Can't read the number of buckets\n"},
                                 std::pair{file_size() - 4, "Can't read the number of chains\n"}}) {
    // The first read left a size here. Clearing it lets the check below show that a failed read
    // stores none.
    image.binary().parsed_sizes().sysv_hash_size = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_sysv_hash_table(image.context(), offset).error(), ErrorCode::READ_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);
    EXPECT_EQ(image.binary().sysv_hash(), held);
    EXPECT_EQ(image.binary().parsed_sizes().sysv_hash_size, 0u);
  }
}

TEST_P(HashTablesRead, SysvCountsAreCappedAtAMillionWords) {
  // The file must hold a million buckets and the chains after them, so that the cap and not the
  // end of the file stops the reading.
  SymbolImage big(GetParam().elf_class, GetParam().big_endian, 0x10000 + 4 * 1'000'010);
  big.put_words32(0x100, {2'000'000, 3});
  big.put<uint32_t>(0x108 + 4 * 999'999, 77);
  // The chains are expected right after the millionth bucket, where the capped reading stops, and
  // not after the two million that the header claims.
  big.put_words32(0x108 + 4 * 1'000'000, {5, 6, 7});
  ASSERT_TRUE(read_sysv_hash_table(big.context(), 0x100).ok());
  EXPECT_EQ(big.binary().sysv_hash()->nbucket(), 1'000'000u);
  EXPECT_EQ(big.binary().sysv_hash()->buckets().back(), 77u);
  EXPECT_EQ(big.binary().sysv_hash()->chains(), (std::vector<uint32_t>{5, 6, 7}));
}

// The header words are nbuckets 1, symndx 1, maskwords 1 and shift2 6. Five symbols less symndx 1
// leave four hash values.
TEST_P(HashTablesRead, GnuTableOfOneBucketAndFourHashedSymbols) {
  add_dynamic_symbols(5);
  image.put_words32(0x100, {1, 1, 1, 6});
  image.put_word(0x110, 0xf00f);
  const uint64_t buckets = 0x110 + bloom_word();
  image.put_words32(buckets, {1, 0x10, 0x20, 0x30, 0x41});
  ASSERT_TRUE(read_gnu(0x100).ok());
  const GnuHash* table = image.binary().gnu_hash();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->symbol_index(), 1u);
  EXPECT_EQ(table->shift2(), 6u);
  EXPECT_EQ(table->word_size(), image.is64() ? 64u : 32u);
  EXPECT_EQ(table->bloom_filters(), (std::vector<uint64_t>{0xf00f}));
  EXPECT_EQ(table->buckets(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(table->hash_values(), (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x41}));
  // Header 16, one bloom word of 8 or 4, one bucket of 4 and four hash values of 16 bytes in all:
  // 44 or 40.
  EXPECT_EQ(image.binary().parsed_sizes().gnu_hash_size, image.is64() ? 44u : 40u);
}

// The five symbols are there all the same, so it is the flag that keeps the hash values from being
// read. The size is the header, one bloom word and two buckets.
TEST_P(HashTablesRead, GnuTableWithoutDynamicSymbolsEndsAfterItsBuckets) {
  add_dynamic_symbols(5);
  image.put_words32(0x100, {2, 1, 1, 6});
  ASSERT_TRUE(read_gnu(0x100, false).ok());
  EXPECT_TRUE(image.binary().gnu_hash()->hash_values().empty());
  EXPECT_EQ(image.binary().parsed_sizes().gnu_hash_size, 16 + bloom_word() + 8);
}

TEST_P(HashTablesRead, GnuBloomSizes) {
  struct Case {
    uint32_t maskwords;
    const char* message;
  };
  // Every claimed bloom word is read, so the buckets are read where they are: large libraries
  // have thousands of bloom words.
  for (const Case& c : {Case{0, ""}, Case{3, "maskwords is not a power of 2\n"}, Case{1024, ""}}) {
    SymbolImage table(GetParam().elf_class, GetParam().big_endian);
    table.put_words32(0x100, {1, 0, c.maskwords, 6});
    for (uint32_t k = 0; k < c.maskwords; ++k) {
      // Each word holds its own position counted from 1, so the last one equals maskwords when all
      // have been read.
      table.put_word(0x110 + k * bloom_word(), k + 1);
    }
    // This bucket lies straight after the last bloom word, so a reader that stopped early or went
    // too far would not find it.
    table.put<uint32_t>(0x110 + c.maskwords * bloom_word(), 0xbeef);
    testing::internal::CaptureStderr();
    Status status = table.is64() ? read_gnu_hash_table<ELF64>(table.context(), 0x100, false)
                                 : read_gnu_hash_table<ELF32>(table.context(), 0x100, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    ASSERT_TRUE(status.ok());
    const GnuHash* gnu = table.binary().gnu_hash();
    ASSERT_EQ(gnu->maskwords(), c.maskwords);
    // Calling back() on an empty vector is undefined, so the row without bloom words skips it.
    if (c.maskwords != 0) {
      EXPECT_EQ(gnu->bloom_filters().back(), c.maskwords);
    }
    EXPECT_EQ(gnu->buckets(), (std::vector<uint32_t>{0xbeef}));
  }
}

TEST_P(HashTablesRead, GnuTableCutInsideItsArrays) {
  add_dynamic_symbols(4);
  // Room for the header, one bloom word, two buckets and a single hash value.
  const uint64_t start = file_size() - (16 + bloom_word() + 4 * 2 + 4);
  image.put_words32(start, {2, 1, 1, 6});
  image.put_words32(start + 16 + bloom_word(), {1, 2, 0x11});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(read_gnu(start).ok());
  // Four symbols less symndx 1 ask for three hash values. The first, 0x11, has the low bit that
  // ends a chain in this format, yet the reader goes on to #1: the symbol count sets how many are
  // read, not that bit.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't read hash #1\n");
  EXPECT_EQ(image.binary().gnu_hash()->hash_values(), (std::vector<uint32_t>{0x11}));
  EXPECT_EQ(image.binary().parsed_sizes().gnu_hash_size, file_size() - start);

  // A count that runs past the end of the file costs no more than the file holds.
  SymbolImage huge(GetParam().elf_class, GetParam().big_endian);
  // 0x40000000 is a power of 2, so no warning about maskwords mixes with the messages expected
  // below.
  huge.put_words32(0x100, {0xffffffff, 0, 0x40000000, 6});
  testing::internal::CaptureStderr();
  ASSERT_TRUE((huge.is64() ? read_gnu_hash_table<ELF64>(huge.context(), 0x100, true)
                           : read_gnu_hash_table<ELF32>(huge.context(), 0x100, true))
                  .ok());
  const std::string err = testing::internal::GetCapturedStderr();
  // The bloom words start at 0x110, after the 16-byte header, and take up the rest of the file,
  // which leaves nothing for bucket #0.
  const uint64_t words = (huge.binary().data_handler()->size() - 0x110) / bloom_word();
  EXPECT_EQ(err, "Can't read maskwords #" + std::to_string(words) + "\nCan't read bucket #0\n");
  EXPECT_EQ(huge.binary().gnu_hash()->maskwords(), words);
}

// Symndx 10 lies past the four symbols, so their difference would be negative. The hash values are
// dropped with a warning, but the header and the bucket are kept: 16 + 4 = 20 bytes.
TEST_P(HashTablesRead, GnuHashValuesNeedTheSymbolsToReachSymndx) {
  add_dynamic_symbols(4);
  image.put_words32(0x100, {1, 10, 0, 6, 10});
  testing::internal::CaptureStderr();
  ASSERT_TRUE(read_gnu(0x100).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GNU Hash, symndx corrupted\n");
  ASSERT_NE(image.binary().gnu_hash(), nullptr);
  EXPECT_TRUE(image.binary().gnu_hash()->hash_values().empty());
  EXPECT_EQ(image.binary().parsed_sizes().gnu_hash_size, 20u);
}

TEST_P(HashTablesRead, GnuHeaderThatCannotBeReadKeepsTheHeldTable) {
  image.put_words32(0x100, {1, 0, 0, 6, 0});
  ASSERT_TRUE(read_gnu(0x100, false).ok());
  const GnuHash* held = image.binary().gnu_hash();
  const char* messages[] = {"Can't read the number of buckets\n", "Can't read the symndx\n",
                            "Can't read the maskwords\n", "Can't read the shift2\n"};
  // Starting 4 * words bytes before the end leaves room for exactly that many header fields, so
  // the next one fails. With words 2, nbuckets and symndx are read and maskwords is the one
  // reported.
  for (uint64_t words = 0; words < 4; ++words) {
    image.binary().parsed_sizes().gnu_hash_size = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_gnu(file_size() - 4 * words, false).error(), ErrorCode::READ_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), messages[words]);
    EXPECT_EQ(image.binary().gnu_hash(), held);
    EXPECT_EQ(image.binary().parsed_sizes().gnu_hash_size, 0u);
  }
}

// The tables differ in size, 16 and 20 bytes, so the final 20 shows that the size is replaced and
// not added up.
TEST_P(HashTablesRead, ANewTableReplacesTheHeldOne) {
  image.put_words32(0x100, {1, 1, 5, 0});
  image.put_words32(0x200, {2, 1, 6, 7, 0});
  ASSERT_TRUE(read_sysv_hash_table(image.context(), 0x100).ok());
  ASSERT_TRUE(read_sysv_hash_table(image.context(), 0x200).ok());
  EXPECT_EQ(image.binary().sysv_hash()->buckets(), (std::vector<uint32_t>{6, 7}));
  EXPECT_EQ(image.binary().parsed_sizes().sysv_hash_size, 20u);
}

// GoogleTest needs each generated name to be unique and made of letters, digits and underscores,
// so layout_name must give such a name for every layout.
INSTANTIATE_TEST_SUITE_P(Layouts, HashTablesRead, testing::ValuesIn(ALL_LAYOUTS),
                         [](const auto& info) { return layout_name(info.param); });

}  // namespace
}  // namespace morv::test
