/*
 * Builds small in-memory models and checks the bytes written for dynamic symbols, the name offsets
 * those records carry, and the version indices stored beside them. The record encoder takes the
 * offsets as a list parallel to the symbols, so both must have the same length and order. The
 * layout supplies that list by looking each name up in the planned string table, which is why
 * planning has to come first. A symbol that lacks an offset or a version makes the whole table
 * fail with LOOKUP_FAILED.
 */
#include "elf/builder/dynamic_symbol_writer.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "builder/encoded_bytes.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"
#include "support/captured_log.hpp"

namespace morv {
namespace {

using test::word_at;

TEST(DynamicSymbolWriter, RecordsInEachClassAndByteOrder) {
  for (const bool be : {false, true}) {
    test::BinaryFactory factory(ElfClass::ELF64, be);
    factory.add_dynamic_symbol({"", SymbolType::NOTYPE, SymbolBinding::LOCAL});
    // Value and size both need 33 bits, so the ELF64 record must keep them whole while the ELF32
    // one keeps just the low halves, 0x23456789 and 0x10.
    factory.add_dynamic_symbol({"puts", SymbolType::FUNC, SymbolBinding::GLOBAL, 0x123456789ULL, 0x1'0000'0010ULL,
                                0xfff1, 2});
    const std::vector<uint32_t> offsets = {0, 5};
    const auto& symbols = factory.binary().dynamic_symbols();
    Result<std::vector<uint8_t>> wide = encode_dynamic_symbols<ELF64>(symbols, offsets, be);
    ASSERT_TRUE(wide);
    ASSERT_EQ(wide->size(), 48u);
    // An ELF64 record is 24 bytes, so the second starts at 24: name at +0, info at +4, other at
    // +5, section index at +6, value at +8, size at +16.
    EXPECT_EQ(word_at<uint32_t>(*wide, 24, be), 5u);
    // Binding sits in the high four bits and type in the low four: GLOBAL is 1 and FUNC is 2,
    // giving 0x12.
    EXPECT_EQ((*wide)[28], 0x12);
    EXPECT_EQ((*wide)[29], 2);
    EXPECT_EQ(word_at<uint16_t>(*wide, 30, be), 0xfff1u);
    EXPECT_EQ(word_at<uint64_t>(*wide, 32, be), 0x123456789u);
    EXPECT_EQ(word_at<uint64_t>(*wide, 40, be), 0x100000010u);
    if (be) {
      // Literal bytes pin the order down without word_at, whose own swapping could otherwise hide
      // a matching mistake in the encoder.
      EXPECT_EQ(std::vector<uint8_t>(wide->begin() + 24, wide->begin() + 32),
                (std::vector<uint8_t>{0, 0, 0, 5, 0x12, 2, 0xff, 0xf1}));
    }
    Result<std::vector<uint8_t>> narrow = encode_dynamic_symbols<ELF32>(symbols, offsets, be);
    ASSERT_TRUE(narrow);
    ASSERT_EQ(narrow->size(), 32u);
    // ELF32 records are 16 bytes and order their fields differently: value and size come before
    // info, other and the section index.
    EXPECT_EQ(word_at<uint32_t>(*narrow, 16 + 4, be), 0x23456789u);
    EXPECT_EQ(word_at<uint32_t>(*narrow, 16 + 8, be), 0x10u);
    EXPECT_EQ((*narrow)[16 + 12], 0x12);
    EXPECT_EQ(word_at<uint16_t>(*narrow, 16 + 14, be), 0xfff1u);
  }
}

TEST(DynamicSymbolWriter, ASymbolWithoutOffsetFailsTheTable) {
  test::BinaryFactory factory(ElfClass::ELF32, false);
  factory.add_dynamic_symbol({""});
  factory.add_dynamic_symbol({"lost"});
  const std::vector<uint32_t> one_offset = {0};
  EXPECT_EQ(encode_dynamic_symbols<ELF32>(factory.binary().dynamic_symbols(), one_offset, false).error(),
            ErrorCode::LOOKUP_FAILED);
}

// The offsets are kept in the order the string table was planned for; symbols that move
// afterwards find their names again, and a symbol the table does not know fails.
TEST(DynamicSymbolNameOffsets, FollowTheSymbolsWhereverTheyMove) {
  test::BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_dynamic_entry(DynamicTag::STRTAB, 0x100);
  factory.add_dynamic_symbol({""});
  factory.add_dynamic_symbol({"printf"});
  // This name is the tail of "printf" and could share its bytes, two past its start. The test
  // therefore compares the names read back, not fixed offsets.
  factory.add_dynamic_symbol({"intf"});
  factory.add_dynamic_symbol({"puts"});
  Builder builder(factory.binary(), BuilderConfig{});
  ExeLayout& layout = *builder.exe_layout();
  // Called for its effect, not its result: the lookups below need the string table to be planned
  // already.
  layout.dynstr_size();
  auto names_read_back = [&] {
    Result<std::span<const uint32_t>> offsets = layout.dynsym_name_offsets();
    EXPECT_TRUE(offsets);
    std::vector<std::string> names;
    // A failed result falls back to an empty span, so the test reports a mismatch instead of
    // reading a value that is not there.
    for (const uint32_t offset : offsets ? *offsets : std::span<const uint32_t>{}) {
      EXPECT_LT(offset, layout.raw_dynstr.size());
      names.emplace_back(reinterpret_cast<const char*>(layout.raw_dynstr.data()) + offset);  // ends with a NUL
    }
    return names;
  };
  EXPECT_EQ(names_read_back(), (std::vector<std::string>{"", "printf", "intf", "puts"}));
  auto& symbols = factory.binary().dynamic_symbols();
  std::swap(symbols[1], symbols[3]);
  EXPECT_EQ(names_read_back(), (std::vector<std::string>{"", "puts", "intf", "printf"}));

  // This name arrives after the planning, so it has no offset; the log must say which symbol was
  // at fault.
  factory.add_dynamic_symbol({"added"});
  const std::string log =
      test::captured_log([&] { EXPECT_EQ(layout.dynsym_name_offsets().error(), ErrorCode::LOOKUP_FAILED); });
  EXPECT_NE(log.find("'added'"), std::string::npos) << log;
}

// Without a new string table no symbol name has an offset: the table is refused.
TEST(DynamicSymbolNameOffsets, NoneWithoutANewStringTable) {
  test::BinaryFactory factory(ElfClass::ELF32, true);
  factory.add_dynamic_symbol({""});
  factory.add_dynamic_symbol({"main"});
  Builder builder(factory.binary(), BuilderConfig{});
  std::string log = test::captured_log(
      [&] { EXPECT_EQ(builder.exe_layout()->dynsym_name_offsets().error(), ErrorCode::LOOKUP_FAILED); });
  EXPECT_NE(log.find("'main'"), std::string::npos) << log;
}

TEST(SymbolVersionWriter, OneIndexPerSymbolAsStoredOrNothing) {
  test::BinaryFactory factory(ElfClass::ELF64, true);
  Symbol& null = factory.add_dynamic_symbol({""});
  Symbol& hidden = factory.add_dynamic_symbol({"old"});
  factory.add_symbol_version(null, 0);
  // The top bit of a version index is the hidden flag, here on index 2. It must survive, so 0x8002
  // becomes the bytes 0x80, 0x02.
  factory.add_symbol_version(hidden, 0x8002);
  Result<std::vector<uint8_t>> table = encode_symbol_versions(factory.binary().dynamic_symbols(), true);
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, (std::vector<uint8_t>{0, 0, 0x80, 0x02}));
  // Version entries match symbols by position, so one symbol without a version cannot simply be
  // skipped: later entries would shift onto the wrong symbols.
  factory.add_dynamic_symbol({"unversioned"});
  EXPECT_EQ(encode_symbol_versions(factory.binary().dynamic_symbols(), true).error(), ErrorCode::LOOKUP_FAILED);
}

}  // namespace
}  // namespace morv
