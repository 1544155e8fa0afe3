// Notes written back into their PT_NOTE segment, and a segment whose notes the model does not
// hold in full left as it is.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/note.hpp"
#include "elf/segment.hpp"
#include "support/binary_factory.hpp"
#include "support/captured_log.hpp"

namespace morv::test {
namespace {

// namesz 4, descsz 4, type 1, "GNU\0", then the word; little-endian.
std::vector<uint8_t> record(uint8_t value) { return {4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 'G', 'N', 'U', 0, value, 0, 0, 0}; }

// Builds an input whose PT_NOTE at 0x400 lies inside a PT_LOAD mapped at address 0, so offsets and
// addresses are equal. The area's bytes and the model's notes are supplied separately, which lets
// a caller make them disagree. After the write it returns what the output holds at 0x400, as many
// bytes as the area had.
std::vector<uint8_t> rewritten_notes(BinaryFactory& factory, const std::vector<uint8_t>& area, size_t notes,
                                     std::string& log) {
  factory.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1000, .address = 0});
  factory.write_bytes(0x400, area);
  factory.add_segment({.type = SegmentType::NOTE, .offset = 0x400, .file_size = area.size(), .address = 0x400,
                       .alignment = 4});
  for (size_t i = 0; i < notes; ++i) {
    // The explicit length keeps the NUL in the name, matching namesz 4 in record(). Note i carries
    // the word i + 1, so the first one encodes to the bytes of record(1).
    factory.add_note(std::make_unique<Note>(std::string("GNU\0", 4), NoteType::UNKNOWN, 1,
                                            std::vector<uint8_t>{uint8_t(i + 1), 0, 0, 0}, ""));
  }
  const std::string path = testing::TempDir() + "morv_note_segment_" + std::to_string(getpid());
  BuilderConfig config;
  config.rebuild_notes = true;
  Status written;
  log = captured_log([&] { written = factory.binary().write(path, config); });
  // A failed write is reported without leaving the function, so the file is still removed below
  // and the caller still gets a vector of the area's size.
  EXPECT_TRUE(written.ok()) << log;
  std::vector<uint8_t> bytes(area.size());
  std::ifstream(path, std::ios::binary).seekg(0x400).read(reinterpret_cast<char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
  std::filesystem::remove(path);
  return bytes;
}

TEST(NoteSegment, NotesHeldInFullAreEncodedAgainFromTheModel) {
  BinaryFactory factory(ElfClass::ELF64, false);
  // The file says 5 and 6 while the model will say 1 and 2, so the output shows which of the two
  // it was encoded from.
  std::vector<uint8_t> area = record(5);
  const std::vector<uint8_t> second = record(6);
  area.insert(area.end(), second.begin(), second.end());
  // The model's descriptions (1 and 2) replace the file's: the records are written again.
  std::vector<uint8_t> expected = record(1);
  const std::vector<uint8_t> expected_second = record(2);
  expected.insert(expected.end(), expected_second.begin(), expected_second.end());
  std::string log;
  EXPECT_EQ(rewritten_notes(factory, area, 2, log), expected);
  EXPECT_EQ(log.find("not all read"), std::string::npos) << log;
}

TEST(NoteSegment, ASegmentWithANoteTheModelLacksKeepsItsBytes) {
  BinaryFactory factory(ElfClass::ELF64, false);
  // The one note in the model equals this first record; only the second, with 7, has no
  // counterpart there. Encoding from the model alone would lose those 20 bytes, so the whole
  // 40-byte area has to come back unchanged.
  std::vector<uint8_t> area = record(1);
  std::vector<uint8_t> lost = record(7);
  area.insert(area.end(), lost.begin(), lost.end());
  std::string log;
  EXPECT_EQ(rewritten_notes(factory, area, 1, log), area);
  EXPECT_NE(log.find("were not all read; it is left as it is"), std::string::npos) << log;
}

}  // namespace
}  // namespace morv::test
