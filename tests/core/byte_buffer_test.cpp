#include "core/byte_buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "parser/elf_image.hpp"

namespace morv {
namespace {

using Bytes = std::vector<uint8_t>;
using test::write_temp_file;

Bytes counting_bytes(size_t n) {
  Bytes bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  return bytes;
}

Bytes file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ByteBuffer, MappedFileReadsLikeTheFileAndWritesStayPrivate) {
  const Bytes original = counting_bytes(10000);
  const std::string path = write_temp_file("private", original);
  Result<ByteBuffer> mapped = ByteBuffer::map_file(path);
  ASSERT_TRUE(mapped);
  ByteBuffer buffer = std::move(mapped).value();
  EXPECT_TRUE(buffer.is_mapped());
  ASSERT_EQ(buffer.size(), original.size());
  EXPECT_EQ(Bytes(buffer.span().begin(), buffer.span().end()), original);

  buffer.data()[5000] = 0xee;
  EXPECT_EQ(buffer.data()[5000], 0xee);
  EXPECT_EQ(file_bytes(path), original) << "a write in place must never reach the file";

  // The copy keeps what was written in place; the mapping is gone afterwards.
  ASSERT_TRUE(buffer.to_vector().ok());
  EXPECT_FALSE(buffer.is_mapped());
  Bytes expected = original;
  expected[5000] = 0xee;
  EXPECT_EQ(buffer.vector(), expected);
  EXPECT_EQ(file_bytes(path), original);
  std::remove(path.c_str());
}

TEST(ByteBuffer, OnlyNonEmptyRegularFilesAreMapped) {
  const std::string empty = write_temp_file("empty", {});
  EXPECT_EQ(ByteBuffer::map_file(empty).error(), ErrorCode::UNSUPPORTED);
  std::remove(empty.c_str());
  EXPECT_EQ(ByteBuffer::map_file(testing::TempDir()).error(), ErrorCode::UNSUPPORTED) << "a directory";
  EXPECT_EQ(ByteBuffer::map_file("/proc/self/status").error(), ErrorCode::UNSUPPORTED)
      << "a /proc file says size 0";
  EXPECT_EQ(ByteBuffer::map_file("/nonexistent/morv/file").error(), ErrorCode::READ_FAILED);
}

TEST(ByteBuffer, MovesHandTheMappingOver) {
  const Bytes original = counting_bytes(64);
  const std::string path = write_temp_file("move", original);
  ByteBuffer first = std::move(ByteBuffer::map_file(path)).value();
  ByteBuffer second(std::move(first));
  EXPECT_FALSE(first.is_mapped());
  EXPECT_EQ(first.size(), 0u);
  EXPECT_TRUE(second.is_mapped());

  ByteBuffer third(counting_bytes(3));
  third = std::move(second);
  EXPECT_TRUE(third.is_mapped());
  EXPECT_EQ(third.size(), 64u);
  EXPECT_EQ(third.take_vector(), original);
  EXPECT_TRUE(third.empty());
  EXPECT_FALSE(third.is_mapped());
  std::remove(path.c_str());
}

}  // namespace
}  // namespace morv
