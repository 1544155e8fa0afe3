#include "core/byte_buffer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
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

// Holes and growth, on a mapping and on a vector of the same bytes: both read alike, the mapping
// stays one, the file never changes, and every unchanged run names the file bytes it shows.
TEST(ByteBuffer, HolesAndGrowthKeepTheMappingAndItsFileRuns) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const Bytes original = counting_bytes(10 * page + 123);
  const std::string path = write_temp_file("holes", original);
  const struct {
    uint64_t offset;
    uint64_t size;
    bool file_runs;  // whether pages of the file stay mapped
  } cases[] = {
      {0x238, page, true},                     // behind a program-header table: pages move
      {2 * page, 2 * page, true},              // at a page boundary
      {original.size() - 100, 3000, true},     // near the end, part of a page: bytes move
      {original.size() - 100, 5 * page + 7, true},  // a hole larger than the bytes behind it
      {10, 7, false},                          // near the start, part of a page: all of them
      {original.size() + 50, 2 * page, true},  // behind the end: zeros up to it, then the hole
      {original.size(), 0, true},
  };
  for (const auto& c : cases) {
    ByteBuffer mapped = std::move(ByteBuffer::map_file(path)).value();
    mapped.data()[3 * page + 1] ^= 0xff;  // a private copy before the hole
    ByteBuffer vector(Bytes(mapped.data(), mapped.data() + mapped.size()));
    ASSERT_TRUE(mapped.insert_zeros(c.offset, c.size).ok()) << c.offset;
    ASSERT_TRUE(vector.insert_zeros(c.offset, c.size).ok()) << c.offset;
    EXPECT_TRUE(mapped.is_mapped()) << c.offset;
    ASSERT_EQ(Bytes(mapped.span().begin(), mapped.span().end()), Bytes(vector.span().begin(), vector.span().end()))
        << c.offset;
    ASSERT_TRUE(mapped.grow(mapped.size() + 5 * page + 1).ok());
    ASSERT_TRUE(vector.grow(vector.size() + 5 * page + 1).ok());
    EXPECT_EQ(Bytes(mapped.span().begin(), mapped.span().end()), Bytes(vector.span().begin(), vector.span().end()));
    const std::vector<ByteBuffer::FileRun> runs = mapped.unchanged_runs(0, mapped.size());
    EXPECT_EQ(!runs.empty(), c.file_runs) << c.offset;
    for (const ByteBuffer::FileRun& run : runs) {
      ASSERT_LE(run.file_offset + run.size, original.size());
      EXPECT_TRUE(std::equal(mapped.data() + run.offset, mapped.data() + run.offset + run.size,
                             original.begin() + static_cast<ptrdiff_t>(run.file_offset)))
          << c.offset << ": run at " << run.offset;
      EXPECT_FALSE(run.file_offset <= 3 * page + 1 && 3 * page + 1 < run.file_offset + run.size) << "a private page";
    }
    EXPECT_TRUE(vector.unchanged_runs(0, vector.size()).empty());
    // The zeros of the growth show no file, whatever lies before them; every window does.
    EXPECT_FALSE(mapped.shows_file(mapped.size() - 5 * page, 5 * page)) << c.offset;
    for (const ByteBuffer::FileRun& window : mapped.file_windows()) {
      EXPECT_TRUE(mapped.shows_file(window.offset + window.size - 1, 5 * page)) << c.offset;
    }
    EXPECT_FALSE(mapped.shows_file(0, 0));
    EXPECT_FALSE(vector.shows_file(0, vector.size()));
    EXPECT_EQ(file_bytes(path), original);
  }
  std::remove(path.c_str());
}

// Behind a hole the file's bytes lie further on; keeping them private follows them there.
TEST(ByteBuffer, PrivateCopiesFollowTheFileBytesBehindAHole) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const Bytes original = counting_bytes(8 * page);
  const std::string path = write_temp_file("private-hole", original);
  ByteBuffer mapped = std::move(ByteBuffer::map_file(path)).value();
  ASSERT_TRUE(mapped.insert_zeros(100, page).ok());
  const Bytes before(mapped.span().begin(), mapped.span().end());
  mapped.keep_private(5 * page, page);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(5 * page));
    const std::string changed(page, 'x');
    file.write(changed.data(), static_cast<std::streamsize>(changed.size()));
  }
  EXPECT_EQ(Bytes(mapped.span().begin(), mapped.span().end()), before);
  std::remove(path.c_str());
}

