// The DT_VERSYM, DT_VERNEED and DT_VERDEF readers and the links they make from each symbol
// version to its name, over hand-built tables of every record layout.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parse_versions.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "parser/symbols_test_image.hpp"

namespace morv::test {
namespace {

// Builds small version tables in an in-memory ELF image, runs the version readers on them and
// checks the objects and sizes that land in the Binary. The fixture first writes a fixed string
// table, and the tests then place records that name strings by their offset in it. Symbol versions
// have to be in the Binary before a requirement or definition reader runs, since that reader links
// them to names by index. The tests run once per layout, so the same records are checked in the
// class and byte order of each.
constexpr uint64_t DYNSTR = 0x100;

class VersionsRead : public testing::TestWithParam<Layout> {
 protected:
  // GoogleTest builds the fixture without arguments, so the size needs a default.
  explicit VersionsRead(uint64_t size = 0x4000) : image(GetParam().elf_class, GetParam().big_endian, size) {}

  void SetUp() override {
    // No test here adds a DT_STRSZ entry, so the table has no length limit and a name ends at its
    // null byte.
    image.dynstr = DYNSTR;
    image.put_text(DYNSTR, "");
    // Offsets are packed: "libc.so.6" takes 9 bytes and a null from 1, so the next name starts at
    // 11. The tests use these numbers directly, so changing a name's length means moving the ones
    // behind it.
    name("libc.so.6", 1);
    name("GLIBC_2.2.5", 11);
    name("GLIBC_2.34", 23);
    name("libm.so.6", 34);
    name("libx.so", 44);
    name("V2", 52);
    name("V1", 55);
  }

  void name(const std::string& text, uint32_t at) { image.put_text(DYNSTR + at, text); }

  // A 16-byte record. `aux` and `next` are distances from the start of this record, not file
  // offsets; `file` is an offset in the string table.
  void put_verneed(uint64_t at, uint16_t count, uint32_t file, uint32_t aux, uint32_t next) {
    image.put<uint16_t>(at, 1);
    image.put<uint16_t>(at + 2, count);
    image.put_words32(at + 4, {file, aux, next});
  }
  // Also 16 bytes, with `next` counted from this auxiliary record. `other` holds the version index
  // that symbol versions are matched against.
  void put_vernaux(uint64_t at, uint32_t hash, uint16_t flags, uint16_t other, uint32_t name, uint32_t next) {
    image.put<uint32_t>(at, hash);
    image.put<uint16_t>(at + 4, flags);
    image.put<uint16_t>(at + 6, other);
    image.put_words32(at + 8, {name, next});
  }
  // A 20-byte record, so names placed directly behind it need `aux` 20. The hash is made from the
  // index, which lets a test recognise it: index 2 gives 0x1236.
  void put_verdef(uint64_t at, uint16_t ndx, uint16_t count, uint32_t aux, uint32_t next, uint16_t flags = 0) {
    image.put<uint16_t>(at, 1);
    image.put<uint16_t>(at + 2, flags);
    image.put<uint16_t>(at + 4, ndx);
    image.put<uint16_t>(at + 6, count);
    image.put_words32(at + 8, {0x1234u + ndx, aux, next});
  }
  void put_verdaux(uint64_t at, uint32_t name, uint32_t next) { image.put_words32(at, {name, next}); }

  // One dynamic symbol and its SymbolVersion per value.
  void versions(const std::vector<uint16_t>& values) {
    // Symbols and versions are added in pairs to keep both lists the same length.
    for (uint16_t value : values) {
      image.factory().add_dynamic_symbol({.name = "f"});
      image.binary().symbol_versions().push_back(std::make_unique<SymbolVersion>(value));
    }
  }
  const SymbolVersionAux* linked(size_t i) { return image.binary().symbol_versions()[i]->auxiliary(); }

