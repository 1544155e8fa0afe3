/*
 * Pins down how byte streams over an owned vector, a borrowed span and an open file read values,
 * ranges, numbers and texts. The tests build a stream from a few known bytes, set its position or
 * swap flag, read, and then compare result, error code and position. Peeks must leave the position
 * where it was, while reads move it on past what they took. Table cases run one decoder over many
 * inputs, and several of them are run on a memory stream and on a file stream, which must agree.
 * Expected values assume a little-endian host with the swap flag off.
 */
#include "core/binary_stream.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/elf_records.hpp"

namespace morv {
namespace {

using Bytes = std::vector<uint8_t>;
// Serves twice: as a size or offset whose sum with another wraps past 64 bits, and as a text
// length limit that never bites.
constexpr uint64_t kMax = UINT64_MAX;

// A file in the temporary directory, removed with the object.
class TempFile {
 public:
  // The process id keeps test processes running side by side apart, and the counter keeps objects
  // within one process apart, so two files alive at once never share a path.
  explicit TempFile(const Bytes& content) {
    path_ = (std::filesystem::temp_directory_path() /
             ("morv_stream_" + std::to_string(getpid()) + "_" + std::to_string(counter_++)))
                .string();
    write(content);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  // Truncates and rewrites the same file instead of replacing it, so a stream that already has it
  // open sees the new content. ShortReadFails depends on this.
  void write(const Bytes& content) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  const std::string& path() const { return path_; }

 private:
  // Shared by all objects and not atomic, so files are to be created from one thread.
  static inline int counter_ = 0;
  std::string path_;
};

// Byte i holds i + 1, so a value read back tells which offset it came from: 5 can only come from
// offset 4. Values wrap to 0 at i = 255, beyond the sizes used here.
Bytes iota_bytes(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i + 1);
  return b;
}

TEST(BinaryStream, PeekDataChecksRangeWithoutWrapping) {
  struct Case {
    uint64_t offset;
    uint64_t size;
    bool ok;
  };
  // The stream holds 16 bytes. An empty range passes even at 17 or 1000, since nothing is read,
  // while 15 + 2 = 17 fails by one byte. For {1, kMax} the sum wraps to 0, so a check that
  // compares the plain sum with the size would let it through.
  const Case cases[] = {
      {0, 16, true},          {15, 1, true},      {16, 0, true},
      {1000, 0, true},        {16, 1, false},     {15, 2, false},
      {17, 0, true},          {10, kMax - 4, false},  // the sum wraps to 5
      {1, kMax, false},       {uint64_t{1} << 63, 1, false},
  };
  VectorStream stream(iota_bytes(16));
  stream.set_position(3);
  for (const Case& c : cases) {
    // A marker that none of the 16 stream bytes equals, so an untouched vector can be told from
    // one that was filled.
    Bytes out = {0xee};
    Status status = stream.peek_data(out, c.offset, c.size);
    EXPECT_EQ(status.ok(), c.ok) << c.offset << "+" << c.size;
    if (!c.ok) {
      EXPECT_EQ(status.error(), ErrorCode::READ_FAILED);
    } else if (c.size == 0) {
      EXPECT_EQ(out, Bytes{0xee}) << "a size of 0 leaves the vector alone";
    } else {
      EXPECT_EQ(out, Bytes(stream.content().begin() + c.offset,
                           stream.content().begin() + c.offset + c.size));
    }
    EXPECT_EQ(stream.position(), 3u);
  }
}

TEST(BinaryStream, PointerAtRangesOnMemoryStreams) {
  const Bytes bytes = iota_bytes(16);
  VectorStream vector_stream(bytes);
  SpanStream span_stream(bytes.data(), bytes.size());
  // Both streams go through the base class. The end pointer is compared with the stream's own
  // start, because the vector stream holds a copy of the bytes at another address.
  for (BinaryStream* stream : {static_cast<BinaryStream*>(&vector_stream),
                               static_cast<BinaryStream*>(&span_stream)}) {
    Result<const uint8_t*> end = stream->pointer_at(16, 0);
    ASSERT_TRUE(end);
    EXPECT_EQ(*end, stream->start_ptr() + 16);
    EXPECT_EQ(*end, stream->end_ptr());
    Result<const uint8_t*> inner = stream->pointer_at(4, 2);
    ASSERT_TRUE(inner);
    EXPECT_EQ(**inner, 5);
    // Stricter than peek_data: an empty range at 17 fails here, because a pointer beyond one past
    // the end must not be formed. Offset 16 with size 0 is still fine, as checked above. {kMax, 2}
    // wraps to 1.
    for (auto [offset, size] : {std::pair<uint64_t, uint64_t>{16, 1}, {10, kMax - 4}, {kMax, 2}, {17, 0}}) {
      Result<const uint8_t*> p = stream->pointer_at(offset, size);
      ASSERT_FALSE(p) << offset << "+" << size;
      EXPECT_EQ(p.error(), ErrorCode::READ_FAILED);
    }
  }
}

// Four bytes from position 4 would end at 8 in a stream of 7. The failed read must not move the
// position, so that the three bytes left can still be read afterwards.
TEST(BinaryStream, ReadPastEndFailsAndKeepsPosition) {
  VectorStream stream(iota_bytes(7));
  stream.set_position(4);
  Result<uint32_t> word = stream.read_value<uint32_t>();
  ASSERT_FALSE(word);
  EXPECT_EQ(word.error(), ErrorCode::READ_FAILED);
  EXPECT_EQ(stream.position(), 4u);

  Bytes out;
  EXPECT_FALSE(stream.read_data(out, 4));
  EXPECT_EQ(stream.position(), 4u);
  ASSERT_TRUE(stream.read_data(out, 3));
  EXPECT_EQ(out, (Bytes{5, 6, 7}));
  EXPECT_EQ(stream.position(), 7u);
  EXPECT_FALSE(stream.read_value<uint8_t>());
  EXPECT_EQ(stream.position(), 7u);
}

TEST(BinaryStream, TypedReadsSwapWhenFlagIsSet) {
  VectorStream stream(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(stream.read_value<uint16_t>());
  EXPECT_EQ(stream.position(), 2u);
  EXPECT_EQ(*stream.peek_value<uint32_t>(0), 0x04030201u);
  // Bytes 7 and 8 at offset 6 give 0x0807 with the low byte first.
  EXPECT_EQ(*stream.peek_value<int16_t>(6), 0x0807);
  EXPECT_EQ(stream.position(), 2u);

  stream.set_swap(true);
  EXPECT_EQ(*stream.peek_value<uint32_t>(0), 0x01020304u);
  EXPECT_EQ(*stream.peek_value<uint64_t>(0), 0x0102030405060708u);
  EXPECT_EQ(*stream.peek_value<uint8_t>(3), 4u);
  // Fields are swapped one by one, not the record as a whole: reversing all eight bytes at once
  // would exchange the two fields and put 0x05060708 in d_tag. The 64-bit record takes 16 bytes
  // and cannot fit in these 8.
  Result<details::Elf32_Dyn> dyn = stream.peek_value<details::Elf32_Dyn>(0);
  ASSERT_TRUE(dyn);
  EXPECT_EQ(dyn->d_tag, 0x01020304);
  EXPECT_EQ(dyn->d_val, 0x05060708u);
  EXPECT_FALSE(stream.peek_value<details::Elf64_Dyn>(0));
  EXPECT_EQ(stream.position(), 2u);
}

// The bulk reader gives what peek_value gives, value by value, on streams with and without
// memory of their own, and stops before the first value that does not fit.
TEST(BinaryStream, VisitValuesAgreesWithPeekValue) {
  const Bytes bytes = iota_bytes(23);
  TempFile file(bytes);
  Result<std::unique_ptr<FileStream>> opened = FileStream::open(file.path());
  ASSERT_TRUE(opened);
  VectorStream memory(bytes);
  for (BinaryStream* stream : {static_cast<BinaryStream*>(&memory), static_cast<BinaryStream*>(opened->get())}) {
    for (bool swap : {false, true}) {
      stream->set_swap(swap);
      struct Case {
        uint64_t offset;
        uint64_t count;
        uint64_t handed;
      };
      // 23 bytes from offset 3 hold five 4-byte words; the sixth runs past the end.
      for (const Case& c : {Case{3, 5, 5}, Case{3, 9, 5}, Case{0, 0, 0}, Case{30, 2, 0}, Case{1, kMax, 5}}) {
        std::vector<uint32_t> seen;
        // With offset 1 and count kMax, 22 bytes are left, which hold five words. Multiplying the
        // count by 4 would wrap, so the limit has to come from the bytes that remain. Offset 30
        // lies past the end and hands over nothing.
        const uint64_t handed = stream->visit_values<uint32_t>(c.offset, c.count, [&](uint32_t v) { seen.push_back(v); });
        EXPECT_EQ(handed, c.handed) << c.offset << " " << c.count;
        ASSERT_EQ(seen.size(), c.handed);
        for (uint64_t i = 0; i < handed; ++i) {
          EXPECT_EQ(seen[i], *stream->peek_value<uint32_t>(c.offset + 4 * i));
        }
      }
      // Bulk reading takes its offset as an argument, so the stream's position must survive it.
      stream->set_position(7);
      stream->visit_values<uint32_t>(0, 2, [](uint32_t) {});
      EXPECT_EQ(stream->position(), 7u);
    }
  }
}

TEST(BinaryStream, Sleb128Decoding) {
  struct Case {
    Bytes bytes;
    int64_t value;
    uint64_t consumed;
  };
  // Each byte gives seven bits, low group first, and bit 6 of the last byte is the sign. So 0x40
  // is 64 - 128 = -64, and +64 needs a second byte: 0xc0 0x00. For 0xbf 0x7f, 63 + 127 * 128 =
  // 16319, less 16384 for the sign, is -65. The tenth byte starts at shift 63, so just its lowest
  // bit lands in the value.
  const Case cases[] = {
      {{0x00}, 0, 1},
      {{0x3f}, 63, 1},
      {{0x7f}, -1, 1},
      {{0x40}, -64, 1},
      {{0x80, 0x01}, 128, 2},
      {{0xc0, 0x00}, 64, 2},
      {{0xbf, 0x7f}, -65, 2},
      {{0x7f, 0xaa}, -1, 1},  // stops at the first byte without bit 7
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}, INT64_MIN, 10},
      {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}, INT64_MAX, 10},
      // Over-long encodings: every byte is consumed, bits past 64 add nothing.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 0, 11},
      {{0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xff, 0xff, 0xff, 0x7f}, INT64_MIN + 1, 13},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.bytes;
    // A byte behind the encoding, so that reading too far shows in the position instead of ending
    // in a read error.
    bytes.push_back(0x55);
    VectorStream stream(bytes);
    Result<int64_t> value = stream.read_sleb128();
    ASSERT_TRUE(value) << testing::PrintToString(c.bytes);
    EXPECT_EQ(*value, c.value) << testing::PrintToString(c.bytes);
    EXPECT_EQ(stream.position(), c.consumed) << testing::PrintToString(c.bytes);
  }
}

