/*
 * Builds small ELF images in memory and checks which notes and which overlay the readers find in
 * them. Note records are encoded in the byte order under test, written at fixed file offsets and
 * read back either through the sections and segments or as bare areas. The note tests run once per
 * byte order, with a stream that swaps when that order is not the host's. Some expectations rest
 * on a single reader being kept across several areas, because it remembers the records it has
 * already seen.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/data_handler_stream.hpp"
#include "elf/note.hpp"
#include "elf/parser/parse_notes.hpp"
#include "elf/section.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;

// Note records in one byte order.
class NoteBytes {
 public:
  explicit NoteBytes(bool big) : big_(big) {}

  NoteBytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      // The multiplication binds tighter than the shift, so byte i is taken from bit 8 * i, or
      // from 8 * (3 - i) in big-endian order. 0x4242 becomes 42 42 00 00 or 00 00 42 42.
      bytes.push_back(static_cast<uint8_t>(v >> 8 * (big_ ? 3 - i : i)));
    }
    return *this;
  }
  NoteBytes& note(const std::string& name, uint32_t type, const std::vector<uint8_t>& desc) {
    // The name size counts the NUL but neither size counts padding. "GNU" with 8 bytes of
    // description takes 12 + 4 + 8 = 24 bytes; "CORE" has size 5 and is padded to 8.
    u32(static_cast<uint32_t>(name.size() + 1)).u32(static_cast<uint32_t>(desc.size())).u32(type);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    pad();
    bytes.insert(bytes.end(), desc.begin(), desc.end());
    pad();
    return *this;
  }
  // A header with n_namesz 0: read, but no note comes back.
  NoteBytes& empty_name() { return u32(0).u32(0).u32(1); }

  std::vector<uint8_t> bytes;

 private:
  void pad() {
    // Alignment is counted from the start of the buffer, which matches the file because the tests
    // write these buffers at offsets that are multiples of four.
    while (bytes.size() % 4 != 0) {
      bytes.push_back(0);
    }
  }
  bool big_;
};

constexpr uint32_t NT_GNU_BUILD_ID = 3;
const std::vector<uint8_t> BUILD_ID = {1, 2, 3, 4, 5, 6, 7, 8};

class NoteAreas : public ::testing::TestWithParam<bool> {
 protected:
  NoteAreas() : big(GetParam()), factory(ElfClass::ELF64, big) {}

  DataHandlerStream& stream() {
    // Replaces the stream of an earlier call, so a reference returned before is dangling
    // afterwards; the tests call this once each.
    stream_ = std::make_unique<DataHandlerStream>(*factory.binary().data_handler());
    stream_->set_swap(big != HOST_IS_BIG_ENDIAN);
    return *stream_;
  }
  const Binary::notes_t& notes() { return factory.binary().notes(); }

  // Declared before the factory because members are initialised in this order and the factory is
  // built from it.
  bool big;
  BinaryFactory factory;
  std::unique_ptr<DataHandlerStream> stream_;
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, NoteAreas, ::testing::Bool());

TEST_P(NoteAreas, ANoteInASegmentAndItsSectionIsHeldOnceWithTheSectionsName) {
  NoteBytes area(big);
  area.note("GNU", NT_GNU_BUILD_ID, BUILD_ID).note("GNU", 1, {0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
  factory.write_bytes(0x200, area.bytes);
  factory.add_section({.name = ""});
  // The first record is 24 bytes long, so this section ends at 0x218, exactly where the next one
  // starts. The segment below spans both, which offers each note to the reader twice.
  factory.add_section({.name = ".note.gnu.build-id", .type = SectionType::NOTE, .offset = 0x200, .size = 24});
  factory.add_section({.name = ".note.ABI-tag", .type = SectionType::NOTE, .offset = 0x218,
                       .size = area.bytes.size() - 24});
  factory.add_segment({.type = SegmentType::NOTE, .offset = 0x200, .file_size = area.bytes.size()});
  EXPECT_TRUE(parse_notes(stream(), factory.binary()).ok());
  ASSERT_EQ(notes().size(), 2u);
  EXPECT_EQ(notes()[0]->section_name(), ".note.gnu.build-id");
  EXPECT_EQ(notes()[0]->description(), BUILD_ID);
  EXPECT_EQ(notes()[1]->section_name(), ".note.ABI-tag");
  EXPECT_EQ(notes()[1]->type(), NoteType::GNU_ABI_TAG);
}

TEST_P(NoteAreas, DistinctRecordsOfEqualContentAreAllKept) {
  // Per-thread notes of a core file look alike; a rewrite must keep every one of them.
  NoteBytes area(big);
  area.note("CORE", 0x4242, {9, 9, 9, 9}).note("CORE", 0x4242, {9, 9, 9, 9});
  factory.write_bytes(0x300, area.bytes);
  factory.write_bytes(0x400, area.bytes);
  NoteReader reader(stream(), factory.binary());
  EXPECT_TRUE(reader.parse_area(0x300, area.bytes.size()).ok());
  EXPECT_TRUE(reader.parse_area(0x400, area.bytes.size()).ok());
  // Records are told apart by their place in the file, not by their content: two from 0x300, two
  // equal ones from 0x400, and none from this repeat make four.
  EXPECT_TRUE(reader.parse_area(0x300, area.bytes.size()).ok()) << "the same records a second time";
  EXPECT_EQ(notes().size(), 4u);
}

TEST_P(NoteAreas, AreaBoundsAndStatuses) {
  NoteBytes area(big);
  area.note("GNU", NT_GNU_BUILD_ID, BUILD_ID);
  factory.write_bytes(0x100, area.bytes);
  NoteReader reader(stream(), factory.binary());
  EXPECT_TRUE(reader.parse_area(0x100, 0).ok());
  EXPECT_TRUE(notes().empty());
  // The only record is 24 bytes long, so 0x118 is the first offset behind it.
  EXPECT_EQ(reader.parse_area(0x118, 4).error(), ErrorCode::READ_FAILED) << "at the end of the file";
  EXPECT_EQ(reader.parse_area(UINT64_MAX, UINT64_MAX).error(), ErrorCode::READ_FAILED);
  // An area that claims more than the file holds ends with the file.
  EXPECT_TRUE(reader.parse_area(0x100, UINT64_MAX).ok());
  EXPECT_EQ(notes().size(), 1u);
}

TEST_P(NoteAreas, ANoteThatCannotBeStartedEndsTheArea) {
  // 0x102 is two bytes behind the start of the area, less than the first four-byte word of a note
  // header.
  factory.reserve(0x102);
  NoteReader reader(stream(), factory.binary());
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.parse_area(0x100, 16).error(), ErrorCode::MALFORMED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Note not parsed!\n");
}

TEST_P(NoteAreas, TheSeventhFailureEndsTheAreaAndTheNextAreaStartsAfresh) {
  NoteBytes bad(big);
  // Eight headers fail, one more than an area tolerates, so in a full pass neither the eighth
  // header nor the valid note behind it is reached.
  for (int i = 0; i < 8; ++i) {
    bad.empty_name();
  }
  bad.note("GNU", NT_GNU_BUILD_ID, BUILD_ID);
  factory.write_bytes(0x100, bad.bytes);
  factory.write_bytes(0x400, bad.bytes);
  NoteReader reader(stream(), factory.binary());
  std::string seven;
  for (int i = 0; i < 7; ++i) {
    seven += "Note not parsed!\n";
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.parse_area(0x100, bad.bytes.size()).error(), ErrorCode::MALFORMED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), seven + "Too many errors while trying to parse notes\n");
  testing::internal::CaptureStderr();
  // Skips six of the 12-byte headers in the second copy, which leaves two failures before the
  // valid note. A failure count carried over from the first area would end this one before that
  // note.
  EXPECT_TRUE(reader.parse_area(0x400 + 6 * 12, bad.bytes.size() - 6 * 12).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Note not parsed!\nNote not parsed!\n");
  EXPECT_EQ(notes().size(), 1u);
  // The same failing records once more: the area ends as before, without a word.
  testing::internal::CaptureStderr();
  EXPECT_EQ(reader.parse_area(0x100, bad.bytes.size()).error(), ErrorCode::MALFORMED);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_P(NoteAreas, EachNoteIsNamedByTheFirstSectionHoldingIt) {
  // Overlapping sections in a random order; the notes' names must be those the Binary's own
  // lookup gives for their offsets.
  NoteBytes area(big);
  std::vector<uint64_t> starts;
  for (int i = 0; i < 64; ++i) {
    // The offset is taken before the note is appended, so it is that of the note's header.
    starts.push_back(0x1000 + area.bytes.size());
    area.note("GNU", 0x100 + i, std::vector<uint8_t>(static_cast<size_t>(i % 5) * 4, 0xab));
  }
  factory.write_bytes(0x1000, area.bytes);
  std::mt19937 random(7);
  factory.add_section({.name = ""});
  // Covers the whole area and comes before the random sections, so a reader that treats NOBITS
  // sections differently from the lookup gives wrong names here.
  factory.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 0x1000, .size = 0x2000});
  for (int i = 0; i < 40; ++i) {
    const uint64_t start = 0x1000 + random() % area.bytes.size();
    // About a third of the sections are empty, to see that both sides agree on sections that hold
    // no byte. The fixed seed makes the layout the same on every run.
    const uint64_t size = random() % 3 == 0 ? 0 : random() % 400;
    factory.add_section({.name = "s" + std::to_string(i), .type = SectionType::PROGBITS, .offset = start,
                         .size = size});
  }
  factory.add_segment({.type = SegmentType::NOTE, .offset = 0x1000, .file_size = area.bytes.size()});
  parse_notes(stream(), factory.binary());
  ASSERT_EQ(notes().size(), starts.size());
  for (size_t i = 0; i < starts.size(); ++i) {
    const Section* holder = factory.binary().section_from_offset(starts[i]);
    EXPECT_EQ(notes()[i]->section_name(), holder != nullptr ? holder->name() : "") << "note " << i;
  }
}

class Overlay : public ::testing::Test {
 protected:
  Overlay() : factory(ElfClass::ELF64, false) {
    // The content ends at 0x40 + 0x100 = 0x140, which is where an overlay has to begin.
    factory.add_section({.name = ".data", .type = SectionType::PROGBITS, .offset = 0x40, .size = 0x100});
  }
  Status run() {
    DataHandlerStream stream(*factory.binary().data_handler());
    return parse_overlay(stream, factory.binary());
  }
  BinaryFactory factory;
};

TEST_F(Overlay, KeepsExactlyTheBytesBehindTheContent) {
  std::vector<uint8_t> tail(100);
  for (size_t i = 0; i < tail.size(); ++i) {
    tail[i] = static_cast<uint8_t>(i * 7 + 1);
  }
  factory.write_bytes(0x140, tail);
  // The overlay line is logged at info level, below the warning level that is put back afterwards
  // so that other tests do not capture it.
  set_log_level(LogLevel::LOG_INFO);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(run().ok());
  const std::string log = testing::internal::GetCapturedStderr();
  set_log_level(LogLevel::LOG_WARN);
  EXPECT_EQ(log, "Overlay detected at 0x140 (100 bytes)\n");
  EXPECT_EQ(factory.binary().overlay(), tail);
}

TEST_F(Overlay, NothingWhenTheContentReachesOrPassesTheEnd) {
  testing::internal::CaptureStderr();
  set_log_level(LogLevel::LOG_INFO);
  EXPECT_TRUE(run().ok());
  factory.add_section({.name = ".far", .type = SectionType::PROGBITS, .offset = 0x10000, .size = 0x10});
  // The file now ends at 0x200, far before .far. The 0xc0 bytes behind .data are still no overlay,
  // since the end of the content is the furthest end of a section, not the last one inside the
  // file.
  factory.bytes().resize(0x200);
  EXPECT_TRUE(run().ok());
  set_log_level(LogLevel::LOG_WARN);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(factory.binary().overlay().empty());
}

}  // namespace
}  // namespace morv