  // The template argument has to follow the image's class. The context is created on first use and
  // then reused, so later calls share its stream and name reader.
  Status requirements(uint64_t offset, uint32_t count) {
    return image.is64() ? read_version_requirements<ELF64>(image.context(), offset, count)
                        : read_version_requirements<ELF32>(image.context(), offset, count);
  }
  Status definitions(uint64_t offset, uint32_t count) {
    return image.is64() ? read_version_definitions<ELF64>(image.context(), offset, count)
                        : read_version_definitions<ELF32>(image.context(), offset, count);
  }

  // libc.so.6 with GLIBC_2.2.5 (index 2) and GLIBC_2.34 (index 3), then libm.so.6 with
  // GLIBC_2.2.5 (index 4).
  void put_two_requirements(uint64_t at) {
    // The first auxiliary is at +16 and the second at +32, so the next requirement starts at +48
    // and its auxiliary at +64. The whole takes 80 bytes.
    put_verneed(at, 2, 1, 16, 48);
    put_vernaux(at + 16, 0x09691a75, 0, 2, 11, 16);
    put_vernaux(at + 32, 0x069691b4, 2, 3, 23, 0);
    put_verneed(at + 48, 1, 34, 16, 0);
    put_vernaux(at + 64, 0x09691a75, 0, 4, 11, 0);
  }

  SymbolImage image;
};

TEST_P(VersionsRead, OneIndexPerDynamicSymbolWhileTheTableLasts) {
  for (int i = 0; i < 12; ++i) {
    image.factory().add_dynamic_symbol({.name = "f"});
  }
  // Twenty bytes hold ten 2-byte indices for twelve symbols, so the file end stops the reading,
  // not the symbol count.
  const uint64_t start = image.binary().data_handler()->size() - 20;
  for (uint16_t i = 0; i < 10; ++i) {
    image.put<uint16_t>(start + 2 * i, i == 3 ? 0x8003 : i);
  }
  ASSERT_TRUE(read_version_indices(image.context(), start).ok());
  const auto& read = image.binary().symbol_versions();
  ASSERT_EQ(read.size(), 10u);
  // The stored value keeps the hidden bit 0x8000.
  EXPECT_EQ(read[3]->value(), 0x8003);
  EXPECT_EQ(read[9]->value(), 9);
  EXPECT_EQ(read[9]->auxiliary(), nullptr);

  // Without dynamic symbols there is nothing to read an index for, and that still counts as
  // success.
  SymbolImage none(GetParam().elf_class, GetParam().big_endian);
  ASSERT_TRUE(read_version_indices(none.context(), 0x100).ok());
  EXPECT_TRUE(none.binary().symbol_versions().empty());
}

TEST_P(VersionsRead, RequirementsWithTheirAuxiliariesNamesAndSize) {
  put_two_requirements(0x400);
  versions({0, 1, 2, 0x8003, 4, 5});
  // A count above the chain's length: the chain's end (vn_next 0) stops the reading.
  ASSERT_TRUE(requirements(0x400, 3).ok());
  const auto& read = image.binary().symbol_version_requirements();
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0]->file_name(), "libc.so.6");
  EXPECT_EQ(read[0]->version(), 1);
  ASSERT_EQ(read[0]->auxiliary_requirements().size(), 2u);
  const SymbolVersionAuxRequirement& second = *read[0]->auxiliary_requirements()[1];
  EXPECT_EQ(second.name(), "GLIBC_2.34");
  EXPECT_EQ(second.hash(), 0x069691b4u);
  EXPECT_EQ(second.flags(), 2);
  EXPECT_EQ(second.other(), 3);
  EXPECT_EQ(read[1]->file_name(), "libm.so.6");
  // Two requirements and three auxiliaries of 16 bytes each.
  EXPECT_EQ(image.binary().parsed_sizes().verneed_size, 80u);

  EXPECT_EQ(linked(0), nullptr);
  EXPECT_EQ(linked(1), nullptr);
  EXPECT_EQ(linked(2), read[0]->auxiliary_requirements()[0].get());
  // The hidden bit does not take part in the match.
  EXPECT_EQ(linked(3), &second);
  EXPECT_EQ(linked(4), read[1]->auxiliary_requirements()[0].get());
  // No record carries index 5, so the version stays without a name.
  EXPECT_EQ(linked(5), nullptr);
}

