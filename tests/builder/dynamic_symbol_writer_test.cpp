#include "elf/builder/dynamic_symbol_writer.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "builder/encoded_bytes.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::word_at;

TEST(DynamicSymbolWriter, RecordsInEachClassAndByteOrder) {
  for (const bool be : {false, true}) {
    test::BinaryFactory factory(ElfClass::ELF64, be);
    factory.add_dynamic_symbol({"", SymbolType::NOTYPE, SymbolBinding::LOCAL});
    factory.add_dynamic_symbol({"puts", SymbolType::FUNC, SymbolBinding::GLOBAL, 0x123456789ULL, 0x1'0000'0010ULL,
                                0xfff1, 2});
    const StringOffsets offsets = {{"", 0}, {"puts", 5}};
    const auto& symbols = factory.binary().dynamic_symbols();
    Result<std::vector<uint8_t>> wide = encode_dynamic_symbols<ELF64>(symbols, offsets, be);
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->size(), 48u);
    EXPECT_EQ(word_at<uint32_t>(*wide, 24, be), 5u);
    EXPECT_EQ((*wide)[28], 0x12);
    EXPECT_EQ((*wide)[29], 2);
    EXPECT_EQ(word_at<uint16_t>(*wide, 30, be), 0xfff1u);
    EXPECT_EQ(word_at<uint64_t>(*wide, 32, be), 0x123456789u);
    EXPECT_EQ(word_at<uint64_t>(*wide, 40, be), 0x100000010u);
    if (be) {
      EXPECT_EQ(std::vector<uint8_t>(wide->begin() + 24, wide->begin() + 32),
                (std::vector<uint8_t>{0, 0, 0, 5, 0x12, 2, 0xff, 0xf1}));
    }
    Result<std::vector<uint8_t>> narrow = encode_dynamic_symbols<ELF32>(symbols, offsets, be);
    ASSERT_TRUE(narrow);
    ASSERT_EQ(narrow->size(), 32u);
    EXPECT_EQ(word_at<uint32_t>(*narrow, 16 + 4, be), 0x23456789u);
    EXPECT_EQ(word_at<uint32_t>(*narrow, 16 + 8, be), 0x10u);
    EXPECT_EQ((*narrow)[16 + 12], 0x12);
    EXPECT_EQ(word_at<uint16_t>(*narrow, 16 + 14, be), 0xfff1u);
  }
}

TEST(DynamicSymbolWriter, ANameWithoutOffsetFailsTheTable) {
  test::BinaryFactory factory(ElfClass::ELF32, false);
  factory.add_dynamic_symbol({""});
  factory.add_dynamic_symbol({"lost"});
  EXPECT_EQ(encode_dynamic_symbols<ELF32>(factory.binary().dynamic_symbols(), {{"", 0}}, false).error(),
            ErrorCode::LOOKUP_FAILED);
}

TEST(SymbolVersionWriter, OneIndexPerSymbolAsStoredOrNothing) {
  test::BinaryFactory factory(ElfClass::ELF64, true);
  Symbol& null = factory.add_dynamic_symbol({""});
  Symbol& hidden = factory.add_dynamic_symbol({"old"});
  factory.add_symbol_version(null, 0);
  factory.add_symbol_version(hidden, 0x8002);
  Result<std::vector<uint8_t>> table = encode_symbol_versions(factory.binary().dynamic_symbols(), true);
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, (std::vector<uint8_t>{0, 0, 0x80, 0x02}));
  factory.add_dynamic_symbol({"unversioned"});
  EXPECT_EQ(encode_symbol_versions(factory.binary().dynamic_symbols(), true).error(), ErrorCode::LOOKUP_FAILED);
}

}  // namespace
}  // namespace morv
