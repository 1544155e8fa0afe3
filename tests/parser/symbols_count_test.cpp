// Counting the dynamic symbols: the four methods, the COUNT_AUTO rule, and the counts a file
// proves, which win over a smaller rule result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parse_symbols.hpp"
#include "elf/parser/parse_symbols_count.hpp"
#include "parser/symbols_test_image.hpp"

namespace morv::test {
namespace {

// Turns the image's runtime class into a compile-time one: the callable gets an empty-handed ELF64
// or ELF32 value whose type is all that matters. Both calls must return the same type, since they
// are the two arms of one conditional expression.
template <class F>
auto with_class(SymbolImage& image, F&& read) {
  return image.is64() ? read(ELF64{}) : read(ELF32{});
}

Result<uint32_t> count(SymbolImage& image, SymbolCountMethod method) {
  return with_class(image, [&](auto elf) { return count_dynamic_symbols<decltype(elf)>(image.context(), method); });
}

// A DT_GNU_HASH table at `offset` of the image; returns its size.
uint64_t put_gnu_hash(SymbolImage& image, uint64_t offset, uint32_t symndx, uint32_t maskwords,
                      const std::vector<uint32_t>& buckets, const std::vector<uint32_t>& values) {
  // Bloom words are as wide as the class, whereas the header, buckets and values are 32-bit words
  // in both classes.
  const uint64_t bloom = image.is64() ? 8 : 4;
  image.put_words32(offset, {static_cast<uint32_t>(buckets.size()), symndx, maskwords, 6});
  // The header takes 16 bytes and the bloom words are stepped over without being written. For an
  // ELF64 table at 0x3000 with one bloom word, two buckets and six values, the buckets start at
  // 0x3018, the values at 0x3020, and the size is 16 + 8 + 8 + 24 = 56.
  const uint64_t at_buckets = offset + 16 + maskwords * bloom;
  image.put_words32(at_buckets, buckets);
  image.put_words32(at_buckets + 4 * buckets.size(), values);
  return at_buckets + 4 * (buckets.size() + values.size()) - offset;
}

// The cases show when a larger section or hash count replaces the relocation count: it must be
// less than 3000 above it and below 1,000,000. From 100, 3099 is taken and 3100 is not. If both
// qualify the greater wins, and a smaller count never lowers the result. Section and hash counts
// that agree are taken whatever the distance, as with 2,000,000 against 5; 5000 and 5001 do not
// agree, so 10 stays.
TEST(DynamicSymbolCount, CombineRule) {
  struct Case {
    // The counts from relocations, section and hash table, in the order of the function's
    // arguments.
    uint32_t r, s, h, expected;
  };
  const Case cases[] = {
      {100, 120, 0, 120},           {100, 3100, 0, 100},         {100, 3099, 0, 3099},
      {100, 0, 150, 150},           {100, 0, 1'000'000, 100},    {5, 2'000'000, 2'000'000, 2'000'000},
      {200, 150, 0, 200},           {0, 0, 0, 0},                {100, 999'999, 0, 100},
      {998'000, 999'999, 0, 999'999}, {998'000, 1'000'000, 0, 998'000}, {10, 20, 2'000, 2'000},
      {10, 5'000, 5'001, 10},       {10, 2'000, 1'500, 2'000},
      // A hash count close enough to the relocation count is still refused from 1,000,000 on.
      {998'000, 0, 999'999, 999'999}, {998'000, 0, 1'000'000, 998'000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(combine_symbol_counts(c.r, c.s, c.h), c.expected) << c.r << " " << c.s << " " << c.h;
  }
}

class DynamicSymbolCountLayouts : public testing::TestWithParam<Layout> {
 protected:
  // The largest symbol table used here has 6000 records from 0x10000 on; at 24 bytes each in ELF64
  // it ends at 0x33280, inside 0x40000.
  SymbolImage image{GetParam().elf_class, GetParam().big_endian, 0x40000};
};

// An index of n proves n + 1 symbols, as counting starts at 0. The RELA table reaches 7 and the
// REL table 9, so the answer is 10, and stopping after the first table would give 8.
TEST_P(DynamicSymbolCountLayouts, FromRelocationsTakesTheGreatestSymbolIndexOfEveryTable) {
  uint64_t size = image.put_relocation(0x1000, 3, true);
  size += image.put_relocation(0x1000 + size, 7, true);
  image.entry(DynamicTag::RELA, SymbolImage::address(0x1000));
  image.entry(DynamicTag::RELASZ, size);
  image.put_relocation(0x1100, 9, false);
  image.entry(DynamicTag::REL, SymbolImage::address(0x1100));
  image.entry(DynamicTag::RELSZ, image.relocation_size(false));
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_FROM_RELOCATIONS), 10u);
}

TEST_P(DynamicSymbolCountLayouts, FromRelocationsReadsJmprelByItsClassOrDtPltrel) {
  // Without DT_PLTREL an ELF64 table holds RELA records and an ELF32 one REL records.
  const bool rela = image.is64();
  const uint64_t size = image.put_relocation(0x1000, 5, rela);
  image.put_relocation(0x1000 + size, 6, rela);
  image.entry(DynamicTag::JMPREL, SymbolImage::address(0x1000));
  image.entry(DynamicTag::PLTRELSZ, 2 * size);
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_FROM_RELOCATIONS), 7u);

  // A fresh image, because the dynamic entries of the first one would still be found.
  SymbolImage other(GetParam().elf_class, GetParam().big_endian);
  const uint64_t rela_size = other.put_relocation(0x1000, 11, true);
  other.put_relocation(0x1000 + rela_size, 12, true);
  other.entry(DynamicTag::JMPREL, SymbolImage::address(0x1000));
  other.entry(DynamicTag::PLTRELSZ, 2 * rela_size);
  // DT_PLTREL holds the tag of the record kind, and 7 is DT_RELA. In ELF32 this overrides the REL
  // default; read as 8-byte REL records, the 12-byte ones would give wrong indices.
  other.entry(DynamicTag::PLTREL, 7);
  EXPECT_EQ(*count(other, SymbolCountMethod::COUNT_FROM_RELOCATIONS), 13u);
}

// A mapped table without records counts as 1, the greatest index starting at 0 plus one. A table
// whose address lies in no segment adds nothing, and the result is 0.
TEST_P(DynamicSymbolCountLayouts, FromRelocationsOfAnEmptyOrUnmappedTable) {
  image.entry(DynamicTag::RELA, SymbolImage::address(0x1000));
  image.entry(DynamicTag::RELASZ, 0);
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_FROM_RELOCATIONS), 1u);