TEST_P(VersionsRead, ARequirementWithoutAuxiliariesIsDroppedAndTheChainGoesOn) {
  // The first record has a count of 0, the second a count of 1 but an `aux` of 0; both are
  // dropped, yet their `next` still leads on to the third.
  put_verneed(0x400, 0, 1, 16, 16);
  put_verneed(0x410, 1, 1, 0, 16);
  put_verneed(0x420, 1, 34, 16, 0);
  put_vernaux(0x430, 0, 0, 2, 11, 0);
  ASSERT_TRUE(requirements(0x400, 3).ok());
  ASSERT_EQ(image.binary().symbol_version_requirements().size(), 1u);
  EXPECT_EQ(image.binary().symbol_version_requirements()[0]->file_name(), "libm.so.6");
  // Only the kept requirement and its auxiliary count, 16 bytes each.
  EXPECT_EQ(image.binary().parsed_sizes().verneed_size, 32u);
}

TEST_P(VersionsRead, TheLastAuxiliaryOfAnIndexWins) {
  put_verneed(0x400, 1, 1, 16, 32);
  put_vernaux(0x410, 0, 0, 3, 11, 0);
  put_verneed(0x420, 1, 34, 16, 0);
  put_vernaux(0x430, 0, 0, 3, 23, 0);
  versions({3, 3});
  ASSERT_TRUE(requirements(0x400, 2).ok());
  EXPECT_EQ(linked(0)->name(), "GLIBC_2.34");
  EXPECT_EQ(linked(1), image.binary().symbol_version_requirements()[1]->auxiliary_requirements()[0].get());
}

TEST_P(VersionsRead, RequirementsCutByTheFileEnd) {
  const uint64_t end = image.binary().data_handler()->size();
  // The second auxiliary record runs past the end: the requirement keeps the first one.
  put_verneed(end - 40, 2, 1, 16, 0);
  // Its `next` leads to end - 8, where only 8 of the 16 bytes needed are left.
  put_vernaux(end - 24, 0, 0, 2, 11, 16);
  ASSERT_TRUE(requirements(end - 40, 1).ok());
  ASSERT_EQ(image.binary().symbol_version_requirements().size(), 1u);
  EXPECT_EQ(image.binary().symbol_version_requirements()[0]->auxiliary_requirements().size(), 1u);
  EXPECT_EQ(image.binary().parsed_sizes().verneed_size, 32u);
}

TEST_P(VersionsRead, NamesNeedADynamicStringTable) {
  // The context looks up `dynstr` when names are needed, so clearing it here takes effect.
  // Requirements then keep their auxiliaries with empty names and still link, while a definition
  // ends up with no names.
  image.dynstr = 0;
  put_two_requirements(0x400);
  put_verdef(0x500, 2, 1, 20, 0);
  put_verdaux(0x514, 52, 0);
  versions({2, 4});
  ASSERT_TRUE(requirements(0x400, 2).ok());
  ASSERT_TRUE(definitions(0x500, 1).ok());
  EXPECT_EQ(image.binary().symbol_version_requirements()[0]->file_name(), "");
  EXPECT_EQ(linked(0)->name(), "");
  EXPECT_EQ(linked(0), image.binary().symbol_version_requirements()[0]->auxiliary_requirements()[0].get());
  ASSERT_EQ(image.binary().symbol_version_definitions().size(), 1u);
  EXPECT_TRUE(image.binary().symbol_version_definitions()[0]->names().empty());
}

