/*
 * Checks OutputStream, which writes at a movable position into a byte vector it owns. A write
 * overwrites what is there, grows the vector when it runs past the end, and moves the position
 * behind the bytes written. Most calls return the stream, so they can be chained. The unswapped
 * values are expected with the lowest byte first, which assumes a little-endian host.
 */
#include "core/output_stream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"

namespace morv {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(OutputStream, WriteGrowsAndFillsGapsWithZeros) {
  OutputStream out;
  const uint8_t abc[] = {'a', 'b', 'c'};
  out.seek(4).write(abc, 3);
  // Bytes 0 to 3 were never written and read as zero; the position ends at 4 + 3 = 7.
  EXPECT_EQ(out.raw(), (Bytes{0, 0, 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(out.position(), 7u);

  // Inside the vector a write overwrites and does not grow.
  const uint8_t x = 'x';
  out.seek(1).write(&x, 1);
  EXPECT_EQ(out.raw(), (Bytes{0, 'x', 0, 0, 'a', 'b', 'c'}));
  EXPECT_EQ(out.size(), 7u);
  EXPECT_EQ(out.position(), 2u);
  EXPECT_FALSE(out.failed());
}

TEST(OutputStream, WriteFromItsOwnBytesWhileGrowing) {
  OutputStream out;
  Bytes expected;
  for (uint8_t i = 0; i < 64; ++i) {
    out.write(&i, 1);
    expected.push_back(i);
  }
  // The source lies in the vector that this write reallocates.
  for (int round = 0; round < 4; ++round) {
    // Each round appends the vector to itself, from 64 to 1024 bytes in four rounds. Resizing
    // before the copy without care would leave the source pointer dangling.
    out.seek(out.size()).write(out.raw().data(), out.size());
    expected.insert(expected.end(), expected.begin(), expected.end());
  }
  EXPECT_EQ(out.raw(), expected);
  // Overlapping move inside the vector.
  out.seek(1).write(out.raw().data(), 8);
  // Bytes 0 to 7 move up by one. A plain forward copy would spread the first zero over the whole
  // range.
  EXPECT_EQ(Bytes(out.raw().begin(), out.raw().begin() + 9), (Bytes{0, 0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(OutputStream, WriteValueSwapsWhenFlagIsSet) {
  OutputStream out;
  out.write_value<uint32_t>(0x01020304).write_value<uint8_t>(0xaa);
  // The flag affects later writes only; the five bytes already written keep their order.
  out.set_swap(true);
  out.write_value<uint32_t>(0x01020304).write_value<int16_t>(0x0102);
  // A record is swapped field by field, so r_offset still comes before r_info in the output.
  details::Elf32_Rel rel{0x11223344, 0x55667788};
  out.write_value(rel);
  EXPECT_EQ(out.raw(), (Bytes{4, 3, 2, 1, 0xaa, 1, 2, 3, 4, 1, 2, 0x11, 0x22, 0x33, 0x44, 0x55,
                              0x66, 0x77, 0x88}));
  EXPECT_EQ(out.position(), 19u);
}

TEST(OutputStream, Sleb128Encodings) {
  struct Case {
    int64_t value;
    Bytes bytes;
  };
  // Bit 6 of the last byte is the sign. 0x3f fits in one byte, but 0x40 would read as negative and
  // needs an extra 0x00; likewise -65 needs a closing 0x7f. The 64-bit extremes take ten bytes.
  const Case cases[] = {
      {0, {0x00}},
      {0x3f, {0x3f}},
      {0x40, {0xc0, 0x00}},
      {127, {0xff, 0x00}},
      {128, {0x80, 0x01}},
      {-1, {0x7f}},
      {-64, {0x40}},
      {-65, {0xbf, 0x7f}},
      {-128, {0x80, 0x7f}},
      {INT64_MAX, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}},
      {INT64_MIN, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}},
  };
  for (const Case& c : cases) {
    OutputStream out;
    out.set_swap(true);  // single bytes: the flag changes nothing
    out.write_sleb128(c.value);
    EXPECT_EQ(out.raw(), c.bytes) << c.value;
    EXPECT_EQ(out.position(), c.bytes.size()) << c.value;

    VectorStream in(out.raw());
    EXPECT_EQ(*in.read_sleb128(), c.value) << "decodes back";
  }
}

TEST(OutputStream, AlignToAppendsFillBytes) {
  OutputStream out;
  const uint8_t five[] = {1, 2, 3, 4, 5};
  out.write(five, 5).align_to(4, 0xcc);
  EXPECT_EQ(out.raw(), (Bytes{1, 2, 3, 4, 5, 0xcc, 0xcc, 0xcc}));
  EXPECT_EQ(out.position(), 8u);
  // Size 8 is already a multiple of 4, and an alignment of 0 does nothing.
  out.align_to(4, 0xdd).align_to(0, 0xdd);
  EXPECT_EQ(out.size(), 8u);
  EXPECT_EQ(out.position(), 8u);
}

// A position behind the end must not turn padding into overwrites.
TEST(OutputStream, AlignToKeepsBytesBehindThePosition) {
  OutputStream out;
  const uint8_t six[] = {1, 2, 3, 4, 5, 6};
  out.write(six, 6).seek(2).align_to(4, 0);
  // The size is aligned, not the position: 6 grows to 8 by appending, and the position stays at 2.
  EXPECT_EQ(out.raw(), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
  EXPECT_EQ(out.position(), 2u);
}

TEST(OutputStream, UnreachablePositionFailsWithoutChange) {
  const uint8_t four[] = {1, 2, 3, 4};
  // The first position overflows 64 bits once the length 4 is added; the second does not overflow
  // but is more than a vector can hold.
  for (uint64_t position : {UINT64_MAX - 1, uint64_t{1} << 63}) {
    OutputStream out;
    out.write(four, 2);
    out.seek(position).write(four, 4);
    EXPECT_TRUE(out.failed()) << position;
    EXPECT_EQ(out.raw(), (Bytes{1, 2})) << position;
    EXPECT_EQ(out.position(), position);
  }
}

TEST(OutputStream, TakeMovesTheBytesOut) {
  OutputStream out;
  // Reserving affects capacity only, so the result below still has just two bytes.
  out.reserve(16);
  out.write_value<uint16_t>(0x0201);
  Bytes bytes = out.take();
  EXPECT_EQ(bytes, (Bytes{1, 2}));
  EXPECT_EQ(out.size(), 0u);
  EXPECT_EQ(out.position(), 0u);
}

}  // namespace
}  // namespace morv
