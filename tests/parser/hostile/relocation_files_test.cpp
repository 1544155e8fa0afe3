// Hand-made hostile files for the relocation readers, parsed whole: each within 2 s and 512 MB,
// with the bound's one warning.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "elf/binary.hpp"
#include "elf/relocation.hpp"
#include "parser/elf_image.hpp"
#include "parser/hostile/bounded_parse.hpp"

namespace morv::test {
namespace {

constexpr uint16_t ET_REL = 1, ET_DYN = 3, EM_AARCH64 = 183;
constexpr uint32_t SHT_RELA = 4, PT_LOAD = 1, PT_DYNAMIC = 2;
constexpr int64_t DT_NULL = 0, DT_RELA = 7, DT_RELASZ = 8, DT_RELR = 36, DT_RELRSZ = 35;
constexpr int64_t DT_ANDROID_RELA = 0x60000011, DT_ANDROID_RELASZ = 0x60000012;

void sleb(std::vector<uint8_t>& out, int64_t value) {
  bool more = true;
  while (more) {
    uint8_t byte = value & 0x7f;
    value >>= 7;
    more = !((value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0));
    out.push_back(static_cast<uint8_t>(byte | (more ? 0x80 : 0)));
  }
}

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

TEST(HostileRelocationFiles, SixtyFiveThousandSectionsOverOneRunOfRecords) {
  ElfImage img(true, false, ET_REL, EM_AARCH64);
  constexpr uint64_t RECORDS = 0x10000 / 24;
  for (uint64_t i = 0; i < RECORDS; ++i) {
    img.put_word(0x1000 + 24 * i, 8 * i, 8).put_word(0x1008 + 24 * i, 257, 8).put_word(0x1010 + 24 * i, i, 8);
  }
  img.e_shoff = 0x1000 + 24 * RECORDS;
  img.sections.assign(65535, ImageSection{0, SHT_RELA, 0, 0, 0x1000, 24 * RECORDS});
  img.sections[0] = ImageSection{0, 0};
  expect_bounded_parse(img.write("relocation_sections"), "Too many relocation bytes", [&](const Binary& binary) {
    const uint64_t n = binary.relocations().size();
    return n >= RECORDS && n <= RECORDS + 0x1000 / 24;
  });
}

TEST(HostileRelocationFiles, ARelrTableOfFullBitmaps) {
  // 100,000 bitmap words would make 6,300,000 relocations; a huge PT_LOAD memory changes
  // nothing, as RELR addends lie in the file.
  constexpr uint64_t WORDS = 100'000;
  ElfImage img = library_with({{DT_RELR, 0x2000}, {DT_RELRSZ, 8 * WORDS}}, 0x2000 + 8 * WORDS, uint64_t{1} << 40);
  img.put(0x2000, std::vector<uint8_t>(8 * WORDS, 0xff));
  expect_bounded_parse(img.write("relr"), "The RELR table at 0x2000 makes more than", [](const Binary& binary) {
    return binary.relocations().size() > WORDS && binary.relocations().size() < 2 * WORDS;
  });
}

TEST(HostileRelocationFiles, APackedGroupThatReadsNoBytes) {
  std::vector<uint8_t> table = {'A', 'P', 'S', '2'};
  for (int64_t n : {int64_t{1} << 62, int64_t{0}, int64_t{1} << 62, int64_t{0x1 | 0x2}, int64_t{8}, int64_t{1027}}) {
    sleb(table, n);
  }
  ElfImage img = library_with({{DT_ANDROID_RELA, 0x2000}, {DT_ANDROID_RELASZ, table.size()}}, 0x3000);
  img.put(0x2000, table);
  expect_bounded_parse(img.write("packed"), "The Android packed relocation table at 0x2000 makes more than",
                       [](const Binary& binary) { return binary.relocations().size() == 65'536; });
}

TEST(HostileRelocationFiles, PackedNumbersAtTheEdgesOfInt64) {
  // Sums far past the signed range wrap as unsigned numbers; UBSan ends the child on any
  // signed overflow. A negative group size reads as a huge one and ends the table.
  std::vector<uint8_t> table = {'A', 'P', 'S', '2'};
  for (int64_t n : {int64_t{5}, INT64_MAX, int64_t{4}, int64_t{0x8}, INT64_MAX, int64_t{1027}, INT64_MAX,
                    INT64_MAX, int64_t{1027}, INT64_MAX, INT64_MIN, int64_t{1027}, INT64_MIN, INT64_MIN,
                    int64_t{1027}, INT64_MIN, int64_t{-1}}) {
    sleb(table, n);
  }
  ElfImage img = library_with({{DT_ANDROID_RELA, 0x2000}, {DT_ANDROID_RELASZ, table.size()}}, 0x3000);
  img.put(0x2000, table);
  expect_bounded_parse(img.write("packed_edges"), "",
                       [](const Binary& binary) { return binary.relocations().size() == 4; });
}

TEST(HostileRelocationFiles, ARelaSizeOfHalfTheAddressSpace) {
  ElfImage img = library_with({{DT_RELA, 0x2000}, {DT_RELASZ, uint64_t{1} << 63}}, 0x2000 + 24 * 1000);
  for (uint64_t i = 0; i < 1000; ++i) {
    img.put_word(0x2000 + 24 * i, 0x10000 + 8 * i, 8).put_word(0x2008 + 24 * i, 1027, 8);
  }
  expect_bounded_parse(img.write("relasz"), "", [](const Binary& binary) {
    return binary.relocations().size() == 1000 && binary.relocations().capacity() <= 1000;
  });
}

}  // namespace
}  // namespace morv::test
