// The builder's image: bytes from untouched pages of a mapped input become references to the
// file, everything else is copied, and reading the references in gives exactly what a plain
// byte vector written the same way would hold.
#include "elf/builder/image_output.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "core/byte_buffer.hpp"
#include "parser/elf_image.hpp"

namespace morv {
namespace {

using Bytes = std::vector<uint8_t>;
using Range = ImageOutput::FileRange;

Bytes counting_bytes(size_t n) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  }
  return bytes;
}

// What the image must read as: a vector written the same way.
void write_model(Bytes& model, uint64_t position, const uint8_t* data, size_t size) {
  if (model.size() < position + size) {
    model.resize(position + size, 0);
  }
  std::copy(data, data + size, model.begin() + static_cast<ptrdiff_t>(position));
}

Bytes image_bytes(ImageOutput& image) {
  EXPECT_EQ(image.read_ranges_in(), 0);
  EXPECT_TRUE(image.file_ranges().empty());
  return {image.data(), image.data() + image.size()};
}

class ImageOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    page_ = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    original_ = counting_bytes(64 * page_ + 123);
    path_ = test::write_temp_file("image-output", original_);
    Result<ByteBuffer> mapped = ByteBuffer::map_file(path_);
    ASSERT_TRUE(mapped);
    input_ = std::move(mapped).value();
  }
  void TearDown() override { std::remove(path_.c_str()); }

  uint64_t page_ = 4096;
  Bytes original_;
  std::string path_;
  ByteBuffer input_;
};

TEST_F(ImageOutputTest, UntouchedPagesBecomeFileRangesAndWrittenOnesAreCopied) {
  input_.span()[10 * page_ + 5] ^= 0xff;  // a private copy of page 10
  Bytes model;
  ImageOutput image;
  image.set_source(&input_);
  image.seek(0).write(input_.data(), input_.size());
  write_model(model, 0, input_.data(), input_.size());
  const std::vector<Range> expected = {{0, 0, 10 * page_}, {11 * page_, 11 * page_, input_.size() - 11 * page_}};
  ASSERT_EQ(image.file_ranges().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(image.file_ranges()[i].position, expected[i].position) << i;
    EXPECT_EQ(image.file_ranges()[i].file_offset, expected[i].file_offset) << i;
    EXPECT_EQ(image.file_ranges()[i].size, expected[i].size) << i;
  }
  EXPECT_GE(image.file_descriptor(), 0);
  EXPECT_EQ(image_bytes(image), model);
}

// Later writes cut through ranges; a range may land elsewhere than its file offset, past a
// gap of zeros; a copy from the image itself survives the image growing under it.
TEST_F(ImageOutputTest, OverlappingWritesReadBackAsAByteVectorWouldHoldThem) {
  Bytes model;
  ImageOutput image;
  image.set_source(&input_);
  const auto write = [&](uint64_t position, const uint8_t* data, size_t size) {
    write_model(model, position, data, size);
    image.seek(position).write(data, size);
  };
  write(0, input_.data(), input_.size());
  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  write(5000, hello.data(), hello.size());
  write(100 * page_ + 17, input_.data() + 3 * page_ + 1, 20 * page_);
  write(2 * page_, input_.data() + 40 * page_, 9 * page_);
  ASSERT_GE(image.file_ranges().size(), 4u);
  EXPECT_NE(image.file_ranges().back().position, image.file_ranges().back().file_offset);
  write(3 * page_ * 1000, image.data() + 5000, hello.size());  // far past the end: the image moves
  EXPECT_EQ(image_bytes(image), model);
  EXPECT_FALSE(image.failed());
}

// Allowed, the source's changed pages become memory ranges instead of copies: disjoint from
// the file ranges, cut by later writes like them, and read back as the vector would hold them,
// also where a later copy takes its bytes from the image itself.
TEST_F(ImageOutputTest, ChangedPagesBecomeMemoryRangesWhereAllowed) {
  for (uint64_t p : {3u, 4u, 5u, 20u, 21u}) {
    input_.span()[p * page_ + 1] ^= 0xff;  // private copies of pages 3-5 and 20-21
  }
  Bytes model;
  ImageOutput image;
  image.set_source(&input_);
  image.allow_memory_ranges(true);
  const auto write = [&](uint64_t position, const uint8_t* data, size_t size) {
    write_model(model, position, data, size);
    image.seek(position).write(data, size);
  };
  write(0, input_.data(), input_.size());
  ASSERT_EQ(image.memory_ranges().size(), 2u);
  EXPECT_EQ(image.memory_ranges()[0].position, 3 * page_);
  EXPECT_EQ(image.memory_ranges()[0].size, 3 * page_);
  EXPECT_EQ(image.memory_ranges()[0].data, input_.data() + 3 * page_);
  EXPECT_EQ(image.memory_ranges()[1].position, 20 * page_);
  for (const Range& r : image.file_ranges()) {
    for (const ImageOutput::MemoryRange& m : image.memory_ranges()) {
      EXPECT_TRUE(r.position + r.size <= m.position || m.position + m.size <= r.position);
    }
  }
  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  write(4 * page_ + 9, hello.data(), hello.size());  // splits the first memory range
  EXPECT_EQ(image.memory_ranges().size(), 3u);
  EXPECT_EQ(image.memory_ranges()[1].data, input_.data() + 4 * page_ + 9 + hello.size());
  // A copy out of a memory range: the image holds the input's bytes there.
  write_model(model, 50 * page_, input_.data() + 20 * page_, 100);
  image.seek(50 * page_).write(image.own_bytes() + 20 * page_, 100);
  EXPECT_TRUE(image.memory_ranges().empty()) << "a copy from the image takes the memory ranges in first";
  EXPECT_EQ(image_bytes(image), model);
}

TEST_F(ImageOutputTest, BytesOfAVectorOrOfNoSourceAreCopied) {
  ByteBuffer vector(original_);
  for (const ByteBuffer* source : {static_cast<const ByteBuffer*>(&vector), static_cast<const ByteBuffer*>(nullptr)}) {
    ImageOutput image;
    image.set_source(source);
    image.seek(page_).write(original_.data(), original_.size());
    EXPECT_TRUE(image.file_ranges().empty());
    Bytes model;
    write_model(model, page_, original_.data(), original_.size());
    EXPECT_EQ(image_bytes(image), model);
  }
}

// The file changes no byte the image took a reference to, yet a reference read after the
// input was cut short fails rather than giving zeros.
TEST_F(ImageOutputTest, AReferenceToBytesTheFileNoLongerHoldsFailsToRead) {
  ImageOutput image;
  image.set_source(&input_);
  image.seek(0).write(input_.data() + 32 * page_, 16 * page_);
  ASSERT_EQ(image.file_ranges().size(), 1u);
  ASSERT_EQ(truncate(path_.c_str(), static_cast<off_t>(8 * page_)), 0);
  EXPECT_NE(image.read_ranges_in(), 0);
}

}  // namespace
}  // namespace morv