TEST_P(VersionsRead, DefinitionsWithTheirNamesExtentAndLinks) {
  // The base definition (index 1), V2 (index 2, with its parent V1) and a definition of
  // index 3 without names.
  put_verdef(0x600, 1, 1, 20, 28, 1);
  put_verdaux(0x614, 44, 0);
  put_verdef(0x61c, 2, 2, 20, 36);
  put_verdaux(0x630, 52, 8);
  put_verdaux(0x638, 55, 0);
  put_verdef(0x640, 3, 0, 0, 0);
  versions({1, 2, 0x8002, 3, 0});
  // An arbitrary position, to show that the reader puts the stream back where it was.
  image.stream().set_position(0x77);
  // The count is far above the three records; the `next` of 0 in the last one ends the chain.
  ASSERT_TRUE(definitions(0x600, 100).ok());
  EXPECT_EQ(image.stream().position(), 0x77u);

  const auto& read = image.binary().symbol_version_definitions();
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0]->ndx(), 1);
  EXPECT_EQ(read[0]->flags(), 1);
  EXPECT_EQ(read[0]->names()[0]->name(), "libx.so");
  EXPECT_EQ(read[1]->hash(), 0x1236u);
  ASSERT_EQ(read[1]->names().size(), 2u);
  EXPECT_EQ(read[1]->names()[1]->name(), "V1");
  EXPECT_TRUE(read[2]->names().empty());
  EXPECT_EQ(image.binary().parsed_sizes().verdef_size, 0x640u + 20 - 0x600);

  // Index 1 is global, not the base definition's name; index 3 has no name to point at.
  EXPECT_EQ(linked(0), nullptr);
  // A version links to the first name of its definition, V2, and not to the parent V1; 0x8002
  // matches as index 2.
  EXPECT_EQ(linked(1), read[1]->names()[0].get());
  EXPECT_EQ(linked(2), read[1]->names()[0].get());
  EXPECT_EQ(linked(3), nullptr);
  EXPECT_EQ(linked(4), nullptr);
}

TEST_P(VersionsRead, DefinitionExtents) {
  // One Verdef with two Verdaux right behind it.
  put_verdef(0x600, 2, 2, 20, 0);
  put_verdaux(0x614, 52, 8);
  put_verdaux(0x61c, 55, 0);
  ASSERT_TRUE(definitions(0x600, 1).ok());
  // The 20-byte definition plus two names of 8 bytes.
  EXPECT_EQ(image.binary().parsed_sizes().verdef_size, 36u);

  // A Verdaux past the file end still counts its 8 bytes.
  SymbolImage cut(GetParam().elf_class, GetParam().big_endian);
  const uint64_t end = cut.binary().data_handler()->size();
  cut.put<uint16_t>(end - 20 + 4, 2);
  cut.put<uint16_t>(end - 20 + 6, 1);
  // Puts the name record at end + 20, outside the file. The extent is still 40 + 8 = 48, counted
  // from the definition, and the definition itself is kept.
  cut.put<uint32_t>(end - 20 + 12, 40);
  ASSERT_TRUE((cut.is64() ? read_version_definitions<ELF64>(cut.context(), end - 20, 5)
                          : read_version_definitions<ELF32>(cut.context(), end - 20, 5))
                  .ok());
  EXPECT_EQ(cut.binary().symbol_version_definitions().size(), 1u);
  EXPECT_EQ(cut.binary().parsed_sizes().verdef_size, 48u);
}

TEST_P(VersionsRead, ARequirementNameWinsOverADefinitionOfTheSameIndex) {
  put_two_requirements(0x400);
  put_verdef(0x600, 2, 1, 20, 0);
  put_verdaux(0x614, 52, 0);
  versions({2});
  ASSERT_TRUE(requirements(0x400, 2).ok());
  ASSERT_TRUE(definitions(0x600, 1).ok());
  // Both tables use index 2. The definitions are read second but leave the existing link alone, so
  // V2 does not replace the requirement's name.
  EXPECT_EQ(linked(0)->name(), "GLIBC_2.2.5");
}

INSTANTIATE_TEST_SUITE_P(Layouts, VersionsRead, testing::ValuesIn(ALL_LAYOUTS),
                         [](const auto& info) { return layout_name(info.param); });

}  // namespace
}  // namespace morv::test
