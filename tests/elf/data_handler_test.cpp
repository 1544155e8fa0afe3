/*
 * Checks how DataHandler keeps a block of bytes beside a list of nodes, each an offset, a size and
 * a kind, and how a stream hands its bytes over to it. from_stream takes the caller's stream
 * pointer by reference and, for some kinds, puts a DataHandlerStream in its place. That stream
 * reads the handler's current bytes, so a write or a hole made through the handler shows in later
 * reads. Refusals come back as error codes and some also log a message, so the tests compare the
 * captured log as well as the result.
 */
#include "support/captured_log.hpp"
#include "elf/data_handler.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/logger.hpp"
#include "elf/data_handler_stream.hpp"
#include "parser/elf_image.hpp"

namespace morv {
namespace {

using Kind = DataNodeKind;

using test::captured_log;
using test::write_temp_file;

// Byte i holds i + 1, so a value tells where it stood before a move: 65 comes from index 64. The
// count wraps at 256, which makes index 255 hold 0 and index 256 hold 1 again.
std::vector<uint8_t> counting_bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  return bytes;
}

// Each unequal case changes one field only, so a comparison that skipped kind, offset or size
// would fail on its own line.
TEST(DataNode, EqualityIsTheTriple) {
  const DataNode a(0x40, 0x10, Kind::NODE_SECTION);
  EXPECT_TRUE(a == a);
  EXPECT_TRUE(a == DataNode(0x40, 0x10, Kind::NODE_SECTION));
  EXPECT_FALSE(a == DataNode(0x40, 0x10, Kind::NODE_SEGMENT));
  EXPECT_FALSE(a == DataNode(0x41, 0x10, Kind::NODE_SECTION));
  EXPECT_FALSE(a == DataNode(0x40, 0x11, Kind::NODE_SECTION));
}

// Two nodes may share the same triple. Their addresses are compared, since the nodes are equal by
// value and only the address tells which one was found.
TEST(DataHandler, GetNodeFindsFirstOfTripleAndRespectsKind) {
  DataHandler handler(counting_bytes(0x100));
  DataNode& first = handler.create_node(0x40, 0x10, Kind::NODE_SECTION);
  handler.create_node(0x40, 0x10, Kind::NODE_SECTION);
  DataNode& added = handler.add_node(DataNode(0x40, 0x10, Kind::NODE_SEGMENT));

  auto section = handler.get_node(0x40, 0x10, Kind::NODE_SECTION);
  ASSERT_TRUE(section);
  EXPECT_EQ(*section, &first);
  auto segment = handler.get_node(0x40, 0x10, Kind::NODE_SEGMENT);
  ASSERT_TRUE(segment);
  EXPECT_EQ(*segment, &added);

  // Offset and kind match a node here and only the size differs by one, so lookup is by exact
  // triple and not by the range that holds an offset.
  auto missing = handler.get_node(0x40, 0x11, Kind::NODE_SECTION);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), ErrorCode::LOOKUP_FAILED);
  EXPECT_EQ(handler.get_node(0x40, 0x20, Kind::NODE_SEGMENT).error(), ErrorCode::LOOKUP_FAILED);
}

// Callers may hold on to the reference that create_node returns. The 63 later adds would make a
// plain growing array of nodes move its elements and leave the reference dangling.
TEST(DataHandler, NodeReferencesSurviveLaterAdds) {
  DataHandler handler;
  DataNode& first = handler.create_node(0, 4, Kind::NODE_SECTION);
  for (uint64_t i = 1; i < 64; ++i) {
    handler.create_node(i * 4, 4, Kind::NODE_SECTION);
  }
  // The change goes through the old reference and the lookup uses the new offset, so both must
  // reach the same node. No other node can match, as the last one starts at 63 * 4 = 0xfc.
  first.set_offset(0x1000);
  auto found = handler.get_node(0x1000, 4, Kind::NODE_SECTION);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, &first);
}

TEST(DataHandler, RemoveNodeKeepsOrderAndLogsAbsentTriple) {
  DataHandler handler;
  handler.create_node(0x00, 0x10, Kind::NODE_SECTION);
  handler.create_node(0x10, 0x10, Kind::NODE_SECTION);
  handler.create_node(0x20, 0x10, Kind::NODE_SEGMENT);

  EXPECT_EQ(captured_log([&] { handler.remove_node(0x10, 0x10, Kind::NODE_SECTION); }), "");
  ASSERT_EQ(handler.nodes().size(), 2u);
  EXPECT_EQ(handler.nodes()[0]->offset(), 0x00u);
  EXPECT_EQ(handler.nodes()[1]->offset(), 0x20u);

  // A segment node has this offset and size, but the kind differs. Nothing is removed, and the log
  // line is the sign of it that this test looks for.
  EXPECT_EQ(captured_log([&] { handler.remove_node(0x20, 0x10, Kind::NODE_SECTION); }),
            "Unable to find the node\n");
  EXPECT_EQ(handler.nodes().size(), 2u);
}