// At seven bits a byte, 201 bytes would bring the shift to 1400. Shifting a 64-bit value by 64 or
// more is undefined in C++, so the decoder has to stop adding bits yet go on to the byte that ends
// the run.
TEST(BinaryStream, Sleb128LongRunsStayBounded) {
  Bytes bytes(200, 0xff);
  bytes.push_back(0x7f);
  VectorStream stream(bytes);
  Result<int64_t> value = stream.read_sleb128();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, -1);
  EXPECT_EQ(stream.position(), bytes.size());
}

// Unlike a failed read_value, a number cut off by the end leaves the position behind the bytes
// already taken: from 1, two continuation bytes lead to 3.
TEST(BinaryStream, Sleb128TruncatedKeepsConsumedBytes) {
  VectorStream stream(Bytes{0x01, 0x80, 0x80});
  stream.set_position(1);
  Result<int64_t> value = stream.read_sleb128();
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), ErrorCode::READ_FAILED);
  EXPECT_EQ(stream.position(), 3u);
}

struct CStringCase {
  Bytes bytes;
  uint64_t start;
  // Counts the terminating NUL: a limit of 4 gives "abc", a limit of 3 gives "ab", and limits of 1
  // and 0 both give an empty text.
  uint64_t max_length;
  std::string expected;
};