  SymbolImage unmapped(GetParam().elf_class, GetParam().big_endian);
  unmapped.put_relocation(0x1000, 5, true);
  unmapped.entry(DynamicTag::RELA, 0x900000);
  unmapped.entry(DynamicTag::RELASZ, unmapped.relocation_size(true));
  EXPECT_EQ(*count(unmapped, SymbolCountMethod::COUNT_FROM_RELOCATIONS), 0u);
}

TEST_P(DynamicSymbolCountLayouts, FromSectionAndFromSysvHash) {
  // The 3 spare bytes are less than a symbol record and must not raise the count to 8.
  image.section({.name = ".dynsym", .type = SectionType::DYNSYM, .offset = 0x2000, .size = 7 * image.symbol_size() + 3});
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_FROM_SECTION), 7u);
  // No hash table at all: 0.
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_FROM_HASH), 0u);

  // The second header word, the number of chain entries, equals the number of symbols. It is
  // enough for this method, so no buckets or chains are written.
  image.put_words32(0x3000, {3, 1234});
  image.entry(DynamicTag::HASH, SymbolImage::address(0x3000));
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_FROM_HASH), 1234u);

  SymbolImage unmapped(GetParam().elf_class, GetParam().big_endian);
  unmapped.entry(DynamicTag::HASH, 0x900000);
  // A table that is named but cannot be reached is an error, unlike the missing table above, which
  // counts as 0.
  EXPECT_EQ(count(unmapped, SymbolCountMethod::COUNT_FROM_HASH).error(), ErrorCode::CONVERSION_FAILED);
  // COUNT_AUTO takes a failed hash count as 0 and never fails.
  EXPECT_EQ(*count(unmapped, SymbolCountMethod::COUNT_AUTO), 0u);
  EXPECT_EQ(*count(unmapped, static_cast<SymbolCountMethod>(77)), 0u);
}

// The greatest bucket is 4, and with a first hashed symbol of 2 its chain starts at value 4 - 2 =
// 2. The values 0x30, 0x40 and 0x51 belong to symbols 4, 5 and 6; 0x51 is odd and ends the chain,
// so the count is 7. The 0x99 behind it must not be counted.
TEST_P(DynamicSymbolCountLayouts, FromGnuHashWalksTheGreatestBucketsChain) {
  // Symbols 2 and 3 hash to bucket 0, symbols 4 to 6 to bucket 1; bit 0 ends a chain.
  put_gnu_hash(image, 0x3000, 2, 1, {2, 4}, {0x10, 0x21, 0x30, 0x40, 0x51, 0x99});
  image.entry(DynamicTag::GNU_HASH, SymbolImage::address(0x3000));
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_FROM_HASH), 7u);
}