TEST(DataHandler, MakeHoleInsideMovesTheTail) {
  DataHandler handler(counting_bytes(8));
  // The three bytes before offset 3 stay, four zeros follow, and the old bytes from index 3 on now
  // start at index 7.
  ASSERT_TRUE(handler.make_hole(3, 4).ok());
  EXPECT_EQ(handler.content(), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 4, 5, 6, 7, 8}));

  // At the very end the bytes are shorter than offset + size: they grow by the hole, once.
  ASSERT_TRUE(handler.make_hole(12, 2).ok());
  EXPECT_EQ(handler.size(), 14u);
  // The last old byte stays at index 11, and the hole takes indexes 12 and 13.
  EXPECT_EQ(handler.content()[11], 8);
  EXPECT_EQ(handler.content()[13], 0);
}

TEST(DataHandler, MakeHoleBeyondTheEndGrowsFirst) {
  DataHandler handler(counting_bytes(4));
  // The four bytes first grow to 0x10 and then by 0x8, which gives 0x18 and not 4 + 8.
  ASSERT_TRUE(handler.make_hole(0x10, 0x8).ok());
  // Zeros up to the offset, then the hole: the bytes end where the hole does.
  ASSERT_EQ(handler.size(), 0x10u + 0x8u);
  EXPECT_EQ(handler.content()[3], 4);
  for (size_t i = 4; i < handler.size(); ++i) {
    EXPECT_EQ(handler.content()[i], 0) << i;
  }
}

TEST(DataHandler, MakeHoleAndReserveRefuseBeyondTheLimit) {
  struct Case {
    uint64_t offset;
    uint64_t size;
  };
  // The limit applies to offset + size and is 0x80000000: the first case ends at 0x80000001, one
  // byte too far. In 64 bits UINT64_MAX + 2 would come out as 1.
  const Case refused[] = {
      {0x7ffffff0, 0x11},
      {0x80000000, 1},
      {0, 0x80000001},
      // Sums that wrap around 64 bits must not pass for small ones.
      {UINT64_MAX, 2},
      {2, UINT64_MAX},
      {UINT64_MAX, UINT64_MAX},
  };
  for (const auto& c : refused) {
    DataHandler handler(counting_bytes(16));
    const std::string log = captured_log([&] {
      EXPECT_EQ(handler.make_hole(c.offset, c.size).error(), ErrorCode::MALFORMED);
      EXPECT_EQ(handler.reserve(c.offset, c.size).error(), ErrorCode::MALFORMED);
    });
    EXPECT_EQ(log, "");
    // A refusal must come before the bytes are touched, so the handler still holds its 16 bytes
    // after both calls.
    EXPECT_EQ(handler.content(), counting_bytes(16));
  }
}

TEST(DataHandler, MakeHoleUpToTheLimitSucceeds) {
  DataHandler handler;
  // 0x7ffffff0 + 0x10 is exactly 0x80000000, so the limit itself is allowed. The handler really
  // holds 2 GiB here, which makes this test costly in memory.
  ASSERT_TRUE(handler.make_hole(0x7ffffff0, 0x10).ok());
  EXPECT_EQ(handler.size(), 0x80000000u);
}

TEST(DataHandler, ReserveOnlyGrows) {
  DataHandler handler(counting_bytes(16));
  // The range ends at 4 + 8 = 12, inside the 16 bytes, so nothing changes. The next call ends at
  // 12 + 8 = 20 and adds four zero bytes.
  ASSERT_TRUE(handler.reserve(4, 8).ok());
  EXPECT_EQ(handler.content(), counting_bytes(16));

  ASSERT_TRUE(handler.reserve(12, 8).ok());
  ASSERT_EQ(handler.size(), 20u);
  EXPECT_EQ(handler.content()[15], 16);
  EXPECT_EQ(handler.content()[19], 0);
}

// A stream of a kind no class of the library has.
class OtherKindStream final : public BinaryStream {
 public:
  // The cast lets a test pass a number that is no enumerator of StreamKind.
  explicit OtherKindStream(uint32_t kind) : BinaryStream(static_cast<StreamKind>(kind)) {}
  uint64_t size() const override { return 0; }
  Result<const uint8_t*> pointer_at(uint64_t, uint64_t, uint64_t) const override {
    return ErrorCode::READ_FAILED;
  }
};