// Running out of bytes or starting past the end yields a shorter or empty text, not an error. The
// tests on memory and on file streams share this table, so a new case has to hold for both.
const CStringCase kCStringCases[] = {
    {{'a', 'b', 'c', 0}, 0, kMax, "abc"},
    {{'a', 'b', 'c', 0}, 0, 3, "ab"},
    {{'a', 'b', 'c', 0}, 0, 4, "abc"},
    {{'a', 'b', 'c', 0}, 0, 1, ""},
    {{'a', 'b', 'c', 0}, 0, 0, ""},
    {{'a', 'b', 'c'}, 0, kMax, "ab"},  // the stream's last byte is never part of a text
    {{'a', 'b', 'c'}, 2, kMax, ""},    // one byte left
    {{'a', 'b', 'c'}, 3, kMax, ""},
    {{'a', 'b', 'c'}, 9, kMax, ""},
    {{'a', 0, 'b', 'c', 0}, 2, kMax, "bc"},
    {{0, 'a', 0}, 0, kMax, ""},
};

TEST(BinaryStream, PeekCStringCases) {
  for (const CStringCase& c : kCStringCases) {
    VectorStream stream(c.bytes);
    stream.set_position(c.start);
    Result<std::string> text = stream.peek_cstring(c.max_length);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.expected) << c.start << " max " << c.max_length;
    EXPECT_EQ(stream.position(), c.start);
    // Moved away from the start offset to show that peek_cstring_at goes by its argument and not
    // by the position.
    stream.set_position(0);
    EXPECT_EQ(*stream.peek_cstring_at(c.start, c.max_length), c.expected);
    EXPECT_EQ(stream.position(), 0u);
  }
}

