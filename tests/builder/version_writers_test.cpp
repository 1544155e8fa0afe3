/*
 * Checks the encoders that turn a binary's version definitions and requirements into table bytes.
 * The tests build a model through the factory, pass it to an encoder with the fixed name offsets
 * below, then check either words read back at byte positions or the error. Definitions also need
 * their name lists recorded beforehand from the same binary, because the lists are looked up by
 * the definition's address. Links inside the tables are distances from the record that holds them,
 * not from the table start.
 */
#include "elf/builder/version_writers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/encoded_bytes.hpp"
#include "elf/elf_helpers.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::word_at;

// Name lists and the per-definition map, as the dynamic string table's sizing records them.
struct RecordedLists {
  VersionNameLists lists;
  // Points into the elements of lists, so it is usable only while that container lives; a copy of
  // this struct would still point into the original.
  VersionListOf list_of;

  explicit RecordedLists(const Binary& binary) {
    for (const auto& definition : binary.symbol_version_definitions()) {
      VersionNameList names;
      for (const auto& name : definition->names()) {
        names.push_back(name->name());
      }
      // Inserting a list that is already present yields the existing element, so definitions with
      // equal names share one pointer and later one run of records.
      list_of[definition.get()] = &*lists.insert(names).first;
    }
  }
};

// The offsets are those of NUL-terminated strings packed one after another from 1: "A" takes bytes
// 1 and 2, so "B" starts at 3, and "libc.so.6" at 11 takes ten bytes, so the next name starts at
// 21. A new entry should continue from 55 + 10 = 65.
const StringOffsets OFFSETS = {{"A", 1},        {"B", 3},         {"V0", 5},        {"V1", 8},
                               {"libc.so.6", 11}, {"GLIBC_2.2.5", 21}, {"GLIBC_2.14", 33}, {"GLIBC_2.34", 44},
                               {"libm.so.6", 55}};

// Definition records of 20 bytes come first, at 0 and 20, followed by the 8-byte name records at
// 40 and 48. The records keep the order B, A, while the name runs follow the sorted lists, A
// before B, so the links cross.
TEST(VersionDefinitionWriter, DefinitionsKeepTheirOrderWhileTheRunsFollowTheSortedLists) {
  test::BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_version_definition(1, {"B"});
  factory.add_version_definition(2, {"A"});
  RecordedLists recorded(factory.binary());
  VerdauxOffsets runs;
  Result<std::vector<uint8_t>> table = encode_version_definitions(
      factory.binary().symbol_version_definitions(), recorded.lists, recorded.list_of, OFFSETS, false, runs);
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 2 * 20u + 2 * 8);
  EXPECT_EQ(word_at<uint16_t>(*table, 4, false), 1u);   // vd_ndx of B first
  EXPECT_EQ(word_at<uint32_t>(*table, 12, false), 48u);  // B's run is the second
  // Distance to the next definition; the last one holds 0 to end the chain.
  EXPECT_EQ(word_at<uint32_t>(*table, 16, false), 20u);
  // A's run starts at 40 and its record at 20, so the stored distance is 40 - 20 = 20.
  EXPECT_EQ(word_at<uint32_t>(*table, 20 + 12, false), 20u);
  EXPECT_EQ(word_at<uint32_t>(*table, 20 + 16, false), 0u);
  EXPECT_EQ(word_at<uint32_t>(*table, 40, false), 1u);  // A
  EXPECT_EQ(word_at<uint32_t>(*table, 48, false), 3u);  // B
}

// Within one list the names keep their given order, V1 before V0, even though V0 sorts first. The
// loop repeats the check in both byte orders.
TEST(VersionDefinitionWriter, OneDefinitionWithTwoNamesAndSharedOrEmptyLists) {
  for (const bool be : {false, true}) {
    test::BinaryFactory factory(ElfClass::ELF32, be);
    factory.add_version_definition(1, {"V1", "V0"});
    RecordedLists recorded(factory.binary());
    VerdauxOffsets runs;
    Result<std::vector<uint8_t>> table = encode_version_definitions(
        factory.binary().symbol_version_definitions(), recorded.lists, recorded.list_of, OFFSETS, be, runs);
    ASSERT_TRUE(table);
    ASSERT_EQ(table->size(), 20u + 16);
    // The name count of the definition.
    EXPECT_EQ(word_at<uint16_t>(*table, 6, be), 2u);
    EXPECT_EQ(word_at<uint32_t>(*table, 12, be), 20u);
    EXPECT_EQ(word_at<uint32_t>(*table, 16, be), 0u);
    EXPECT_EQ(word_at<uint32_t>(*table, 20, be), 8u);  // V1
    // The first name record leads to the second, 8 bytes on; the second ends the run with 0.
    EXPECT_EQ(word_at<uint32_t>(*table, 24, be), 8u);
    EXPECT_EQ(word_at<uint32_t>(*table, 28, be), 5u);  // V0
    EXPECT_EQ(word_at<uint32_t>(*table, 32, be), 0u);
  }
  test::BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_version_definition(1, {"A"});
  factory.add_version_definition(2, {"A"});
  factory.add_version_definition(3, {});
  RecordedLists recorded(factory.binary());
  VerdauxOffsets runs;
  Result<std::vector<uint8_t>> table = encode_version_definitions(
      factory.binary().symbol_version_definitions(), recorded.lists, recorded.list_of, OFFSETS, false, runs);
  ASSERT_TRUE(table);
  // Three definitions but a single name record: the two equal lists share it and the empty list
  // adds none.
  ASSERT_EQ(table->size(), 3 * 20u + 8);
  // The empty list sorts first and has no record: every vd_aux leads to the one run of "A".
  EXPECT_EQ(word_at<uint32_t>(*table, 12, false), 60u);
  // The same run at 60 seen from the record at 20: 60 - 20 = 40. The third record, at 40, stores
  // 20.
  EXPECT_EQ(word_at<uint32_t>(*table, 20 + 12, false), 40u);
  EXPECT_EQ(word_at<uint16_t>(*table, 40 + 6, false), 0u);
  EXPECT_EQ(word_at<uint32_t>(*table, 40 + 12, false), 20u);
  EXPECT_EQ(word_at<uint32_t>(*table, 60, false), 1u);
}

