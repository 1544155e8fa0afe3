/*
 * Checks the encoding of notes held in memory into one run of bytes: header words, padding of name
 * and description, byte order and the place of each record. Each test builds its notes, passes
 * pointers to them through encode() and reads the result back at offsets worked out by hand. The
 * offsets map is keyed by the notes' addresses, so a lookup must use the very object that was
 * encoded. A record is a 12-byte header of three words (name size, description size, type), then
 * the name and the description, each padded to the alignment.
 */
#include "elf/builder/note_writer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/encoded_bytes.hpp"
#include "elf/note.hpp"
#include "elf/note_type.hpp"

namespace morv {
namespace {

using test::word_at;

// The flag is the byte order the description is already in. It is separate from the order asked of
// encode(), and a difference between the two is what makes the description's words swap.
Note make_note(std::string name, uint32_t type, std::vector<uint8_t> description, bool big_endian = false) {
  return Note(std::move(name), NoteType::UNKNOWN, type, std::move(description), "", big_endian);
}

std::vector<uint8_t> encode(const std::vector<const Note*>& notes, bool be, uint64_t alignment,
                            std::unordered_map<const Note*, uint64_t>& offsets) {
  return encode_notes(notes, be, alignment, offsets);
}

TEST(NoteWriter, RecordSizesAndOffsetsFollowTheNamesAndDescriptions) {
  const Note gnu = make_note("GNU", 3, std::vector<uint8_t>(20, 0xab));
  const Note android = make_note("Android", 1, {1, 2, 3, 4, 5, 6});
  std::unordered_map<const Note*, uint64_t> offsets;
  const std::vector<uint8_t> bytes = encode({&gnu, &android}, false, 4, offsets);
  // First record: 12 + 4 ("GNU" and its NUL) + 20 = 36. Second: 12 + 8 ("Android" and its NUL) + 6
  // padded to 8 = 28.
  ASSERT_EQ(bytes.size(), 36u + 28);
  EXPECT_EQ(note_record_size(gnu, 4), 36u);
  EXPECT_EQ(note_record_size(android, 4), 28u);
  EXPECT_EQ(offsets.at(&gnu), 0u);
  EXPECT_EQ(offsets.at(&android), 36u);
  EXPECT_EQ(word_at<uint32_t>(bytes, 0, false), 4u);
  EXPECT_EQ(word_at<uint32_t>(bytes, 4, false), 20u);
  EXPECT_EQ(word_at<uint32_t>(bytes, 8, false), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 12), 4), std::string("GNU\0", 4));
  EXPECT_EQ(word_at<uint32_t>(bytes, 36 + 4, false), 6u);
  // The second description starts 20 bytes into its record, behind the header and the 8-byte name;
  // its six bytes are followed by two zeros of padding.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 36 + 20, bytes.end()),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
}

TEST(NoteWriter, ANameReadWithItsNulAndAnOddDescriptionKeepTheirSizes) {
  // As the parser keeps an untyped note: all n_namesz bytes, the NUL included.
  const Note read = make_note(std::string("Go\0\0", 4), 4, std::vector<uint8_t>(9, 7));
  std::unordered_map<const Note*, uint64_t> offsets;
  const std::vector<uint8_t> bytes = encode({&read}, false, 4, offsets);
  // The name already ends in a NUL, so no further one is counted: the size stays 4, not 5.
  EXPECT_EQ(word_at<uint32_t>(bytes, 0, false), 4u);
  EXPECT_EQ(word_at<uint32_t>(bytes, 4, false), 9u);
  // The description's 9 bytes take up 12, though the header still says 9. The next two checks look
  // at either side of that border: the last description byte, then the first padding byte.
  ASSERT_EQ(bytes.size(), 12u + 4 + 12);
  EXPECT_EQ(bytes[16 + 8], 7);
  EXPECT_EQ(bytes[16 + 9], 0);
}

TEST(NoteWriter, ByteOrderOfHeaderAndDescription) {
  const std::vector<uint8_t> description = {1, 2, 3, 4, 5, 6};
  const Note little = make_note("X", 9, description, false);
  const Note big = make_note("X", 9, description, true);
  std::unordered_map<const Note*, uint64_t> offsets;
  // Same order as the note: copied as it is.
  std::vector<uint8_t> bytes = encode({&big}, true, 4, offsets);
  // "X" counts as 2 with its NUL and is padded to 4, which puts the description at 16.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 2}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
  // Another order: whole words swapped, the trailing bytes where they were.
  bytes = encode({&little}, true, 4, offsets);
  EXPECT_EQ(word_at<uint32_t>(bytes, 4, true), 6u);
  // Only the first four bytes form a whole word and are reversed; 5 and 6 keep their order.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), (std::vector<uint8_t>{4, 3, 2, 1, 5, 6, 0, 0}));
}

TEST(NoteWriter, EightByteAlignmentPadsNameAndDescription) {
  const Note property = make_note("GNU", 5, std::vector<uint8_t>(12, 1));
  const Note next = make_note("GNU", 3, std::vector<uint8_t>(4, 2));
  std::unordered_map<const Note*, uint64_t> offsets;
  const std::vector<uint8_t> bytes = encode({&property, &next}, false, 8, offsets);
  // The name ends at 12 + 4 = 16, already a multiple of 8. The 12-byte description ends at 28 and
  // is padded to 32, where the next record starts; that one takes 16 + 4 = 20, padded to 24.
  EXPECT_EQ(note_record_size(property, 8), 32u);
  EXPECT_EQ(offsets.at(&next), 32u);
  EXPECT_EQ(bytes.size(), 32u + 24);
  EXPECT_EQ(bytes[16 + 12], 0);
}

}  // namespace
}  // namespace morv
