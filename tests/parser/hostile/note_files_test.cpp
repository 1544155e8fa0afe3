// Hand-made hostile files for the notes phase, parsed whole: each within 2 s and 512 MB.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "elf/binary.hpp"
#include "elf/note.hpp"
#include "parser/elf_image.hpp"
#include "parser/hostile/bounded_parse.hpp"

namespace morv::test {
namespace {

constexpr uint32_t SHT_NOTE = 7, PT_NOTE = 4;

// `count` notes of 16 bytes (owner "", no description, n_type 0x1000 + i) at the offset.
void put_notes(ElfImage& img, uint64_t offset, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    img.put_word(offset + 16 * i, 1, 4).put_word(offset + 16 * i + 4, 0, 4).put_word(offset + 16 * i + 8, 0x1000 + i, 4);
    img.put_word(offset + 16 * i + 12, 0, 4);
  }
}

TEST(HostileNoteFiles, SixtyFiveThousandNoteSectionsOverTheSameNotes) {
  constexpr uint64_t NOTES = 16'384;
  ElfImage img(true, false);
  put_notes(img, 0x1000, NOTES);
  img.e_phoff = 64;
  img.segments.push_back({PT_NOTE, 4, 0x1000, 0, 0, 16 * NOTES, 16 * NOTES, 4});
  img.e_shoff = 0x1000 + 16 * NOTES;
  img.sections.assign(65535, ImageSection{0, SHT_NOTE, 0, 0, 0x1000, 16 * NOTES});
  img.sections[0] = ImageSection{0, 0};
  expect_bounded_parse(img.write("notes"), "Too many note bytes", [](const Binary& binary) {
    return binary.notes().size() == NOTES && binary.notes().back()->raw_type() == 0x1000 + NOTES - 1;
  });
}

TEST(HostileNoteFiles, SixtyFiveThousandNoteSegmentsThatFailAtOnce) {
  // Every area starts with a header that reads and gives no note (n_namesz 0) and then runs
  // on into more of them; each distinct record is reported once.
  constexpr uint64_t AREA = 64 + 65535 * 56;
  ElfImage img(true, false);
  img.resize(AREA + 12 * 1024);
  for (uint64_t i = 0; i < 1024; ++i) {
    img.put_word(AREA + 12 * i + 8, 1, 4);
  }
  img.e_phoff = 64;
  img.segments.assign(65535, ImageSegment{PT_NOTE, 4, AREA, 0, 0, 12 * 1024, 12 * 1024, 4});
  expect_bounded_parse(img.write("failing_notes"), "Too many errors while trying to parse notes",
                       [](const Binary& binary) { return binary.notes().empty(); });
}

}  // namespace
}  // namespace morv::test