// A file stream has no memory to scan; it reads byte by byte and must agree.
TEST(BinaryStream, PeekCStringOnFileStreamAgrees) {
  for (const CStringCase& c : kCStringCases) {
    TempFile file(c.bytes);
    Result<std::unique_ptr<FileStream>> stream = FileStream::open(file.path());
    ASSERT_TRUE(stream);
    Result<std::string> text = (*stream)->peek_cstring_at(c.start, c.max_length);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, c.expected) << c.start << " max " << c.max_length;
  }
}

TEST(BinaryStream, ReadCStringAdvancesPastTheNul) {
  VectorStream stream(Bytes{'a', 'b', 'c', 0, 'd', 'e', 0, 'x'});
  EXPECT_EQ(*stream.read_cstring(), "abc");
  EXPECT_EQ(stream.position(), 4u);
  EXPECT_EQ(*stream.read_cstring(), "de");
  EXPECT_EQ(stream.position(), 7u);
  // Fewer than two bytes left: an empty text, and the position still moves by one.
  EXPECT_EQ(*stream.read_cstring(), "");
  EXPECT_EQ(stream.position(), 8u);
}

TEST(BinaryStream, U16Strings) {
  VectorStream stream(Bytes{'A', 0, 'B', 0, 0, 0, 'C', 0});
  EXPECT_EQ(*stream.peek_u16string(), u"AB");
  EXPECT_EQ(stream.position(), 0u);
  EXPECT_EQ(*stream.read_u16string(), u"AB");
  EXPECT_EQ(stream.position(), 6u);
  EXPECT_EQ(*stream.peek_u16string(), u"") << "fewer than three bytes left";

  // With swapping on, 0x30 0x42 becomes the unit 0x3042; the flag applies to text units just as to
  // numbers.
  VectorStream big_endian(Bytes{0, 'A', 0x30, 0x42, 0, 0});
  big_endian.set_swap(true);
  EXPECT_EQ(*big_endian.peek_u16string(), u"A\u3042");

  VectorStream unterminated(Bytes{'A', 0, 'B', 0});
  EXPECT_EQ(*unterminated.peek_u16string(), u"A") << "the last unit is lost";

  // The second unit starts at offset 2 with a single byte left. That is an error here, unlike a
  // missing terminator, and the position goes back to the start of the text.
  VectorStream odd(Bytes{'A', 0, 'B'});
  Result<std::u16string> text = odd.read_u16string();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), ErrorCode::READ_FAILED);
  EXPECT_EQ(odd.position(), 0u);
}