TEST(DataHandler, FromVectorStreamTakesBytesAndReplacesStream) {
  std::unique_ptr<BinaryStream> stream = std::make_unique<VectorStream>(counting_bytes(0x80));
  // A position other than zero shows two things: all 0x80 bytes are taken, not just those after
  // it, and the new stream goes on from the same place, so the next read gives 65.
  stream->set_position(64);
  auto handler = DataHandler::from_stream(stream);
  ASSERT_TRUE(handler);
  EXPECT_EQ((*handler)->content(), counting_bytes(0x80));
  ASSERT_EQ(stream->kind(), StreamKind::STREAM_DATA_HANDLER);
  EXPECT_EQ(stream->position(), 64u);
  EXPECT_FALSE(stream->should_swap());
  EXPECT_EQ(stream->size(), 0x80u);
  auto value = stream->read_value<uint8_t>();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 65);
  // The stream reads the handler's own bytes, not a copy.
  (*handler)->content()[65] = 0xee;
  EXPECT_EQ(*stream->peek_value<uint8_t>(65), 0xee);
}

// A span does not own its bytes, so the handler gets a copy and the caller's stream object stays
// where it was.
TEST(DataHandler, FromSpanStreamCopiesAndKeepsStream) {
  const std::vector<uint8_t> bytes = counting_bytes(16);
  std::unique_ptr<BinaryStream> stream = std::make_unique<SpanStream>(bytes.data(), bytes.size());
  BinaryStream* original = stream.get();
  auto handler = DataHandler::from_stream(stream);
  ASSERT_TRUE(handler);
  EXPECT_EQ((*handler)->content(), bytes);
  EXPECT_EQ(stream.get(), original);
  EXPECT_EQ(stream->kind(), StreamKind::STREAM_SPAN);
}

TEST(DataHandler, FromFileStreamReadsWholeFile) {
  const std::string path = write_temp_file("from_file.bin", counting_bytes(40));
  auto file = FileStream::open(path);
  ASSERT_TRUE(file);
  std::unique_ptr<BinaryStream> stream = std::move(file).value();
  stream->set_position(7);
  auto handler = DataHandler::from_stream(stream);
  // The file goes away before the content is compared, so the handler must not need the path any
  // more.
  std::remove(path.c_str());
  ASSERT_TRUE(handler);
  EXPECT_EQ((*handler)->content(), counting_bytes(40));
  EXPECT_EQ(stream->kind(), StreamKind::STREAM_DATA_HANDLER);
  EXPECT_EQ(stream->position(), 7u);
}

// A regular file is mapped: in-place writes stay private, a change of length copies the
// mapping first and keeps what was written before it.
TEST(DataHandler, MappedFileKeepsWritesAcrossGrowthAndNeverTouchesTheFile) {
  const std::vector<uint8_t> original = counting_bytes(0x3000);
  const std::string path = write_temp_file("mapped.bin", original);
  auto file = VectorStream::from_file(path);
  ASSERT_TRUE(file);
  std::unique_ptr<BinaryStream> stream = std::move(file).value();
  auto handler = DataHandler::from_stream(stream);
  ASSERT_TRUE(handler);
  DataHandler& bytes = **handler;
  EXPECT_TRUE(bytes.is_mapped());
  EXPECT_EQ(*stream->peek_value<uint8_t>(0x1234), original[0x1234]);

  bytes.bytes()[0x10] = 0xaa;
  EXPECT_EQ(*stream->peek_value<uint8_t>(0x10), 0xaa) << "the stream reads the handler's bytes";
  // The range ends at 0x2100, within the 0x3000 bytes, so there is no need to grow or to give up
  // the mapping.
  ASSERT_TRUE(bytes.reserve(0x2000, 0x100).ok());
  EXPECT_TRUE(bytes.is_mapped()) << "a reserve inside the bytes changes nothing";

  ASSERT_TRUE(bytes.make_hole(0x20, 4).ok());
  EXPECT_TRUE(bytes.is_mapped()) << "the bytes behind a hole move within the mapping";
  std::vector<uint8_t> expected = original;
  // The written byte lies before the hole at 0x20 and keeps its index, while everything from 0x20
  // on moves up by four.
  expected[0x10] = 0xaa;
  expected.insert(expected.begin() + 0x20, 4, 0);
  EXPECT_EQ(bytes.content(), expected);

  // Reading the file again through its path shows that neither the write nor the hole reached the
  // disk.
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> on_disk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(on_disk, original);
  std::remove(path.c_str());
}

