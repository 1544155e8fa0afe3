// The background copy of the input: an unnamed file with the input's bytes, named only on
// request, and never made over a path that exists.
#include "elf/builder/input_copy.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/scratch_dir.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// Takes a background copy through start(), in one case follow(), then finish() and link(), and
// compares what the returned descriptor or the linked name reads back with the input bytes kept in
// memory. A negative result of finish() means that there is no copy to use. Counting the entries
// of the scratch directory shows whether an unnamed copy left a trace there.
std::string contents(const fs::path& path) { return read_file(path.string()); }

class InputCopyTest : public testing::Test {
 protected:
  InputCopyTest() {
    // More than one piece of the copy; each page different.
    for (size_t page = 0; page < (17u << 20) / 4096; ++page) {
      // The step of 7 is odd, so the fill byte repeats only after 256 pages, and bytes copied from
      // a nearby wrong page can't match.
      bytes_ += std::string(4096, static_cast<char>(page * 7));
    }
    input_ = ::open(scratch_.write("input", bytes_).c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~InputCopyTest() override { ::close(input_); }

  size_t entry_count() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }

  std::vector<InputCopy::Piece> whole() const { return {{0, 0, bytes_.size()}}; }

  ScratchDir scratch_{"input-copy"};
  // Initialized from scratch_, so it has to stay declared after it.
  fs::path dir_ = scratch_.path();
  std::string bytes_;
  int input_ = -1;
};

TEST_F(InputCopyTest, TheCopyHoldsTheInputAndGetsItsNameOnlyWhenLinked) {
  const fs::path out = dir_ / "out";
  InputCopy copy;
  copy.start(out.string(), input_, {{0, 0, bytes_.size() - 10}});
  const int fd = copy.finish();
  ASSERT_GE(fd, 0);
  // The one entry is the input itself; the finished copy has no name yet.
  EXPECT_EQ(entry_count(), 1u);
  std::string read(bytes_.size() - 10, '\0');
  ASSERT_EQ(::pread(fd, read.data(), read.size(), 0), static_cast<ssize_t>(read.size()));
  EXPECT_TRUE(read == bytes_.substr(0, read.size()));
  ASSERT_TRUE(copy.link(out.string()));
  EXPECT_TRUE(contents(out) == read);
  EXPECT_FALSE(copy.link(out.string())) << "a linked copy is no longer this object's";
}

// A hole moves the input's bytes behind it while the copy runs: the copy follows, and says which
// bytes it holds where.
TEST_F(InputCopyTest, TheCopyFollowsBytesThatMoved) {
  const uint64_t split = 4096;
  const uint64_t shift = 3 * 4096;
  const uint64_t size = bytes_.size();
  InputCopy copy;
  copy.start((dir_ / "out").string(), input_, whole());
  // A piece is output offset, input offset, size. The first page stays, and the input from 4096 on
  // now belongs at 4096 + 12288 = 16384; the three pages between them are not compared below.
  copy.follow({{0, 0, split}, {split + shift, split, size - split}});
  const int fd = copy.finish();
  ASSERT_GE(fd, 0);
  std::string read(size + shift, '\0');
  ASSERT_EQ(::pread(fd, read.data(), read.size(), 0), static_cast<ssize_t>(read.size()));
  EXPECT_TRUE(read.substr(0, split) == bytes_.substr(0, split));
  EXPECT_TRUE(read.substr(split + shift) == bytes_.substr(split));
  EXPECT_TRUE(copy.holds(0, 0, split));
  EXPECT_TRUE(copy.holds(split + shift + 100, split + 100, size - split - 200));
  EXPECT_FALSE(copy.holds(split, split, 100)) << "not at the old place any more";
  // From input offset 4096, a run as long as the whole input would end 4096 bytes behind its end.
  EXPECT_FALSE(copy.holds(split + shift, split, size)) << "past the input's end";
}

TEST_F(InputCopyTest, NothingIsCopiedOverAPathThatExistsOrAppears) {
  const fs::path out = dir_ / "out";
  std::ofstream(out) << "old";
  InputCopy over_existing;
  over_existing.start(out.string(), input_, whole());
  EXPECT_LT(over_existing.finish(), 0);

  fs::remove(out);
  InputCopy raced;
  raced.start(out.string(), input_, whole());
  // The path was free at start(), so the copy itself still succeeds; it is link() that has to
  // refuse and leave the new file's bytes alone.
  std::ofstream(out) << "appeared";
  ASSERT_GE(raced.finish(), 0);
  EXPECT_FALSE(raced.link(out.string()));
  EXPECT_EQ(contents(out), "appeared");
}

TEST_F(InputCopyTest, ACopyNeverLinkedOrCutShortLeavesNothing) {
  {
    // Destroyed with neither finish() nor link() called.
    InputCopy copy;
    copy.start((dir_ / "out").string(), input_, whole());
  }
  EXPECT_EQ(entry_count(), 1u);
  InputCopy nowhere;
  nowhere.start((dir_ / "missing" / "out").string(), input_, whole());
  EXPECT_LT(nowhere.finish(), 0);
  InputCopy past_the_end;
  past_the_end.start((dir_ / "out").string(), input_, {{0, 0, bytes_.size() + 4096}});
  EXPECT_LT(past_the_end.finish(), 0) << "the input is shorter than the copy asked for";
  EXPECT_EQ(entry_count(), 1u);
  InputCopy no_input;
  no_input.start((dir_ / "out").string(), -1, whole());
  EXPECT_LT(no_input.finish(), 0);
}

}  // namespace
}  // namespace morv::test