// Returns the bytes skipped: from 5 to the next multiple of 4 is 3. An alignment of 0 does
// nothing, and positions past the end of the stream are allowed.
TEST(BinaryStream, AlignTo) {
  VectorStream stream(iota_bytes(4));
  stream.set_position(5);
  EXPECT_EQ(stream.align_to(4), 3u);
  EXPECT_EQ(stream.position(), 8u);
  EXPECT_EQ(stream.align_to(4), 0u);
  EXPECT_EQ(stream.align_to(0), 0u);
  EXPECT_EQ(stream.position(), 8u);
  // The next multiple of 16 above this position is 2^64, which would wrap to 0 and send the reader
  // back to the start.
  stream.set_position(kMax - 1);
  EXPECT_EQ(stream.align_to(16), 0u) << "no wrap past the top";
  EXPECT_EQ(stream.position(), kMax - 1);
}

TEST(SpanStream, BorrowsBytes) {
  const Bytes bytes = iota_bytes(8);
  SpanStream stream(bytes.data() + 2, 4);
  EXPECT_EQ(stream.kind(), StreamKind::STREAM_SPAN);
  EXPECT_EQ(stream.size(), 4u);
  EXPECT_EQ(stream.start_ptr(), bytes.data() + 2);
  EXPECT_EQ(*stream.read_value<uint16_t>(), 0x0403);
  EXPECT_EQ(stream.current_ptr(), bytes.data() + 4);
  // Offset 1 plus four bytes ends at 5, past the span's 4, though the vector behind it does hold a
  // byte there.
  EXPECT_FALSE(stream.peek_value<uint32_t>(1)) << "bytes outside the span stay unread";

  // A null pointer makes the span empty whatever size is given, so the bounds check rejects reads
  // before any access.
  SpanStream null_span(nullptr, 16);
  EXPECT_EQ(null_span.size(), 0u);
  EXPECT_FALSE(null_span.peek_value<uint8_t>(0));
}

TEST(VectorStream, FromFileReadsWholeFile) {
  const Bytes bytes = iota_bytes(100);
  TempFile file(bytes);
  Result<std::unique_ptr<VectorStream>> stream = VectorStream::from_file(file.path());
  ASSERT_TRUE(stream);
  EXPECT_EQ(Bytes((*stream)->content().begin(), (*stream)->content().end()), bytes);
  EXPECT_EQ((*stream)->size(), 100u);
  EXPECT_EQ((*stream)->position(), 0u);
  EXPECT_FALSE((*stream)->should_swap());
  EXPECT_EQ((*stream)->kind(), StreamKind::STREAM_VECTOR);

  // Taking the content empties the stream, so reads after it fail instead of reaching bytes now
  // owned by the caller.
  std::vector<uint8_t> taken = (*stream)->take_content();
  EXPECT_EQ(taken, bytes);
  EXPECT_EQ((*stream)->size(), 0u);
  EXPECT_FALSE((*stream)->peek_value<uint8_t>(0));
}

