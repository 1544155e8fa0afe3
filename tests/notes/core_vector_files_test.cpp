// The auxiliary vector and the mapped files of core files, for both classes and byte orders.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "elf/notes/note_core_auxv.hpp"
#include "elf/notes/note_core_file.hpp"
#include "notes/description_bytes.hpp"
#include "support/captured_log.hpp"

namespace morv::test {
namespace {

// Checks how auxiliary vectors and mapped-file lists decode from descriptions built word by word
// in both classes and byte orders. The notes are constructed from the bytes along with their class
// and order, then their decoded values and printed detail are compared with the input. Much of the
// rest is about where decoding stops: at the END entry, at a partial record, at the limit on file
// entries, or at a header that is too short.
constexpr uint32_t EM_X86_64 = 62;
constexpr uint32_t NT_AUXV = 6;
constexpr uint32_t NT_FILE = 0x46494c45;

using AuxMap = std::map<AuxType, uint64_t>;

TEST(NoteCoreAuxv, DecodesEntriesInTypeOrderUpToTheEnd) {
  for (bool big : {false, true}) {
    for (uint32_t elf_class : {1u, 2u}) {
      // Every byte of this value differs from the others, so a wrong byte order or width cannot
      // give the same number by chance.
      const uint64_t wide = elf_class == 1 ? 0x89abcdefULL : 0x0123456789abcdefULL;
      DescriptionBytes desc(big);
      desc.word(elf_class, 6).word(elf_class, 0x1000);
      desc.word(elf_class, 3).word(elf_class, wide);
      // The enumeration has no name for type 40. The entry must still be kept under its number,
      // and it prints as UNKNOWN.
      desc.word(elf_class, 40).word(elf_class, 1);
      desc.word(elf_class, 6).word(elf_class, 0x4000);  // a repeated type replaces the first
      desc.word(elf_class, 0).word(elf_class, 0);
      desc.word(elf_class, 9).word(elf_class, 0x401000);  // after END: not read
      const NoteCoreAuxv note(EM_X86_64, elf_class, "CORE", NT_AUXV, desc.bytes(), big);
      // The map orders entries by type, so PHDR (3) comes before PAGESZ (6) here and in the
      // printed text, although PAGESZ was written first.
      const AuxMap expected{{AuxType::PHDR, wide}, {AuxType::PAGESZ, 0x4000}, {static_cast<AuxType>(40), 1}};
      EXPECT_EQ(note.values(), expected) << big << elf_class;
      EXPECT_EQ(detail_text(note),
                fmt::format("  PHDR: 0x{:08x}\n  PAGESZ: 0x00004000\n  UNKNOWN: 0x00000001\n", wide));
    }
  }
}

TEST(NoteCoreAuxv, EndsAtTheLastWholeRecord) {
  for (bool big : {false, true}) {
    // A 64-bit a_type keeps only its low 32 bits.
    DescriptionBytes wide(big);
    // The low half of the first type is 0x11 = 17, CLKTCK. The second record has its type but only
    // 4 of the 8 value bytes, so it is dropped.
    wide.u64(0xffffffff00000011ULL).u64(100).u64(25).u32(0x7ff0);
    const NoteCoreAuxv note64(EM_X86_64, 2, "CORE", NT_AUXV, wide.bytes(), big);
    EXPECT_EQ(note64.values(), (AuxMap{{AuxType::CLKTCK, 100}}));

    DescriptionBytes narrow(big);
    // 0xfffffffe is read as the signed type -2, which therefore sorts ahead of 33. The final 31 is
    // a type without a value and is ignored.
    narrow.u32(0xfffffffe).u32(7).u32(33).u32(0xb7f00000u).u32(31);
    const NoteCoreAuxv note32(3, 1, "CORE", NT_AUXV, narrow.bytes(), big);
    EXPECT_EQ(note32.values(), (AuxMap{{static_cast<AuxType>(-2), 7}, {AuxType::SYSINFO_EHDR, 0xb7f00000u}}));
    EXPECT_EQ(detail_text(note32), "  UNKNOWN: 0x00000007\n  SYSINFO_EHDR: 0xb7f00000\n");

    DescriptionBytes ended(big);
    // A zero type in the first record ends the vector at once, so the PAGESZ entry behind it is
    // not read. With no entries the note prints just as a plain Note does.
    ended.u64(0).u64(0).u64(6).u64(4096);
    const NoteCoreAuxv empty(EM_X86_64, 2, "CORE", NT_AUXV, ended.bytes(), big);
    EXPECT_TRUE(empty.values().empty());
    EXPECT_EQ(printed(empty), printed(Note(empty)));
    EXPECT_TRUE(NoteCoreAuxv(EM_X86_64, 2, "CORE", NT_AUXV, {}, big).values().empty());
  }
}

// count, page size, count (start, end, offset) records, count paths.
DescriptionBytes file_note(bool big, uint32_t elf_class, uint64_t count, uint64_t page_size,
                           const std::vector<CoreFileEntry>& entries) {
  DescriptionBytes desc(big);
  // The count is written as passed in and not taken from the entries. It must equal their number
  // for the result to be a well-formed note.
  desc.word(elf_class, count).word(elf_class, page_size);
  for (const CoreFileEntry& e : entries) {
    desc.word(elf_class, e.start).word(elf_class, e.end).word(elf_class, e.file_ofs);
  }
  // Paths need a second pass because they follow the complete record table; the n-th string
  // belongs to the n-th record.
  for (const CoreFileEntry& e : entries) {
    desc.text(e.path);
  }
  return desc.align(4);
}

// The size is asserted first, so that the loop cannot index past the end of a shorter list.
void expect_entries(const NoteCoreFile& note, const std::vector<CoreFileEntry>& expected) {
  ASSERT_EQ(note.files().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(note.files()[i].start, expected[i].start) << i;
    EXPECT_EQ(note.files()[i].end, expected[i].end) << i;
    EXPECT_EQ(note.files()[i].file_ofs, expected[i].file_ofs) << i;
    EXPECT_EQ(note.files()[i].path, expected[i].path) << i;
  }
}

TEST(NoteCoreFile, DecodesEntriesAndPathsOfEitherClass) {
  for (bool big : {false, true}) {
    for (uint32_t elf_class : {1u, 2u}) {
      // In class 2 the second entry lies above 4 GiB, which checks that addresses are read as full
      // 8-byte words.
      const uint64_t high = elf_class == 1 ? 0 : 0x7f0000000000ULL;
      const std::vector<CoreFileEntry> entries{
          {0x1000, 0x2000, 0, "/lib/x.so"},
          {high + 0xb7f01000, high + 0xb7f25000, 0x26, "/usr/lib/libc.so.6"},
      };
      const NoteCoreFile note(EM_X86_64, elf_class, "CORE", NT_FILE,
                              file_note(big, elf_class, 2, 4096, entries).bytes(), big);
      EXPECT_EQ(note.page_size(), 4096u);
      expect_entries(note, entries);
      EXPECT_EQ(detail_text(note), fmt::format("  /lib/x.so: [0x1000, 0x2000]@0x0\n"
                                               "  /usr/lib/libc.so.6: [0x{:04x}, 0x{:04x}]@0x26\n",
                                               high + 0xb7f01000, high + 0xb7f25000));
      // The clone keeps the entries without decoding again.
      auto copy = note.clone();
      expect_entries(dynamic_cast<const NoteCoreFile&>(*copy), entries);
    }
  }
}

TEST(NoteCoreFile, LimitsTheCountAndKeepsWhatACutDescriptionHolds) {
  for (bool big : {false, true}) {
    // 6000 is the largest count accepted. One more entry rejects the note entirely: no files, a
    // page size of 0 and a log line with both numbers.
    std::vector<CoreFileEntry> many(6000, CoreFileEntry{0x1000, 0x2000, 1, "/a"});
    const NoteCoreFile limit(EM_X86_64, 2, "CORE", NT_FILE, file_note(big, 2, 6000, 4096, many).bytes(), big);
    EXPECT_EQ(limit.files().size(), 6000u);
    EXPECT_EQ(limit.files().back().path, "/a");

    many.push_back(many.back());
    std::string log = captured_log([&] {
      const NoteCoreFile over(EM_X86_64, 2, "CORE", NT_FILE, file_note(big, 2, 6001, 4096, many).bytes(), big);
      EXPECT_TRUE(over.files().empty());
      EXPECT_EQ(over.page_size(), 0u);
    });
    EXPECT_EQ(log, "Too many entries (6001 while limited at 6000)\n");

    // Two entries announced, one record there: the paths are read from the end, so none.
    DescriptionBytes one(big);
    // The description is 16 + 24 = 40 bytes, but with two records announced the paths would begin
    // at 16 + 2 × 24 = 64. The record that is there keeps its numbers, and the absent one is all
    // zeros with an empty path.
    one.u64(2).u64(4096).u64(0x1000).u64(0x3000).u64(2);
    const NoteCoreFile cut(EM_X86_64, 2, "CORE", NT_FILE, one.bytes(), big);
    expect_entries(cut, {{0x1000, 0x3000, 2, ""}, {0, 0, 0, ""}});

    // A count of 0 is valid: the page size is still decoded, but there are no detail lines to
    // print.
    const NoteCoreFile none(EM_X86_64, 1, "CORE", NT_FILE, file_note(big, 1, 0, 0x10000, {}).bytes(), big);
    EXPECT_TRUE(none.files().empty());
    EXPECT_EQ(none.page_size(), 0x10000u);
    EXPECT_EQ(printed(none), printed(Note(none)));

    // The class 2 header is two words, 16 bytes. At 8 and 12 bytes the count is complete, but the
    // page size is not, and neither is used.
    for (size_t size : {0u, 4u, 8u, 12u}) {
      DescriptionBytes header(big);
      header.u64(1).u64(4096);
      std::vector<uint8_t> bytes = header.bytes();
      bytes.resize(size);
      const NoteCoreFile short_note(EM_X86_64, 2, "CORE", NT_FILE, bytes, big);
      EXPECT_TRUE(short_note.files().empty()) << size;
      EXPECT_EQ(short_note.page_size(), 0u) << size;
    }
  }
}

}  // namespace
}  // namespace morv::test
