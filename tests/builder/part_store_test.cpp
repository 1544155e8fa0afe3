// Bytes encoded a window at a time and stored where they go: the windows cover the whole once,
// no two share a page of the destination, and a large whole done on several threads over a
// mapped file ends up as one thread would leave it, the pages that already held their bytes
// still the file's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/elf_records.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/part_store.hpp"
#include "elf/data_handler.hpp"
#include "elf/parser/parser.hpp"
#include "elf/segment.hpp"
#include "support/captured_log.hpp"

namespace morv {
namespace {

namespace fs = std::filesystem;
// The machine's pages, the ones windows must not share.
const uint64_t PAGE = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));

uint8_t pattern(uint64_t at) { return static_cast<uint8_t>(at * 13 + at / 4099); }

TEST(PartStore, WindowsCoverTheWholeOnceAndShareNoPage) {
  struct Case {
    uint64_t start;  // offset of the destination in its page
    uint64_t size;
  };
  const Case cases[] = {
      {0, 1},          {0x123, 0x10},    {0x123, 0xedd},   {0x123, 0xede}, {0, 0x3000},
      {0xff8, 0x5008}, {0x10, 0x200000}, {0x7, 0x500007},  // the last two large enough for threads
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> memory(c.start + c.size + 2 * PAGE, 0xee);
    uint8_t* page = memory.data() + (PAGE - reinterpret_cast<uintptr_t>(memory.data()) % PAGE);
    uint8_t* destination = page + c.start;
    struct Window {
      uint64_t at;
      uint64_t size;
    };
    std::vector<Window> windows;
    std::mutex lock;
    store_in_parts(
        destination, c.size,
        [](uint64_t begin, uint64_t end, uint8_t* out) {
          for (uint64_t at = begin; at < end; ++at) {
            *out++ = pattern(at);
          }
        },
        [&](uint64_t at, std::span<const uint8_t> bytes) {
          std::memcpy(destination + at, bytes.data(), bytes.size());
          const std::lock_guard<std::mutex> held(lock);
          windows.push_back({at, bytes.size()});
        });
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) { return a.at < b.at; });
    ASSERT_FALSE(windows.empty()) << c.size;
    uint64_t next = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
      EXPECT_EQ(windows[i].at, next) << c.start << " " << c.size << " window " << i;
      next = windows[i].at + windows[i].size;
      if (i != 0) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(destination + windows[i].at) % PAGE, 0u) << c.size << " " << i;
      }
      if (i + 1 != windows.size()) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(destination + next) % PAGE, 0u) << c.size << " " << i;
      }
    }
    EXPECT_EQ(next, c.size);
    for (uint64_t at = 0; at < c.size; ++at) {
      if (destination[at] != pattern(at)) {
        ADD_FAILURE() << c.start << " " << c.size << ": byte " << at;
        break;
      }
    }
    EXPECT_EQ(destination[-1], 0xee);
    EXPECT_EQ(destination[c.size], 0xee);
  }
}

constexpr uint64_t LOAD = 0x100000;
constexpr uint64_t FILE_SIZE = 0x400000;

// A file of one PT_LOAD over all of it, with patterned bytes behind the headers.
class MappedLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_.resize(FILE_SIZE);
    for (uint64_t at = 0; at < FILE_SIZE; ++at) {
      bytes_[at] = pattern(at);
    }
    details::Elf64_Ehdr header{};
    const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(header.e_ident, ident, sizeof(ident));
    header.e_type = 3;
    header.e_machine = 62;
    header.e_version = 1;
    header.e_phoff = sizeof(header);
    header.e_ehsize = sizeof(header);
    header.e_phentsize = sizeof(details::Elf64_Phdr);
    header.e_phnum = 1;
    header.e_shentsize = sizeof(details::Elf64_Shdr);
    const details::Elf64_Phdr load{1, 6, 0, LOAD, LOAD, FILE_SIZE, FILE_SIZE, PAGE};
    std::memcpy(bytes_.data(), &header, sizeof(header));
    std::memcpy(bytes_.data() + sizeof(header), &load, sizeof(load));
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes_.data()), FILE_SIZE);
    binary_ = Parser::parse(path_.string());
    ASSERT_NE(binary_, nullptr);
    ASSERT_TRUE(binary_->data_handler()->buffer().is_mapped()) << "the test is about a mapped input";
  }
  void TearDown() override { fs::remove(path_); }

  std::vector<uint8_t> content() {
    const std::span<const uint8_t> now = binary_->get_content_from_virtual_address(LOAD, FILE_SIZE);
    return {now.begin(), now.end()};
  }

  fs::path path_ = fs::temp_directory_path() / ("morv_part_store_" + std::to_string(::getpid()));
  std::vector<uint8_t> bytes_;
  std::unique_ptr<Binary> binary_;
};

// A table of 3 MiB from inside a page: every part lands where it belongs, the bytes around it
// stay, and the pages it leaves as they were (a stretch in the middle that already holds the
// table's bytes) are still the file's.
TEST_F(MappedLoad, ALargeTableIsWrittenInPartsOnlyWhereItChanges) {
  constexpr uint64_t start = 0x1234;
  constexpr uint64_t size = 0x300000 + 0x77;
  constexpr uint64_t same_begin = 0x100000;  // from the table's start; the file's bytes
  constexpr uint64_t same_end = 0x180000;
  const auto table_byte = [this](uint64_t at) {
    return at >= same_begin && at < same_end ? bytes_[start + at] : static_cast<uint8_t>(~bytes_[start + at]);
  };
  Builder builder(*binary_, BuilderConfig{});
  builder.patch_address_in_parts(LOAD + start, size, [&](uint64_t begin, uint64_t end, uint8_t* out) {
    for (uint64_t at = begin; at < end; ++at) {
      *out++ = table_byte(at);
    }
  });
  std::vector<uint8_t> expected = bytes_;
  for (uint64_t at = 0; at < size; ++at) {
    expected[start + at] = table_byte(at);
  }
  EXPECT_TRUE(content() == expected);
  const ByteBuffer& buffer = binary_->data_handler()->buffer();
  const uint64_t clean_begin = (start + same_begin + PAGE - 1) / PAGE * PAGE;
  const uint64_t clean_end = (start + same_end) / PAGE * PAGE;
  const std::vector<ByteBuffer::FileRun> runs = buffer.unchanged_runs(clean_begin, clean_end - clean_begin);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].offset, clean_begin);
  EXPECT_EQ(runs[0].size, clean_end - clean_begin);
  EXPECT_TRUE(buffer.unchanged_runs(start, PAGE).empty()) << "a changed page is a private copy";
}

TEST_F(MappedLoad, ATableThatDoesNotFitIsNotWritten) {
  Builder builder(*binary_, BuilderConfig{});
  bool encoded = false;
  const PartEncoder encode = [&encoded](uint64_t, uint64_t, uint8_t*) { encoded = true; };
  const std::string log = test::captured_log([&] {
    builder.patch_address_in_parts(LOAD + FILE_SIZE - 0x10, 0x11, encode);
    builder.patch_address_in_parts(LOAD + 2 * FILE_SIZE, 1, encode);
  });
  EXPECT_NE(log.find("The patch value (17 bytes @0x3ffff0) is out of bounds of the segment (limit: 0x400000)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Can't find a segment associated with the virtual address 0x900000"), std::string::npos) << log;
  EXPECT_FALSE(encoded);
  EXPECT_TRUE(content() == bytes_);
}

}  // namespace
}  // namespace morv
