// The dynamic-table phases: where the table is read from, its entries and texts, the arrays,
// and the dispatch of the tables the entries point to.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_entry_string.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "parser/elf_image.hpp"
#include "parser/log_capture.hpp"
#include "support/layouts.hpp"

namespace morv::test {
namespace {

// Tag numbers as they are stored in the file, kept apart from the parser's DynamicTag so that the
// tests feed it raw values. DT_RELA and DT_REL also serve as the value of a DT_PLTREL entry.
constexpr int64_t DT_NULL = 0, DT_NEEDED = 1, DT_PLTRELSZ = 2, DT_STRTAB = 5, DT_SYMTAB = 6, DT_RELA = 7,
                  DT_RELASZ = 8, DT_STRSZ = 10, DT_SYMENT = 11, DT_SONAME = 14, DT_REL = 17, DT_RELSZ = 18,
                  DT_PLTREL = 20, DT_JMPREL = 23, DT_INIT_ARRAY = 25, DT_FINI_ARRAY = 26,
                  DT_INIT_ARRAYSZ = 27, DT_RUNPATH = 29, DT_FLAGS = 30, DT_RELR = 36, DT_RELRSZ = 35,
                  DT_VERSYM = 0x6ffffff0, DT_FLAGS_1 = 0x6ffffffb, DT_VERNEED = 0x6ffffffe,
                  DT_VERNEEDNUM = 0x6fffffff, DT_VERDEF = 0x6ffffffc, DT_VERDEFNUM = 0x6ffffffd;

// One PT_LOAD maps the first 0x1000 bytes at BASE; the strings lie at 0x100, the dynamic table at
// 0x400, and PT_DYNAMIC describes it.
constexpr uint64_t BASE = 0x10000;
// STRINGS and TABLE are file offsets. Entries that hold an address need BASE added: the strings
// are at address 0x10100 and the table at 0x10400.
constexpr uint64_t STRINGS = 0x100;
constexpr uint64_t TABLE = 0x400;
using Records = std::vector<std::pair<int64_t, uint64_t>>;

// Runs each test once per layout of class and byte order. image() builds a file around a list of
// records, the test may then change its segments, sections or bytes, and parse() writes the file
// and parses it.
class ParserDynamic : public testing::TestWithParam<Layout> {
 protected:
  // Each text starts one byte after the terminator of the one before, which gives the d_val
  // numbers used throughout: 1 for "libfoo.so" (9 characters and a NUL), 11 for "libbar.so.2", 23
  // for "$ORIGIN/lib". Index 0 is the empty string. load_size is both the file and the memory size
  // of the PT_LOAD, so a smaller value moves the end of the mapping.
  ElfImage image(const Records& records, uint64_t load_size = 0x1000) const {
    ElfImage img(GetParam().is64(), GetParam().big_endian);
    img.put_text(STRINGS, "");
    img.put_text(STRINGS + 1, "libfoo.so");
    img.put_text(STRINGS + 11, "libbar.so.2");
    img.put_text(STRINGS + 23, "$ORIGIN/lib");
    for (size_t i = 0; i < records.size(); ++i) {
      img.put_dyn(TABLE + i * img.dyn_size(), records[i].first, records[i].second);
    }
    img.resize(0x1000);
    img.e_phoff = img.header_size();
    // The PT_LOAD must stay at index 0, because tests shrink it through segments[0].
    img.segments.push_back({1, 5, 0, BASE, BASE, load_size, load_size, 0x1000});
    const uint64_t size = records.size() * img.dyn_size();
    // The size counts the records behind a DT_NULL too, which is what the recorded dynamic_size is
    // compared with.
    img.segments.push_back({2, 6, TABLE, BASE + TABLE, BASE + TABLE, size, size, 8});
    return img;
  }
  // The layout is added to the file name, as in "null64le", so that the layouts don't share one
  // file.
  std::unique_ptr<Binary> parse(const ElfImage& img, const std::string& name) const {
    const std::string tag = std::string(GetParam().is64() ? "64" : "32") + (GetParam().big_endian ? "be" : "le");
    return Parser::parse(img.write(name + tag));
  }
  // The size of an address in the layout, and half of a dynamic record.
  uint64_t word() const { return GetParam().is64() ? 8 : 4; }
};

// Both at() and the cast to a reference throw, so a missing entry or one of another kind fails the
// test instead of reading a wrong object. The returned name belongs to the binary and is valid
// only as long as it lives.
const std::string& needed_name(const Binary& binary, size_t i) {
  return dynamic_cast<const DynamicEntryLibrary&>(*binary.dynamic_entries().at(i)).name();
}

TEST_P(ParserDynamic, EntriesEndAtNullAndTextsComeFromTheLaterStrtab) {
  // The first name precedes DT_STRTAB, so the string table must be found before the texts are
  // read. DT_NULL itself becomes the third entry and the two records behind it are dropped, while
  // dynamic_size still covers all five: 80 bytes in ELF64, 40 in ELF32.
  const Records records = {{DT_NEEDED, 1}, {DT_STRTAB, BASE + STRINGS}, {DT_NULL, 0}, {DT_NEEDED, 11}, {99, 1}};
  LogCapture log;
  std::unique_ptr<Binary> binary = parse(image(records), "null");
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(binary->dynamic_entries().size(), 3u);
  EXPECT_EQ(needed_name(*binary, 0), "libfoo.so");
  EXPECT_EQ(binary->dynamic_entries()[2]->tag(), DynamicTag::DT_NULL_);
  EXPECT_EQ(binary->parsed_sizes().dynamic_size, records.size() * (word() * 2));
  EXPECT_TRUE(log.at(spdlog::level::err).empty());
}

// Each record gives one entry in the same order, so the indices below are those of the list.
// DT_FLAGS and DT_FLAGS_1 share one class.
TEST_P(ParserDynamic, EachTextTagGetsItsKind) {
  const Records records = {{DT_STRTAB, BASE + STRINGS}, {DT_SONAME, 11}, {DT_RUNPATH, 23},
                           {DT_FLAGS, 8},   {DT_FLAGS_1, 1},  {DT_NULL, 0}};
  std::unique_ptr<Binary> binary = parse(image(records), "kinds");
  ASSERT_NE(binary, nullptr);
  const auto& entries = binary->dynamic_entries();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(dynamic_cast<const DynamicSharedObject&>(*entries[1]).name(), "libbar.so.2");
  EXPECT_EQ(dynamic_cast<const DynamicEntryRunPath&>(*entries[2]).runpath(), "$ORIGIN/lib");
  EXPECT_NE(dynamic_cast<const DynamicEntryFlags*>(entries[3].get()), nullptr);
  EXPECT_NE(dynamic_cast<const DynamicEntryFlags*>(entries[4].get()), nullptr);
  EXPECT_EQ(entries[4]->value(), 1u);
}

TEST_P(ParserDynamic, AuditConfigAndFilterEntriesKeepTheirTexts) {
  // DT_AUDIT, DT_DEPAUDIT, DT_CONFIG, DT_FILTER, DT_AUXILIARY, DT_USED; the last three lie in
  // the processor range.
  const std::vector<int64_t> tags = {0x6ffffefc, 0x6ffffefb, 0x6ffffefa, 0x7fffffff, 0x7ffffffd, 0x7ffffffe};
  Records records = {{DT_STRTAB, BASE + STRINGS}};
  for (const int64_t tag : tags) {
    // The record count before the insertion is the index of the new entry: entry 1 gets 23 and
    // entry 2 gets 1. The parity check on i below relies on this, so a record added in front would
    // need both changed.
    records.emplace_back(tag, records.size() % 2 == 0 ? 1 : 23);
  }
  records.emplace_back(DT_NULL, 0);
  std::unique_ptr<Binary> binary = parse(image(records), "strings");
  ASSERT_NE(binary, nullptr);
  const auto& entries = binary->dynamic_entries();
  ASSERT_EQ(entries.size(), records.size());
  for (size_t i = 1; i <= tags.size(); ++i) {
    const auto* entry = dynamic_cast<const DynamicEntryString*>(entries[i].get());
    ASSERT_NE(entry, nullptr) << i;
    // Index 0 is DT_STRTAB, so entry i belongs to tags[i - 1].
    EXPECT_EQ(DynamicEntry::tag_to_value(entry->tag()), static_cast<uint64_t>(tags[i - 1]));
    EXPECT_EQ(entry->text(), i % 2 == 0 ? "libfoo.so" : "$ORIGIN/lib");
  }
}

TEST_P(ParserDynamic, WithoutNullTheTableRunsToTheHoldersEndAndDropsAPartialRecord) {
  const Records records = {{DT_STRTAB, BASE + STRINGS}, {DT_NEEDED, 1}, {DT_NEEDED, 11}};
  // The PT_LOAD ends 3 bytes after the third record, at 0x433 in ELF64 and 0x41b in ELF32, which
  // is too little for a fourth.
  const uint64_t end = TABLE + 3 * 2 * word() + 3;
  std::unique_ptr<Binary> binary = parse(image(records, end), "nonull");
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(binary->dynamic_entries().size(), 3u);
  EXPECT_EQ(needed_name(*binary, 2), "libbar.so.2");
}

TEST_P(ParserDynamic, ReadThroughTheAddressesOfTheLastHolder) {
  // PT_DYNAMIC still gives file offset 0x400, where this first table lies. The value 11 instead of
  // 1 at the end shows which of the two tables was read.
  ElfImage img = image({{DT_NEEDED, 1}, {DT_NULL, 0}});
  // A second PT_LOAD maps the same addresses to bytes at 0x800, where another table lies.
  img.put_dyn(0x800 + TABLE, DT_NEEDED, 11);
  img.put_dyn(0x800 + TABLE + 2 * word(), DT_NULL, 0);
  img.resize(0x2000);
  // Placed last, this segment wins over the first. It maps the table's address BASE + 0x400 to
  // file offset 0x800 + 0x400 = 0xc00.
  img.segments.push_back({1, 5, 0x800, BASE, BASE, 0x800, 0x800, 0x800});
  std::unique_ptr<Binary> binary = parse(img, "holder");
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(binary->dynamic_entries().size(), 2u);
  // No DT_STRTAB: the text lies at file offset d_val.
  EXPECT_EQ(binary->dynamic_entries()[0]->value(), 11u);
}

TEST_P(ParserDynamic, NoHolderReadsAtTheFileOffset) {
  // With no DT_STRTAB the value is taken as a file offset, so it is 0x101, where "libfoo.so" lies,
  // and not the index 1.
  ElfImage img = image({{DT_NEEDED, STRINGS + 1}, {DT_NULL, 0}});
  img.segments[0].memsz = img.segments[0].filesz = TABLE + 4;  // holds only the table's start
  std::unique_ptr<Binary> binary = parse(img, "nohold");
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(binary->dynamic_entries().size(), 2u);
  EXPECT_EQ(needed_name(*binary, 0), "libfoo.so");
}

// A segment holds the table by its memory size. Once one does, the table is read through it, and
// there is no fallback to p_offset when its file bytes end too early, even though a good table
// lies there.
TEST_P(ParserDynamic, HolderBytesEndingBeforeTheTableAreMalformed) {
  ElfImage img = image({{DT_NEEDED, 1}, {DT_NULL, 0}});
  img.segments[0].filesz = 0x100;  // memory reaches the table, file bytes do not
  LogCapture log;
  std::unique_ptr<Binary> binary = parse(img, "short");
  ASSERT_NE(binary, nullptr);
  EXPECT_TRUE(binary->dynamic_entries().empty());
  EXPECT_TRUE(log.contains("PT_DYNAMIC parsing failed with error"));
  // The size comes from PT_DYNAMIC and is recorded although the entries couldn't be read: two
  // records of two words each.
  EXPECT_EQ(binary->parsed_sizes().dynamic_size, 4 * word());
}

TEST_P(ParserDynamic, TextsOutsideTheFileOrTheTableAreEmptyWithoutMessage) {
  // The first name points far past the end of the file. The second starts at index 1 of a table
  // cut to 5 bytes, a NUL and "libf", and loses the final f.
  const Records records = {{DT_STRTAB, BASE + STRINGS}, {DT_STRSZ, 5}, {DT_NEEDED, 0x100000},
                           {DT_NEEDED, 1}, {DT_NULL, 0}};
  LogCapture log;
  std::unique_ptr<Binary> binary = parse(image(records), "outside");
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(needed_name(*binary, 2), "");
  // DT_STRSZ 5 ends the table inside "libfoo.so"; its last byte, like a file's, is no part of a name.
  EXPECT_EQ(needed_name(*binary, 3), "lib");
  EXPECT_TRUE(log.at(spdlog::level::err).empty());
}

TEST_P(ParserDynamic, UnmappedStrtabFallsBackToTheDynstrSection) {
  // The PT_LOAD covers 0x10000 up to 0x11000, so 0x900000 has no file offset and the parser must
  // look for the strings elsewhere.
  ElfImage img = image({{DT_STRTAB, 0x900000}, {DT_NEEDED, 1}, {DT_NULL, 0}});
  img.put_text(0x600, "");
  img.put_text(0x601, "libsec.so");
  img.put_text(0x700, "");
  img.put_text(0x701, ".dynstr");
  img.e_shoff = 0x800;
  img.sections.resize(3);
  // The leading 1 is the name's index in the section name table at 0x700, which makes this section
  // ".dynstr". Its data at 0x600 holds another library name, so the result shows which table was
  // used.
  img.sections[1] = {1, 3, 2, 0, 0x600, 0x20};
  img.sections[2] = {0, 3, 0, 0, 0x700, 0x10};
  // Without this index the section names can't be resolved, and ".dynstr" wouldn't be found by
  // name.
  img.e_shstrndx = 2;
  std::unique_ptr<Binary> binary = parse(img, "dynstr");
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(needed_name(*binary, 1), "libsec.so");

  img.sections[1].type = 1;  // a ".dynstr" that is not SHT_STRTAB does not count
  binary = parse(img, "dynstr_progbits");
  ASSERT_NE(binary, nullptr);
  // Without the section the text lies at file offset d_val: the magic's "ELF".
  EXPECT_EQ(needed_name(*binary, 1).substr(0, 3), "ELF");
}

TEST_P(ParserDynamic, StrtabFarBehindIsFoundThroughTheDynamicSegment) {
  // DT_STRTAB comes after 1200 names, so a search that covers only the start of the table would
  // miss it. The whole table has 1202 records, 19232 bytes in ELF64.
  Records records(1200, {DT_NEEDED, 1});
  records.push_back({DT_STRTAB, BASE + STRINGS});
  records.push_back({DT_NULL, 0});
  ElfImage img = image(records);
  img.resize(TABLE + records.size() * img.dyn_size());
  // The mapping now ends before the table at 0x400 but still covers the strings at 0x100, so the
  // DT_STRTAB address can be converted.
  img.segments[0].filesz = img.segments[0].memsz = 0x200;  // no holder: read at p_offset
  std::unique_ptr<Binary> binary = parse(img, "far");
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(binary->dynamic_entries().size(), 1202u);
  // The first and the last name are checked, since both lie before DT_STRTAB at very different
  // distances.
  EXPECT_EQ(needed_name(*binary, 0), "libfoo.so");
  EXPECT_EQ(needed_name(*binary, 1199), "libfoo.so");
}

TEST_P(ParserDynamic, ArrayValuesAndTheirSizes) {
  // A size of 10 bytes is a multiple of neither word size: it holds one whole 8-byte value or two
  // 4-byte values, and the rest is dropped. DT_FINI_ARRAY has no size entry on purpose.
  ElfImage img = image({{DT_INIT_ARRAY, BASE + 0x600}, {DT_INIT_ARRAYSZ, 10}, {DT_FINI_ARRAY, BASE + 0x700}, {DT_NULL, 0}});
  // Three values are written, one more than any layout may read, so reading past the given size
  // would show up in the result.
  for (uint64_t i = 0; i < 3; ++i) {
    img.put_word(0x600 + i * word(), 0x1000 + i, static_cast<unsigned>(word()));
  }
  LogCapture log;
  std::unique_ptr<Binary> binary = parse(img, "arrays");
  ASSERT_NE(binary, nullptr);
  const auto& init = dynamic_cast<const DynamicEntryArray&>(*binary->dynamic_entries()[0]);
  const std::vector<uint64_t> expected = GetParam().is64() ? std::vector<uint64_t>{0x1000}
                                                         : std::vector<uint64_t>{0x1000, 0x1001};
  EXPECT_EQ(init.array(), expected);
  // The recorded size is the entry's own value, not rounded down to whole words.
  EXPECT_EQ(binary->parsed_sizes().init_array_size, 10u);
  EXPECT_TRUE(log.contains("The binary is not consistent. Found DT_FINI_ARRAY but missing DT_FINI_ARRAYSZ"));
  EXPECT_EQ(binary->parsed_sizes().fini_array_size, 0u);
  EXPECT_TRUE(dynamic_cast<const DynamicEntryArray&>(*binary->dynamic_entries()[2]).array().empty());
}

TEST_P(ParserDynamic, AnArrayRunningOffTheFileKeepsTheValuesBefore) {
  // The array starts 8 bytes before the end of the 0x1000-byte file, while its size entry asks for
  // far more. Reading must stop at the end of the file and keep what it has: one value in ELF64,
  // two in ELF32.
  ElfImage img = image({{DT_INIT_ARRAY, BASE + 0xff8}, {DT_INIT_ARRAYSZ, 0x7fffffff8}, {DT_NULL, 0}});
  img.put_word(0xff8, 0x42, static_cast<unsigned>(word()));
  std::unique_ptr<Binary> binary = parse(img, "offend");
  ASSERT_NE(binary, nullptr);
  const auto& init = dynamic_cast<const DynamicEntryArray&>(*binary->dynamic_entries()[0]);
  EXPECT_EQ(init.array().size(), GetParam().is64() ? 1u : 2u);
  EXPECT_EQ(init.array()[0], 0x42u);
}

TEST_P(ParserDynamic, WrongSymentIsReportedAndNothingElseChanges) {
  // Symbol records take 24 bytes in ELF64 and 16 in ELF32, so the wrong value is the right one of
  // the other class.
  const uint64_t wrong = GetParam().is64() ? 16 : 24;
  LogCapture log;
  std::unique_ptr<Binary> binary = parse(image({{DT_SYMENT, wrong}, {DT_NULL, 0}}), "syment");
  ASSERT_NE(binary, nullptr);
  EXPECT_TRUE(log.contains("DT_SYMTENT is corrupted"));
  // Drops the message of the first parse, which would otherwise make the check on the correct size
  // fail.
  log.clear();
  binary = parse(image({{DT_SYMENT, GetParam().is64() ? 24u : 16u}, {DT_NULL, 0}}), "syment_ok");
  EXPECT_FALSE(log.contains("DT_SYMTENT is corrupted"));
}

// A size_tag of 0 marks a table that needs no size entry. The message includes the address, so it
// also checks the value that is reported.
struct TableRow {
  int64_t tag;
  int64_t size_tag;
  const char* message;
};

TEST_P(ParserDynamic, TablesAtUnmappedAddressesAreReportedAndSkipped) {
  const TableRow rows[] = {
      {DT_SYMTAB, 0, "Can't convert DT_SYMTAB.virtual_address into an offset (0x900000)"},
      {DT_RELA, DT_RELASZ, "Can't convert DT_RELA.virtual_address into an offset (0x900000)"},
      {DT_REL, DT_RELSZ, "Can't convert DT_REL.virtual_address into an offset (0x900000)"},
      {DT_RELR, DT_RELRSZ, "Can't convert DT_RELR.virtual_address into an offset (0x900000)"},
      {0x6fffe000, 0x6fffe001, "Can't convert (Android)DT_RELR.virtual_address into an offset (0x900000)"},
      {0x60000011, 0x60000012, "Can't convert DT_ANDROID_REL[A].virtual_address into an offset (0x900000)"},
      {DT_JMPREL, DT_PLTRELSZ, "Can't convert DT_JMPREL.virtual_address into an offset (0x900000)"},
      {DT_VERSYM, 0, "Can't convert DT_VERSYM.virtual_address into an offset (0x900000)"},
      {DT_VERNEED, DT_VERNEEDNUM, "Can't convert DT_VERNEED.virtual_address into an offset (0x900000)"},
      {DT_VERDEF, DT_VERDEFNUM, "Can't convert DT_VERDEF.virtual_address into an offset (0x900000)"},
  };
  for (const TableRow& row : rows) {
    Records records = {{row.tag, 0x900000}};
    // A record with tag 0 would be a DT_NULL and end the table, so rows without a size tag must
    // not add one.
    if (row.size_tag != 0) {
      // The value only has to be non-zero; it stands for bytes in the size tags and for a number
      // of records in DT_VERNEEDNUM and DT_VERDEFNUM.
      records.push_back({row.size_tag, 0x30});
    }
    records.push_back({DT_NULL, 0});
    LogCapture log;
    std::unique_ptr<Binary> binary = parse(image(records), "unmapped");
    ASSERT_NE(binary, nullptr);
    EXPECT_TRUE(log.contains(row.message)) << row.message;
    const ParsedTableSizes& sizes = binary->parsed_sizes();
    // One sum serves all rows: whichever table the row names, a skipped table must not leave its
    // size behind.
    EXPECT_EQ(sizes.relocations_size + sizes.relr_size + sizes.android_relocations_size +
                  sizes.plt_relocations_size + sizes.versym_size,
              0u)
        << row.message;
    // Without its size entry the row is skipped in silence.
    if (row.size_tag != 0) {
      // The first parse logged this very message, so it has to be cleared before its absence can
      // be checked.
      log.clear();
      binary = parse(image({{row.tag, 0x900000}, {DT_NULL, 0}}), "unsized");
      EXPECT_FALSE(log.contains(row.message)) << row.message;
    }
  }
}

TEST_P(ParserDynamic, TableSizesAreRecordedAfterTheirReaders) {
  // All tables share the mapped offset 0x600 and differ only in size, so each recorded number
  // shows which entry it came from.
  const Records records = {{DT_RELA, BASE + 0x600}, {DT_RELASZ, 0x30},  {DT_REL, BASE + 0x600},
                           {DT_RELSZ, 0x20},         {DT_RELR, BASE + 0x600}, {DT_RELRSZ, 0x10},
                           {DT_JMPREL, BASE + 0x600}, {DT_PLTRELSZ, 0x18}, {DT_PLTREL, DT_RELA},
                           {DT_NULL, 0}};
  std::unique_ptr<Binary> binary = parse(image(records), "sizes");
  ASSERT_NE(binary, nullptr);
  const ParsedTableSizes& sizes = binary->parsed_sizes();
  EXPECT_EQ(sizes.relocations_size, 0x20u);  // DT_RELSZ replaces DT_RELASZ
  EXPECT_EQ(sizes.relr_size, 0x10u);
  EXPECT_EQ(sizes.plt_relocations_size, 0x18u);

  ParserConfig no_relocations;
  no_relocations.with_relocations = false;
  // Calls the parser directly because the fixture's parse() takes no config. With relocations off
  // the table readers don't run, so the size stays 0 although the entries are present.
  binary = Parser::parse(image(records).write("sizes_off"), no_relocations);
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->parsed_sizes().relocations_size, 0u);
}

// DT_PLTREL names the form of the DT_JMPREL records (7, DT_RELA, for Rela, any other value for
// Rel); without it an ELF32 table holds Rel records and an ELF64 one Rela records. 48 bytes
// are 6, 4, 3 or 2 records of the four sizes.
TEST_P(ParserDynamic, PltRecordFormFollowsDtPltrelOrTheClass) {
  // Pairs a DT_PLTREL value with the record form it must lead to.
  struct Case {
    int64_t pltrel;  // -1: no DT_PLTREL
    bool rela;
  };
  const Case cases[] = {{-1, GetParam().is64()}, {DT_RELA, true}, {DT_REL, false}};
  for (const Case& c : cases) {
    Records records = {{DT_JMPREL, BASE + 0x600}, {DT_PLTRELSZ, 48}};
    // Keeps the -1 marker from being cast into a huge unsigned value and written as a real entry.
    if (c.pltrel >= 0) {
      records.push_back({DT_PLTREL, static_cast<uint64_t>(c.pltrel)});
    }
    records.push_back({DT_NULL, 0});
    std::unique_ptr<Binary> binary = parse(image(records), "pltrel" + std::to_string(c.pltrel));
    ASSERT_NE(binary, nullptr);
    // A Rela record has three words and a Rel record two. In ELF64 that gives 48 / 24 = 2 or 48 /
    // 16 = 3 relocations, so the count alone already shows a wrong form.
    const uint64_t record_size = word() * (c.rela ? 3 : 2);
    ASSERT_EQ(binary->relocations().size(), 48 / record_size) << "DT_PLTREL " << c.pltrel;
    for (const auto& relocation : binary->relocations()) {
      EXPECT_EQ(relocation->purpose(), RelocationPurpose::PLTGOT);
      EXPECT_EQ(relocation->encoding(), c.rela ? RelocationEncoding::RELA : RelocationEncoding::REL);
    }
  }
}

// GoogleTest needs a distinct name for each parameter; the lambda takes it from layout_name, so a
// failure shows its layout.
INSTANTIATE_TEST_SUITE_P(Layouts, ParserDynamic,
                         testing::ValuesIn(ALL_LAYOUTS),
                         [](const auto& info) { return layout_name(info.param); });

// The same tag numbers mean something else on machine 50: 0x6ffffffb must not become FLAGS_1 or a
// flags entry. The layout is fixed to little-endian ELF64, so this test stands outside the
// fixture.
TEST(ParserDynamicTags, Ia64OsTagsCarryTheirGroupAndMakePlainEntries) {
  ElfImage img(true, false, 3, 50);
  img.put_dyn(0x400, DT_FLAGS_1, 1);
  // On other machines this unmapped address would be reported as a DT_VERNEED table; here no such
  // message may appear, since the tag isn't taken as one.
  img.put_dyn(0x410, DT_VERNEED, 0x900000);
  img.put_dyn(0x420, DT_VERNEEDNUM, 1);
  img.put_dyn(0x430, DT_NULL, 0);
  img.resize(0x1000);
  img.e_phoff = 64;
  // Mapped at address 0, so addresses equal file offsets and the table is at 0x400 in both.
  img.segments.push_back({1, 5, 0, 0, 0, 0x1000, 0x1000, 0x1000});
  img.segments.push_back({2, 6, 0x400, 0x400, 0x400, 0x40, 0x40, 8});
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(img.write("ia64"));
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(binary->dynamic_entries().size(), 4u);
  EXPECT_EQ(dynamic_cast<const DynamicEntryFlags*>(binary->dynamic_entries()[0].get()), nullptr);
  EXPECT_NE(binary->dynamic_entries()[0]->tag(), DynamicTag::FLAGS_1);
  EXPECT_FALSE(log.contains("DT_VERNEED"));
}

}  // namespace
}  // namespace morv::test
