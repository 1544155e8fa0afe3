/*
 * Checks how dynamic entries and arrays of addresses become bytes in both ELF classes, and how
 * string entries receive their offsets. The entries are built by hand and moved into the container
 * the encoders read, so no parsed binary is needed. Assigning offsets changes the entries' values
 * in the model, whereas encoding only turns the entries into bytes.
 */
#include "elf/builder/dynamic_table_writer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "builder/encoded_bytes.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_entry_string.hpp"

namespace morv {
namespace {

using test::word_at;

// Takes the list by value and moves each entry out, because the entries are uniquely owned; a
// caller must pass a temporary or move its own list in.
Binary::dynamic_entries_t entries_of(std::vector<std::unique_ptr<DynamicEntry>> list) {
  Binary::dynamic_entries_t entries;
  for (auto& entry : list) {
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Three entries, plus a closing null on request. The last value, 0x10000000a, is wider than 32
// bits so that the ELF32 encoding shows its truncation to 0xa.
std::vector<std::unique_ptr<DynamicEntry>> sample(bool closed) {
  std::vector<std::unique_ptr<DynamicEntry>> list;
  list.push_back(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
  list.push_back(std::make_unique<DynamicEntry>(DynamicTag::STRSZ, 0x1234));
  list.push_back(std::make_unique<DynamicEntry>(DynamicTag::X86_64_PLT, 0x10000000aULL));
  if (closed) {
    list.push_back(std::make_unique<DynamicEntry>(DynamicTag::DT_NULL_, 0));
  }
  return list;
}

// The open list has three entries and the closed one four, yet both must encode to four: a missing
// null is added and a present one is not doubled.
TEST(DynamicTableWriter, EncodingEndsWithOneNullAndWritesEachClassesWidths) {
  for (const bool closed : {false, true}) {
    const Binary::dynamic_entries_t entries = entries_of(sample(closed));
    for (const bool be : {false, true}) {
      const std::vector<uint8_t> wide = encode_dynamic_entries<ELF64>(entries, be);
      ASSERT_EQ(wide.size(), 4 * 16u);
      // The size function has to count the added null as well, or space reserved from it would be
      // one entry short.
      ASSERT_EQ(wide.size(), dynamic_table_size<ELF64>(entries));
      EXPECT_EQ(word_at<uint64_t>(wide, 0, be), 1u);
      EXPECT_EQ(word_at<uint64_t>(wide, 16 + 8, be), 0x1234u);
      // The architecture group of a processor tag is not part of d_tag.
      EXPECT_EQ(word_at<uint64_t>(wide, 32, be), 0x70000000u);
      EXPECT_EQ(word_at<uint64_t>(wide, 40, be), 0x10000000au);
      EXPECT_EQ(word_at<uint64_t>(wide, 48, be), 0u);
      EXPECT_EQ(word_at<uint64_t>(wide, 56, be), 0u);
      const std::vector<uint8_t> narrow = encode_dynamic_entries<ELF32>(entries, be);
      ASSERT_EQ(narrow.size(), 4 * 8u);
      EXPECT_EQ(word_at<uint32_t>(narrow, 16, be), 0x70000000u);
      EXPECT_EQ(word_at<uint32_t>(narrow, 20, be), 0xau);
    }
  }
}

// Nulls already in the model are kept as entries: the sample's four plus one more give five
// records, not a table cut at the first null.
TEST(DynamicTableWriter, TwoNullEntriesOfTheModelStay) {
  Binary::dynamic_entries_t entries = entries_of(sample(true));
  entries.push_back(std::make_unique<DynamicEntry>(DynamicTag::DT_NULL_, 0));
  EXPECT_EQ(encode_dynamic_entries<ELF64>(entries, false).size(), 5 * 16u);
}

TEST(DynamicTableWriter, ArraySlotsTakeTheClassWidth) {
  const std::vector<uint64_t> values = {0x1122334455667788ULL, 2, 3};
  const std::vector<uint8_t> wide = encode_array_slots<ELF64>(values, true);
  ASSERT_EQ(wide.size(), 24u);
  EXPECT_EQ(wide[0], 0x11);
  EXPECT_EQ(word_at<uint64_t>(wide, 16, true), 3u);
  // The 32-bit slots keep the low half of each value, so 0x1122334455667788 is stored as
  // 0x55667788.
  const std::vector<uint8_t> narrow = encode_array_slots<ELF32>(values, false);
  ASSERT_EQ(narrow.size(), 12u);
  EXPECT_EQ(word_at<uint32_t>(narrow, 0, false), 0x55667788u);
  // Empty input gives no bytes at all: unlike the entry table, an array gets no terminator.
  EXPECT_TRUE(encode_array_slots<ELF64>({}, false).empty());
}

TEST(DynamicTableWriter, EveryStringEntryTakesItsNewOffsetOrNoneChanges) {
  std::vector<std::unique_ptr<DynamicEntry>> list;
  list.push_back(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
  list.push_back(std::make_unique<DynamicEntryRunPath>("$ORIGIN/lib"));
  list.push_back(std::make_unique<DynamicEntryString>(static_cast<DynamicTag>(0x6ffffefc), "libaudit.so"));
  // DT_FILTER as the parser tags it on x86-64: with the machine's group in the upper half.
  list.push_back(std::make_unique<DynamicEntryString>(static_cast<DynamicTag>((uint64_t{7} << 32) | 0x7fffffff),
                                                      "libfilter.so"));
  list.push_back(std::make_unique<DynamicEntry>(DynamicTag::STRSZ, 99));
  Binary::dynamic_entries_t entries = entries_of(std::move(list));

  // Offset 0 is left to the empty string. Each next offset adds the name's length and its NUL: 1 +
  // 9 + 1 = 11, 11 + 11 + 1 = 23. The filter's name is left out on purpose.
  StringOffsets offsets = {{"libc.so.6", 1}, {"$ORIGIN/lib", 11}, {"libaudit.so", 23}};
  EXPECT_EQ(assign_string_offsets(entries, offsets).error(), ErrorCode::LOOKUP_FAILED);
  // The missing name belongs to the last string entry, so values still at 0 prove that the earlier
  // entries were not written before the failure was found.
  for (const auto& entry : entries) {
    EXPECT_EQ(entry->value(), entry->tag() == DynamicTag::STRSZ ? 99u : 0u);
  }
  offsets.assign("libfilter.so", 35);
  ASSERT_TRUE(assign_string_offsets(entries, offsets));
  EXPECT_EQ(entries[0]->value(), 1u);
  EXPECT_EQ(entries[1]->value(), 11u);
  EXPECT_EQ(entries[2]->value(), 23u);
  EXPECT_EQ(entries[3]->value(), 35u);
  // STRSZ holds a number, not a string offset, so assigning must pass it by.
  EXPECT_EQ(entries[4]->value(), 99u);
}

TEST(DynamicEntryString, TheSixStringTagsAreKnownWhateverTheirGroup) {
  for (const uint64_t raw : {0x6ffffefcULL, 0x6ffffefbULL, 0x6ffffefaULL, 0x7fffffffULL, 0x7ffffffdULL,
                             0x7ffffffeULL}) {
    EXPECT_TRUE(is_string_tag(static_cast<DynamicTag>(raw))) << std::hex << raw;
    // The same raw tag with a machine's group in its upper half must still be recognised, as that
    // is how parsed entries carry it.
    EXPECT_TRUE(is_string_tag(DynamicEntry::tag_from_value(raw, MachineType::AARCH64))) << std::hex << raw;
  }
  // NEEDED does refer to a string, but its entries have a class of their own here, so this
  // predicate leaves it out.
  for (const DynamicTag tag : {DynamicTag::NEEDED, DynamicTag::FLAGS_1, DynamicTag::X86_64_PLT}) {
    EXPECT_FALSE(is_string_tag(tag));
  }
}

}  // namespace
}  // namespace morv
