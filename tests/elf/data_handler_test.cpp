#include "elf/data_handler.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "core/logger.hpp"

namespace morv {
namespace {

using Kind = DataNodeKind;

template <class F>
std::string captured_log(F&& emit) {
  testing::internal::CaptureStderr();
  emit();
  return testing::internal::GetCapturedStderr();
}

std::vector<uint8_t> counting_bytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  return bytes;
}

TEST(DataNode, EqualityIsTheTriple) {
  const DataNode a(0x40, 0x10, Kind::NODE_SECTION);
  EXPECT_TRUE(a == a);
  EXPECT_TRUE(a == DataNode(0x40, 0x10, Kind::NODE_SECTION));
  EXPECT_FALSE(a == DataNode(0x40, 0x10, Kind::NODE_SEGMENT));
  EXPECT_FALSE(a == DataNode(0x41, 0x10, Kind::NODE_SECTION));
  EXPECT_FALSE(a == DataNode(0x40, 0x11, Kind::NODE_SECTION));
}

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

  auto missing = handler.get_node(0x40, 0x11, Kind::NODE_SECTION);
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), ErrorCode::LOOKUP_FAILED);
  EXPECT_EQ(handler.get_node(0x40, 0x20, Kind::NODE_SEGMENT).error(), ErrorCode::LOOKUP_FAILED);
}

TEST(DataHandler, NodeReferencesSurviveLaterAdds) {
  DataHandler handler;
  DataNode& first = handler.create_node(0, 4, Kind::NODE_SECTION);
  for (uint64_t i = 1; i < 64; ++i) {
    handler.create_node(i * 4, 4, Kind::NODE_SECTION);
  }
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

  EXPECT_EQ(captured_log([&] { handler.remove_node(0x20, 0x10, Kind::NODE_SECTION); }),
            "Unable to find the node\n");
  EXPECT_EQ(handler.nodes().size(), 2u);
}

TEST(DataHandler, MakeHoleInsideMovesTheTail) {
  DataHandler handler(counting_bytes(8));
  ASSERT_TRUE(handler.make_hole(3, 4).ok());
  EXPECT_EQ(handler.content(), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 4, 5, 6, 7, 8}));

  // At the very end the bytes are shorter than offset + size: grown first, then inserted.
  ASSERT_TRUE(handler.make_hole(12, 2).ok());
  EXPECT_EQ(handler.size(), 16u);
  EXPECT_EQ(handler.content()[11], 8);
  EXPECT_EQ(handler.content()[15], 0);
}

TEST(DataHandler, MakeHoleBeyondTheEndGrowsFirst) {
  DataHandler handler(counting_bytes(4));
  ASSERT_TRUE(handler.make_hole(0x10, 0x8).ok());
  // Grown to offset + size, then size more bytes inserted at the offset.
  ASSERT_EQ(handler.size(), 0x10u + 2 * 0x8u);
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
    EXPECT_EQ(handler.content(), counting_bytes(16));
  }
}

TEST(DataHandler, MakeHoleUpToTheLimitSucceeds) {
  DataHandler handler;
  ASSERT_TRUE(handler.make_hole(0x7ffffff0, 0x10).ok());
  EXPECT_EQ(handler.size(), 0x80000010u);
}

TEST(DataHandler, ReserveOnlyGrows) {
  DataHandler handler(counting_bytes(16));
  ASSERT_TRUE(handler.reserve(4, 8).ok());
  EXPECT_EQ(handler.content(), counting_bytes(16));

  ASSERT_TRUE(handler.reserve(12, 8).ok());
  ASSERT_EQ(handler.size(), 20u);
  EXPECT_EQ(handler.content()[15], 16);
  EXPECT_EQ(handler.content()[19], 0);
}

}  // namespace
}  // namespace morv