TEST_P(DynamicSymbolCountLayouts, FromGnuHashOfOddTables) {
  struct Case {
    const char* what;
    uint32_t symndx, maskwords;
    std::vector<uint32_t> buckets;
    uint32_t expected;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no bloom word", 1, 0, {1}, 3, ""},
      {"3 bloom words", 1, 3, {1}, 0, "maskwords is not a power of 2\n"},
      // Large libraries have thousands of bloom words; the walk skips them all.
      {"1024 bloom words", 1, 1024, {1}, 3, ""},
      {"no buckets", 1, 1, {}, 0, ""},
      {"empty buckets", 1, 1, {0, 0}, 0, ""},
      {"greatest bucket below symndx", 5, 1, {3}, 0, ""},
  };
  // With first symbol 1 and bucket 1, the values 0x10 and 0x21 belong to symbols 1 and 2, which
  // gives the count of 3. The other tables give a count of 0 and not an error, and a message is
  // printed just for the bad number of bloom words.
  for (const Case& c : cases) {
    SymbolImage table(GetParam().elf_class, GetParam().big_endian);
    put_gnu_hash(table, 0x100, c.symndx, c.maskwords, c.buckets, {0x10, 0x21, 0x0});
    table.entry(DynamicTag::GNU_HASH, SymbolImage::address(0x100));
    testing::internal::CaptureStderr();
    Result<uint32_t> result = count(table, SymbolCountMethod::COUNT_FROM_HASH);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.what;
    ASSERT_TRUE(result) << c.what;
    EXPECT_EQ(*result, c.expected) << c.what;
  }
}

TEST_P(DynamicSymbolCountLayouts, FromGnuHashWhoseChainEndsAtTheLastWordOfTheFile) {
  const uint64_t file_size = image.binary().data_handler()->size();
  // Header, one bloom word, one bucket and two values: 36 bytes in ELF64 and 32 in ELF32. The
  // table thus ends with the file, and the value with the end bit is its last word. The expected
  // count is 0, where the same chain away from the end gives 3.
  const uint64_t start = file_size - (16 + (image.is64() ? 8 : 4) + 4 + 8);
  ASSERT_EQ(put_gnu_hash(image, start, 1, 1, {1}, {0x10, 0x21}), file_size - start);
  image.entry(DynamicTag::GNU_HASH, SymbolImage::address(start));
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_FROM_HASH), 0u);
}

// A dynamic symbol table of `count` records at 0x10000 named inside a DT_STRSZ of 0x100, with
// DT_SYMTAB pointing at it.
void put_dynamic_table(SymbolImage& image, uint32_t count) {
  image.dynstr = 0x1000;
  image.put_text(0x1000, "");
  image.put_text(0x1001, "name");
  // The order of these entries matters to the tests that damage the table: DT_STRTAB is entry 0,
  // DT_STRSZ entry 1 and DT_SYMTAB entry 2.
  image.entry(DynamicTag::STRTAB, SymbolImage::address(0x1000));
  image.entry(DynamicTag::STRSZ, 0x100);
  image.entry(DynamicTag::SYMTAB, SymbolImage::address(0x10000));
  for (uint32_t i = 0; i < count; ++i) {
    // Names start at offsets 1 to 4, all inside "name" and so below DT_STRSZ; symbol 0 gets the
    // empty string at 0.
    image.put_symbol(0x10000 + i * image.symbol_size(), i == 0 ? 0 : 1 + i % 4);
  }
}

TEST_P(DynamicSymbolCountLayouts, AutoTakesAProvenSectionCountOverTheRule) {
  // No relocation table and no hash table: the rule alone would read no symbol at all.
  put_dynamic_table(image, 5000);
  image.section({.name = ".dynsym", .type = SectionType::DYNSYM, .offset = 0x10000,
                 .size = 5000 * image.symbol_size(), .address = SymbolImage::address(0x10000)});
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_AUTO), 5000u);
}