TEST(VectorStream, FromFileOnMissingPathLogsAndFails) {
  const std::string path = "/nonexistent/morv/missing.bin";
  // Capturing has to start before the call, and fetching the text ends it. The whole message is
  // compared, so a change of wording breaks this test.
  testing::internal::CaptureStderr();
  Result<std::unique_ptr<VectorStream>> stream = VectorStream::from_file(path);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open '" + path + "'\n");
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), ErrorCode::READ_FAILED);
}

// Paths that open but have no honest size: the size query fails, or the
// size is a placeholder no read can deliver. Neither may succeed or allocate it.
TEST(VectorStream, FromFileWithoutReadableSizeFails) {
  for (const char* path : {"/proc/self/status", "/"}) {
    Result<std::unique_ptr<VectorStream>> stream = VectorStream::from_file(path);
    ASSERT_FALSE(stream) << path;
    EXPECT_EQ(stream.error(), ErrorCode::READ_FAILED) << path;
  }
}

TEST(FileStream, ReadsThroughTheFile) {
  const Bytes bytes = iota_bytes(32);
  TempFile file(bytes);
  Result<std::unique_ptr<FileStream>> opened = FileStream::open(file.path());
  ASSERT_TRUE(opened);
  FileStream& stream = **opened;
  EXPECT_EQ(stream.kind(), StreamKind::STREAM_FILE);
  EXPECT_EQ(stream.size(), 32u);
  EXPECT_EQ(stream.start_ptr(), nullptr);

  // A file stream has no memory to point into, so even a valid range gives UNSUPPORTED, not
  // READ_FAILED.
  Result<const uint8_t*> pointer = stream.pointer_at(0, 1);
  ASSERT_FALSE(pointer);
  EXPECT_EQ(pointer.error(), ErrorCode::UNSUPPORTED);

  stream.set_position(30);
  EXPECT_EQ(*stream.read_value<uint16_t>(), 0x201f);
  EXPECT_FALSE(stream.read_value<uint16_t>());
  EXPECT_EQ(*stream.peek_value<uint32_t>(0), 0x04030201u);
  Bytes out;
  ASSERT_TRUE(stream.peek_data(out, 8, 4));
  EXPECT_EQ(out, (Bytes{9, 10, 11, 12}));
  EXPECT_FALSE(stream.peek_data(out, 30, 3));
  // 10 + (kMax - 5) wraps to 4, which looks in range. The check must refuse before copying, since
  // the target holds just four bytes.
  EXPECT_FALSE(stream.copy_at(out.data(), 10, kMax - 5));

  Result<Bytes> all = stream.read_all();
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, bytes);
  EXPECT_EQ(*stream.read_all(), bytes) << "the read position is restored";
}

TEST(FileStream, ShortReadFails) {
  TempFile file(iota_bytes(64));
  Result<std::unique_ptr<FileStream>> opened = FileStream::open(file.path());
  ASSERT_TRUE(opened);
  FileStream& stream = **opened;
  // The stream was opened when the file had 64 bytes, so a range can pass for valid and still come
  // back short. Such a read has to fail rather than return the bytes it did get.
  file.write(iota_bytes(10));  // the file shrinks behind the stream's back

  Result<Bytes> all = stream.read_all();
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), ErrorCode::READ_FAILED);
  uint32_t word = 0;
  EXPECT_FALSE(stream.copy_at(&word, 8, 4)) << "bytes 10 and 11 are gone";
  // A failed read must not stick: bytes 4 to 7 still exist and read as 5, 6, 7, 8.
  EXPECT_TRUE(stream.copy_at(&word, 4, 4));
  EXPECT_EQ(word, 0x08070605u);
}

TEST(FileStream, OpenMissingPathLogsAndFails) {
  testing::internal::CaptureStderr();
  Result<std::unique_ptr<FileStream>> stream = FileStream::open("/nonexistent/x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open '/nonexistent/x'\n");
  ASSERT_FALSE(stream);
  EXPECT_EQ(stream.error(), ErrorCode::READ_FAILED);
}

}  // namespace
}  // namespace morv
