// The note-byte budget: a segment and the sections over the same notes spend little of it. The
// hostile files that exhaust it are parsed whole in hostile_files_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/data_handler_stream.hpp"
#include "elf/note.hpp"
#include "elf/parser/parse_notes.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;

// Minimal notes of 16 bytes each: n_namesz 1 (an empty owner), no description.
std::vector<uint8_t> small_notes(size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    for (uint32_t word : {uint32_t{1}, uint32_t{0}, static_cast<uint32_t>(0x1000 + i), uint32_t{0}}) {
      const auto* p = reinterpret_cast<const uint8_t*>(&word);
      bytes.insert(bytes.end(), p, p + 4);
    }
  }
  return bytes;
}

TEST(HostileNotes, ASegmentAndItsSectionsStayWellInsideTheBudget) {
  BinaryFactory factory(ElfClass::ELF64, HOST_IS_BIG_ENDIAN);
  const std::vector<uint8_t> notes = small_notes(4096);
  factory.write_bytes(0x40, notes);
  factory.add_section({.name = ""});
  factory.add_section({.name = ".note.a", .type = SectionType::NOTE, .offset = 0x40, .size = notes.size() / 2});
  factory.add_section({.name = ".note.b", .type = SectionType::NOTE, .offset = 0x40 + notes.size() / 2,
                       .size = notes.size() / 2});
  factory.add_segment({.type = SegmentType::NOTE, .offset = 0x40, .file_size = notes.size()});
  DataHandlerStream stream(*factory.binary().data_handler());
  NoteReader reader(stream, factory.binary());
  testing::internal::CaptureStderr();
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(reader.parse_area(0x40, notes.size()).ok());
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(factory.binary().notes().size(), 4096u);
  EXPECT_GT(reader.budget(), notes.size()) << "a segment and its sections spend half the budget at most";
}

}  // namespace
}  // namespace morv