TEST(DataHandler, DetachCopiesTheMappingOnce) {
  const std::string path = write_temp_file("detach.bin", counting_bytes(100));
  std::unique_ptr<BinaryStream> stream = std::move(VectorStream::from_file(path)).value();
  auto handler = DataHandler::from_stream(stream);
  ASSERT_TRUE(handler);
  (*handler)->bytes()[99] = 7;
  ASSERT_TRUE((*handler)->detach_from_file().ok());
  EXPECT_FALSE((*handler)->is_mapped());
  // A second call has nothing left to copy and must still succeed.
  ASSERT_TRUE((*handler)->detach_from_file().ok());
  // The file may be replaced now: the bytes no longer depend on it.
  std::remove(path.c_str());
  EXPECT_EQ((*handler)->size(), 100u);
  EXPECT_EQ((*handler)->bytes()[99], 7);
  EXPECT_EQ((*handler)->bytes()[0], 1);
}

TEST(DataHandler, FromOtherStreamKindsFails) {
  // Kind 2 is refused with UNIMPLEMENTED and no message, unlike the kinds below, which give
  // UNSUPPORTED and a log line.
  std::unique_ptr<BinaryStream> stream = std::make_unique<OtherKindStream>(2);
  std::string log = captured_log([&] {
    EXPECT_EQ(DataHandler::from_stream(stream).error(), ErrorCode::UNIMPLEMENTED);
  });
  EXPECT_EQ(log, "");

  DataHandler handler(counting_bytes(4));
  const uint32_t unknown_kinds[] = {0, 7};
  for (uint32_t kind : unknown_kinds) {
    stream = std::make_unique<OtherKindStream>(kind);
    log = captured_log([&] { EXPECT_EQ(DataHandler::from_stream(stream).error(), ErrorCode::UNSUPPORTED); });
    EXPECT_EQ(log, "Unknown stream for Handler\n");
    // from_stream can replace the caller's pointer, so a failure must not leave it empty.
    EXPECT_NE(stream, nullptr);
  }
  // A handler's own stream cannot give its bytes to another handler.
  stream = std::make_unique<DataHandlerStream>(handler);
  log = captured_log([&] { EXPECT_EQ(DataHandler::from_stream(stream).error(), ErrorCode::UNSUPPORTED); });
  EXPECT_EQ(log, "Unknown stream for Handler\n");
  EXPECT_EQ(stream->kind(), StreamKind::STREAM_DATA_HANDLER);
}

TEST(DataHandlerStream, PointerAtChecksTheRange) {
  DataHandler handler(counting_bytes(16));
  DataHandlerStream stream(handler);
  EXPECT_EQ(stream.kind(), StreamKind::STREAM_DATA_HANDLER);
  // The stream offers no raw start, current or end pointer, even though the handler has bytes.
  // Code that needs an address asks pointer_at for a range.
  EXPECT_EQ(stream.start_ptr(), nullptr);
  EXPECT_EQ(stream.current_ptr(), nullptr);
  EXPECT_EQ(stream.end_ptr(), nullptr);

  auto inside = stream.pointer_at(4, 12);
  ASSERT_TRUE(inside);
  EXPECT_EQ(*inside, handler.content().data() + 4);
  // An empty range right at the end is valid, while one at offset 17 is refused although it is
  // empty too.
  auto at_end = stream.pointer_at(16, 0);
  ASSERT_TRUE(at_end);
  EXPECT_EQ(*at_end, handler.content().data() + 16);

  struct Case {
    uint64_t offset;
    uint64_t size;
  };
  // {4, 13} ends at 17, one past the end. 0x100000000 would turn into 0 if cut to 32 bits, and the
  // last two sums wrap to 0 and 1, so a check on the plain sum would let them through.
  const Case refused[] = {{16, 1}, {17, 0}, {4, 13}, {0x100000000ULL, 0}, {1, UINT64_MAX}, {UINT64_MAX, 2}};
  for (const auto& c : refused) {
    EXPECT_EQ(stream.pointer_at(c.offset, c.size).error(), ErrorCode::READ_FAILED) << c.offset;
  }
}

TEST(DataHandlerStream, ReadsFollowTheHandlersBytes) {
  DataHandler handler(std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04});
  DataHandlerStream stream(handler);
  stream.set_swap(true);
  // On a little-endian host the four bytes read as 0x04030201, and the swap turns them into
  // 0x01020304.
  auto word = stream.peek_value<uint32_t>(0);
  ASSERT_TRUE(word);
  EXPECT_EQ(*word, 0x01020304u);
  EXPECT_FALSE(stream.peek_value<uint32_t>(1));

  // The stream was made before the hole, yet it sees the new length and the moved bytes. Index 2
  // to 5 is then two zeros followed by 1 and 2, and the swap setting does not reorder a raw copy.
  ASSERT_TRUE(handler.make_hole(0, 4).ok());
  EXPECT_EQ(stream.size(), 8u);
  std::vector<uint8_t> out;
  ASSERT_TRUE(stream.peek_data(out, 2, 4).ok());
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 1, 2}));
}

}  // namespace
}  // namespace morv