// Two separate lookups can fail. "unknown" has a recorded list but no string offset; afterwards
// "A" has an offset, but its definition has no recorded list.
TEST(VersionDefinitionWriter, MissingNameOrListFails) {
  test::BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_version_definition(1, {"unknown"});
  RecordedLists recorded(factory.binary());
  VerdauxOffsets runs;
  EXPECT_EQ(encode_version_definitions(factory.binary().symbol_version_definitions(), recorded.lists,
                                       recorded.list_of, OFFSETS, false, runs)
                .error(),
            ErrorCode::LOOKUP_FAILED);
  test::BinaryFactory unrecorded(ElfClass::ELF64, false);
  unrecorded.add_version_definition(1, {"A"});
  // The temporary binary is gone after this statement, which is harmless because it has no
  // definitions and so leaves no keys behind.
  const RecordedLists none(test::BinaryFactory(ElfClass::ELF64, false).binary());
  EXPECT_EQ(encode_version_definitions(unrecorded.binary().symbol_version_definitions(), none.lists, none.list_of,
                                       OFFSETS, false, runs)
                .error(),
            ErrorCode::LOOKUP_FAILED);
}

// Both record kinds take 16 bytes, and each requirement is directly followed by its auxiliary
// records: the first at 0 with auxiliaries at 16, 32 and 48, the second alone at 64, the third at
// 80 with one at 96.
TEST(VersionRequirementWriter, ChainsOffsetsAndCorrectedHashes) {
  for (const bool be : {false, true}) {
    test::BinaryFactory factory(ElfClass::ELF64, be);
    factory.add_version_requirement("libc.so.6", {{"GLIBC_2.2.5", 2}, {"GLIBC_2.14", 3}, {"GLIBC_2.34", 4}});
    factory.add_version_requirement("libm.so.6", {});
    factory.add_version_requirement("libc.so.6", {{"GLIBC_2.2.5", 5}});
    auto& requirements = factory.binary().symbol_version_requirements();
    Result<std::vector<uint8_t>> table = encode_version_requirements(requirements, OFFSETS, be);
    ASSERT_TRUE(table);
    // The size computed ahead must equal what the encoder really writes; the next check pins both
    // to 112 bytes.
    ASSERT_EQ(table->size(), version_requirements_size(requirements));
    ASSERT_EQ(table->size(), 16u * 4 + 16 + 16 * 2);
    EXPECT_EQ(word_at<uint16_t>(*table, 2, be), 3u);
    EXPECT_EQ(word_at<uint32_t>(*table, 4, be), 11u);
    EXPECT_EQ(word_at<uint32_t>(*table, 8, be), 16u);
    // The next requirement lies past the three auxiliaries: 16 + 3 * 16 = 64.
    EXPECT_EQ(word_at<uint32_t>(*table, 12, be), 64u);
    for (int k = 0; k < 3; ++k) {
      const uint64_t at = 16 + 16 * k;
      // Each auxiliary links 16 bytes ahead, except the last of its requirement.
      EXPECT_EQ(word_at<uint32_t>(*table, at + 12, be), k == 2 ? 0u : 16u);
    }
    EXPECT_EQ(word_at<uint32_t>(*table, 16, be), elf_hash("GLIBC_2.2.5"));
    EXPECT_EQ(word_at<uint16_t>(*table, 16 + 6, be), 2u);
    EXPECT_EQ(word_at<uint32_t>(*table, 16 + 8, be), 21u);
    // The requirement without auxiliary records.
    EXPECT_EQ(word_at<uint32_t>(*table, 64 + 8, be), 0u);
    EXPECT_EQ(word_at<uint32_t>(*table, 64 + 12, be), 16u);
    EXPECT_EQ(word_at<uint32_t>(*table, 80 + 12, be), 0u);
    // Read from the model instead of the table: after encoding, the auxiliary object holds the
    // hash of its name too.
    EXPECT_EQ(requirements[0]->auxiliary_requirements()[1]->hash(), elf_hash("GLIBC_2.14"));
  }
}

// Each half leaves just one name without an offset, first the file and then the version, so
// neither failure can hide the other.
TEST(VersionRequirementWriter, AFileOrVersionWithoutOffsetFails) {
  test::BinaryFactory file(ElfClass::ELF32, false);
  file.add_version_requirement("libz.so.1", {{"GLIBC_2.2.5", 2}});
  EXPECT_EQ(encode_version_requirements(file.binary().symbol_version_requirements(), OFFSETS, false).error(),
            ErrorCode::LOOKUP_FAILED);
  test::BinaryFactory version(ElfClass::ELF32, false);
  version.add_version_requirement("libc.so.6", {{"ZLIB_1.2", 2}});
  EXPECT_EQ(encode_version_requirements(version.binary().symbol_version_requirements(), OFFSETS, false).error(),
            ErrorCode::LOOKUP_FAILED);
}

}  // namespace
}  // namespace morv
