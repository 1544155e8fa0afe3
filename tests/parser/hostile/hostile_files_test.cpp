// Hand-made hostile files, parsed whole, one row per bound of the relocation and note readers:
// each parse must give a Binary within 2 s of processor time and 512 MB, log the bound's one
// warning and leave what the row's check asks.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/note.hpp"
#include "elf/relocation.hpp"
#include "parser/elf_image.hpp"
#include "parser/hostile/bounded_parse.hpp"
#include "support/sleb.hpp"

namespace morv::test {
namespace {

constexpr uint16_t ET_REL = 1, ET_DYN = 3, EM_AARCH64 = 183;
constexpr uint32_t SHT_RELA = 4, SHT_NOTE = 7, PT_LOAD = 1, PT_DYNAMIC = 2, PT_NOTE = 4;
constexpr int64_t DT_NULL = 0, DT_RELA = 7, DT_RELASZ = 8, DT_RELR = 36, DT_RELRSZ = 35;
constexpr int64_t DT_ANDROID_RELA = 0x60000011, DT_ANDROID_RELASZ = 0x60000012;

// A shared library whose one PT_LOAD maps the whole file at address 0 and whose dynamic table
// at 0x1000 holds the given entries; the table the entries name starts at 0x2000.
ElfImage library_with(const std::vector<std::pair<int64_t, uint64_t>>& entries, uint64_t size,
                      uint64_t memsz = 0) {
  ElfImage img(true, false, ET_DYN, EM_AARCH64);
  img.resize(size);
  uint64_t at = 0x1000;
  for (const auto& [tag, value] : entries) {
    img.put_dyn(at, tag, value);
    at += 16;
  }
  img.put_dyn(at, DT_NULL, 0);
  img.e_phoff = 64;
  img.segments.push_back({PT_LOAD, 6, 0, 0, 0, size, memsz != 0 ? memsz : size, 0x1000});
  img.segments.push_back({PT_DYNAMIC, 6, 0x1000, 0x1000, 0x1000, at + 16 - 0x1000, at + 16 - 0x1000, 8});
  return img;
}

// A library with an Android packed RELA table of these numbers at 0x2000.
ElfImage packed_library(const std::vector<int64_t>& numbers) {
  std::vector<uint8_t> table = {'A', 'P', 'S', '2'};
  for (int64_t n : numbers) {
    sleb(table, n);
  }
  ElfImage img = library_with({{DT_ANDROID_RELA, 0x2000}, {DT_ANDROID_RELASZ, table.size()}}, 0x3000);
  img.put(0x2000, table);
  return img;
}

// `count` notes of 16 bytes (owner "", no description, n_type 0x1000 + i) at the offset.
void put_notes(ElfImage& img, uint64_t offset, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    img.put_word(offset + 16 * i, 1, 4).put_word(offset + 16 * i + 4, 0, 4).put_word(offset + 16 * i + 8, 0x1000 + i, 4);
    img.put_word(offset + 16 * i + 12, 0, 4);
  }
}

constexpr uint64_t RELA_RECORDS = 0x10000 / 24;
constexpr uint64_t RELR_WORDS = 100'000;
constexpr uint64_t NOTES = 16'384;
constexpr uint64_t NOTE_AREA = 64 + 65535 * 56;

struct HostileFile {
  const char* name;
  std::function<ElfImage()> make;
  const char* warning;  // the one warning the parse logs; empty for none asked
  std::function<bool(const Binary&)> check;
};

const HostileFile HOSTILE_FILES[] = {
    {"SixtyFiveThousandRelocationSectionsOverOneRunOfRecords",
     [] {
       ElfImage img(true, false, ET_REL, EM_AARCH64);
       for (uint64_t i = 0; i < RELA_RECORDS; ++i) {
         img.put_word(0x1000 + 24 * i, 8 * i, 8).put_word(0x1008 + 24 * i, 257, 8).put_word(0x1010 + 24 * i, i, 8);
       }
       img.e_shoff = 0x1000 + 24 * RELA_RECORDS;
       img.sections.assign(65535, ImageSection{0, SHT_RELA, 0, 0, 0x1000, 24 * RELA_RECORDS});
       img.sections[0] = ImageSection{0, 0};
       return img;
     },
     "Too many relocation bytes",
     [](const Binary& binary) {
       // The first sections are read whole, and no more records than the file's bytes hold.
       const uint64_t n = binary.relocations().size();
       return n >= RELA_RECORDS && n <= RELA_RECORDS + 0x1000 / 24;
     }},
    {"ARelrTableOfFullBitmaps",
     // 100,000 bitmap words would make 6,300,000 relocations; a huge PT_LOAD memory changes
     // nothing, as RELR addends lie in the file.
     [] {
       ElfImage img = library_with({{DT_RELR, 0x2000}, {DT_RELRSZ, 8 * RELR_WORDS}}, 0x2000 + 8 * RELR_WORDS,
                                   uint64_t{1} << 40);
       img.put(0x2000, std::vector<uint8_t>(8 * RELR_WORDS, 0xff));
       return img;
     },
     "The RELR table at 0x2000 makes more than",
     [](const Binary& binary) {
       return binary.relocations().size() > RELR_WORDS && binary.relocations().size() < 2 * RELR_WORDS;
     }},
    {"APackedGroupThatReadsNoBytes",
     // One group of 2^62 relocations whose offset delta and info are both grouped: it reads no
     // byte per relocation, so only the cap ends it, at the floor a tiny image gets.
     [] { return packed_library({int64_t{1} << 62, 0, int64_t{1} << 62, 0x1 | 0x2, 8, 1027}); },
     "The Android packed relocation table at 0x2000 makes more than",
     [](const Binary& binary) { return binary.relocations().size() == 65'536; }},
    {"PackedNumbersAtTheEdgesOfInt64",
     // Sums far past the signed range wrap as unsigned numbers; UBSan ends the child on any
     // signed overflow. A negative group size reads as a huge one and ends the table.
     [] {
       return packed_library({5, INT64_MAX, 4, 0x8, INT64_MAX, 1027, INT64_MAX, INT64_MAX, 1027, INT64_MAX,
                              INT64_MIN, 1027, INT64_MIN, INT64_MIN, 1027, INT64_MIN, -1});
     },
     "",
     [](const Binary& binary) {
       const auto& list = binary.relocations();
       constexpr auto MAX = static_cast<uint64_t>(INT64_MAX);
       return list.size() == 4 && list[1]->address() == MAX * 3 &&
              list[1]->addend() == static_cast<int64_t>(MAX * 2);
     }},
    {"ARelaSizeOfHalfTheAddressSpace",
     // The reservation follows what the file holds, not the size entry.
     [] {
       ElfImage img = library_with({{DT_RELA, 0x2000}, {DT_RELASZ, uint64_t{1} << 63}}, 0x2000 + 24 * 1000);
       for (uint64_t i = 0; i < 1000; ++i) {
         img.put_word(0x2000 + 24 * i, 0x10000 + 8 * i, 8).put_word(0x2008 + 24 * i, 1027, 8);
       }
       return img;
     },
     "",
     [](const Binary& binary) {
       return binary.relocations().size() == 1000 && binary.relocations().capacity() <= 1000;
     }},
    {"SixtyFiveThousandNoteSectionsOverTheSameNotes",
     [] {
       ElfImage img(true, false);
       put_notes(img, 0x1000, NOTES);
       img.e_phoff = 64;
       img.segments.push_back({PT_NOTE, 4, 0x1000, 0, 0, 16 * NOTES, 16 * NOTES, 4});
       img.e_shoff = 0x1000 + 16 * NOTES;
       img.sections.assign(65535, ImageSection{0, SHT_NOTE, 0, 0, 0x1000, 16 * NOTES});
       img.sections[0] = ImageSection{0, 0};
       return img;
     },
     "Too many note bytes",
     [](const Binary& binary) {
       // Each record once.
       return binary.notes().size() == NOTES && binary.notes().back()->raw_type() == 0x1000 + NOTES - 1;
     }},
    {"SixtyFiveThousandNoteSegmentsThatFailAtOnce",
     // Every area starts with a header that reads and gives no note (n_namesz 0) and then runs
     // on into more of them; each distinct record is reported once.
     [] {
       ElfImage img(true, false);
       img.resize(NOTE_AREA + 12 * 1024);
       for (uint64_t i = 0; i < 1024; ++i) {
         img.put_word(NOTE_AREA + 12 * i + 8, 1, 4);
       }
       img.e_phoff = 64;
       img.segments.assign(65535, ImageSegment{PT_NOTE, 4, NOTE_AREA, 0, 0, 12 * 1024, 12 * 1024, 4});
       return img;
     },
     "Too many errors while trying to parse notes",
     [](const Binary& binary) { return binary.notes().empty(); }},
};

class HostileFiles : public testing::TestWithParam<HostileFile> {};

TEST_P(HostileFiles, StayWithinTheirBounds) {
  const HostileFile& file = GetParam();
  expect_bounded_parse(file.make().write(file.name), file.warning, file.check);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileFiles, testing::ValuesIn(HOSTILE_FILES),
                         [](const testing::TestParamInfo<HostileFile>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morv::test