// Each case breaks one condition that the section count needs as proof. Without proof the rule
// compares 5000 with a relocation count of 0, finds it too far off, and 0 remains.
TEST_P(DynamicSymbolCountLayouts, AutoKeepsTheRuleWhenTheSectionCountIsNotProven) {
  struct Case {
    const char* what;
    void (*spoil)(SymbolImage&);
  };
  // 0x100 is the first name offset outside a DT_STRSZ of 0x100, and sits in a record deep in the
  // table, so checking just the first records would miss it. The shortened segment holds 4000 of
  // the 5000 records.
  const Case cases[] = {
      {"no DT_STRSZ", [](SymbolImage& i) { i.binary().dynamic_entries().erase(i.binary().dynamic_entries().begin() + 1); }},
      {"a name past DT_STRSZ", [](SymbolImage& i) { i.put_symbol(0x10000 + 4321 * i.symbol_size(), 0x100); }},
      {"records past the segment's file part",
       [](SymbolImage& i) { i.binary().segments()[0]->store_physical_size(0x10000 + 4000 * i.symbol_size()); }},
      {"DT_SYMTAB mapped by no segment", [](SymbolImage& i) { i.binary().dynamic_entries()[2]->set_value(0x900000); }},
  };
  for (const Case& c : cases) {
    // A new image for each case, so that the damage of one cannot hide the effect of the next.
    SymbolImage spoiled(GetParam().elf_class, GetParam().big_endian, 0x40000);
    put_dynamic_table(spoiled, 5000);
    spoiled.section({.name = ".dynsym", .type = SectionType::DYNSYM, .offset = 0x10000,
                     .size = 5000 * spoiled.symbol_size(), .address = SymbolImage::address(0x10000)});
    c.spoil(spoiled);
    EXPECT_EQ(*count(spoiled, SymbolCountMethod::COUNT_AUTO), 0u) << c.what;
  }
}

TEST_P(DynamicSymbolCountLayouts, AutoTakesAnIntactSysvHashWithoutSections) {
  // As after --strip-sections: no SHT_DYNSYM, a hash table, and relocations that name only a
  // few of the symbols.
  const uint32_t symbols = 4000;
  put_dynamic_table(image, symbols);
  image.put_relocation(0x2000, 9, true);
  image.entry(DynamicTag::RELA, SymbolImage::address(0x2000));
  image.entry(DynamicTag::RELASZ, image.relocation_size(true));
  // One bucket, 4000 chain entries, and the bucket pointing at symbol 1. Each chain word names the
  // next symbol and the last is 0, so one chain runs through the table. The rule alone would
  // answer 10, since 4000 is more than 3000 above the relocations' count.
  std::vector<uint32_t> table = {1, symbols, 1};
  for (uint32_t i = 0; i < symbols; ++i) {
    table.push_back(i + 1 < symbols ? i + 1 : 0);
  }
  image.put_words32(0x3000, table);
  image.entry(DynamicTag::HASH, SymbolImage::address(0x3000));
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_AUTO), symbols);

  // A chain word naming a symbol beyond nchain: the table is not intact, the rule holds.
  image.put<uint32_t>(0x3000 + 4 * 100, symbols + 5);
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_AUTO), 10u);
}

TEST_P(DynamicSymbolCountLayouts, AutoTakesAnIntactGnuHashWithoutSections) {
  const uint32_t symbols = 6000;
  put_dynamic_table(image, symbols);
  // Symbol 1 is undefined; 2 to 5999 are hashed into two buckets.
  std::vector<uint32_t> values;
  for (uint32_t i = 2; i < symbols; ++i) {
    // Even values with the end bit added at two places: the chain of the first bucket covers
    // symbols 2 to 2999 and that of the second 3000 to 5999.
    values.push_back(i * 2 + (i == 2999 || i == symbols - 1 ? 1 : 0));
  }
  put_gnu_hash(image, 0x3000, 2, 2048, {2, 3000}, values);
  image.entry(DynamicTag::GNU_HASH, SymbolImage::address(0x3000));
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_AUTO), symbols);

  // A bucket inside the undefined symbols: not intact.
  image.put<uint32_t>(0x3000 + 16 + 2048 * (image.is64() ? 8 : 4), 1);
  EXPECT_EQ(*count(image, SymbolCountMethod::COUNT_AUTO), 0u);
}

// Names each run after its layout, so a failure shows the class and byte order it happened in.
INSTANTIATE_TEST_SUITE_P(Layouts, DynamicSymbolCountLayouts, testing::ValuesIn(ALL_LAYOUTS),
                         [](const auto& info) { return layout_name(info.param); });

}  // namespace
}  // namespace morv::test