// Pages made private before a write keep what was written to them earlier, show the file's
// bytes elsewhere, and no longer count as the file's own: a later change to the file does not
// show through them.
TEST(ByteBuffer, PagesMadePrivateKeepEarlierWritesAndLeaveTheFile) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const Bytes original = counting_bytes(8 * page);
  const std::string path = write_temp_file("make-private", original);
  ByteBuffer mapped = std::move(ByteBuffer::map_file(path)).value();
  ASSERT_EQ(mapped.unchanged_runs(0, 8 * page).size(), 1u);
  mapped.data()[2 * page + 7] = 0xee;  // a private copy before the range is made private
  Bytes expected = original;
  expected[2 * page + 7] = 0xee;
  mapped.make_private(page + 100, 3 * page);
  EXPECT_EQ(Bytes(mapped.span().begin(), mapped.span().end()), expected);
  const std::vector<ByteBuffer::FileRun> runs = mapped.unchanged_runs(0, 8 * page);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].offset + runs[0].size, page);
  EXPECT_EQ(runs[1].offset, 5 * page);
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string changed(4 * page, 'x');
    file.seekp(static_cast<std::streamoff>(page));
    file.write(changed.data(), static_cast<std::streamsize>(changed.size()));
  }
  EXPECT_TRUE(std::equal(expected.begin() + static_cast<std::ptrdiff_t>(page),
                         expected.begin() + static_cast<std::ptrdiff_t>(5 * page), mapped.data() + page));
  std::remove(path.c_str());
}

// A file whose bytes behind some point were written again a page further on, as a rewrite in
// place after a hole does: the clean whole pages that showed them follow them there and keep
// showing the same bytes, now as the file's bytes at their new offsets; a private page and the
// file's last, partial page are not among them, and a run that is not of whole clean pages of
// one window cannot follow.
TEST(ByteBuffer, PagesFollowTheirBytesWhenTheFileMovesThemOn) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const Bytes original = counting_bytes(8 * page + 123);
  const std::string path = write_temp_file("follow", original);
  ByteBuffer mapped = std::move(ByteBuffer::map_file(path)).value();
  ASSERT_TRUE(mapped.insert_zeros(2 * page + 100, page).ok());  // file [2p, end) now at buffer 3p
  mapped.data()[5 * page + 7] ^= 0xff;
  const Bytes before(mapped.span().begin(), mapped.span().end());

  const std::vector<ByteBuffer::FileRun> runs = mapped.clean_pages_of(2 * page, original.size() - 2 * page);
  // Buffer page 3p took the bytes before the hole back, and 5p was written: both are private.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].offset, 4 * page);
  EXPECT_EQ(runs[0].file_offset, 3 * page);
  EXPECT_EQ(runs[0].size, page);
  EXPECT_EQ(runs[1].offset, 6 * page);
  EXPECT_EQ(runs[1].file_offset, 5 * page);
  EXPECT_EQ(runs[1].size, 3 * page);

  Bytes moved = original;
  moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(2 * page), page, 'h');
  {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.write(reinterpret_cast<const char*>(moved.data()), static_cast<std::streamsize>(moved.size()));
  }
  EXPECT_FALSE(mapped.follow_file_move({runs[0].offset + 1, runs[0].file_offset + 1, page}, page));
  EXPECT_FALSE(mapped.follow_file_move({runs[0].offset, runs[0].file_offset + page, page}, page));
  EXPECT_FALSE(mapped.follow_file_move(runs[0], page + 1));
  EXPECT_FALSE(mapped.follow_file_move({5 * page, 4 * page, page}, page));  // the private page
  for (const ByteBuffer::FileRun& run : runs) {
    EXPECT_TRUE(mapped.follow_file_move(run, page));
  }
  EXPECT_EQ(Bytes(mapped.span().begin(), mapped.span().end()), before);
  const std::vector<ByteBuffer::FileRun> now = mapped.unchanged_runs(0, mapped.size());
  ASSERT_FALSE(now.empty());
  uint64_t followed = 0;
  for (const ByteBuffer::FileRun& run : now) {
    ASSERT_LE(run.file_offset + run.size, moved.size());
    EXPECT_TRUE(std::equal(mapped.data() + run.offset, mapped.data() + run.offset + run.size,
                           moved.begin() + static_cast<ptrdiff_t>(run.file_offset)))
        << "run at " << run.offset;
    followed += run.file_offset == run.offset && run.offset >= 3 * page ? run.size : 0;
  }
  EXPECT_EQ(followed, 4 * page);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace morv
