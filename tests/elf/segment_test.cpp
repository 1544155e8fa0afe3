/*
 * Checks how a program header object keeps its fields and finds its bytes in a DataHandler. Most
 * tests register a node for a segment's offset and size, attach the segment to the fixture's
 * handler and then read or write through that node. A segment with no handler holds its own bytes
 * instead, and one whose node was not registered must fail with an exact log text. The handler's
 * bytes start out equal to their index, so an expected value follows from its offset: a 16-bit
 * read at 0x10 gives 0x1110.
 */
#include "support/captured_log.hpp"
#include "elf/segment.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "core/logger.hpp"
#include "elf/data_handler.hpp"

namespace morv {
namespace {

constexpr uint32_t EM_ARM = 40, EM_IA_64 = 50, EM_X86_64 = 62;
constexpr uint32_t PT_LOAD = 1;

using test::captured_log;

// Byte i is first + i, so bytes_from(0x20, 0x10) equals what the fixture's handler holds at 0x20
// to 0x2f. The counter is a uint8_t, so a run that passes 0xff goes on at 0.
std::vector<uint8_t> bytes_from(uint8_t first, size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// std::span has no operator==, so views are copied into a vector before EXPECT_EQ compares them.
std::vector<uint8_t> to_vector(std::span<const uint8_t> view) { return {view.begin(), view.end()}; }

// Addresses are 0x400000 + offset, which is where the addresses in the expected log lines come
// from: offset 0xf0 appears there as 0x4000f0. File and memory size are equal unless a test
// changes p_memsz afterwards.
details::Elf64_Phdr phdr64(uint32_t type, uint64_t offset, uint64_t filesz, uint32_t flags = 4) {
  details::Elf64_Phdr header{};
  header.p_type = type;
  header.p_flags = flags;
  header.p_offset = offset;
  header.p_vaddr = 0x400000 + offset;
  header.p_paddr = 0x400000 + offset;
  header.p_filesz = filesz;
  header.p_memsz = filesz;
  header.p_align = 0x1000;
  return header;
}

// 0x100 bytes of 0x00..0xff; segments are attached through nodes of their triple.
class Segment : public testing::Test {
 protected:
  // The log level is set through a free function and outlives the test, so it is put back here,
  // also after a failed assertion.
  void TearDown() override { set_log_level(LogLevel::LOG_WARN); }

  // A copy would be detached, so attached segments are handed out by pointer.
  std::unique_ptr<morv::Segment> attached(uint64_t offset, uint64_t size) {
    // The node must have the offset, size and kind of the header, because the segment looks its
    // bytes up by them. The constructor takes the node size from p_filesz.
    auto segment = std::make_unique<morv::Segment>(phdr64(PT_LOAD, offset, size), EM_X86_64, 0);
    handler_.create_node(offset, size, DataNodeKind::NODE_SEGMENT);
    segment->set_data_handler(&handler_);
    return segment;
  }

  // The handler is attached and the range may lie inside its bytes, yet the lookup fails because
  // no node was created.
  std::unique_ptr<morv::Segment> without_node(uint64_t offset, uint64_t size) {
    auto segment = std::make_unique<morv::Segment>(phdr64(PT_LOAD, offset, size), EM_X86_64, 0);
    segment->set_data_handler(&handler_);
    return segment;
  }

  bool has_node(uint64_t offset, uint64_t size) {
    return handler_.get_node(offset, size, DataNodeKind::NODE_SEGMENT).has_value();
  }

  // Segments keep a raw pointer to this handler. The tests hold them as locals of the test body,
  // so they are gone before the fixture destroys it. Each test gets a fresh fixture and so
  // unchanged bytes.
  DataHandler handler_{bytes_from(0, 0x100)};
};

TEST_F(Segment, ConstructorsFromRecords) {
  // Nearly every field has a value of its own, so two fields read in the wrong order show up. The
  // type number depends on the machine: 0x70000001 is ARM_EXIDX for EM_ARM but IA_64_UNWIND for
  // EM_IA_64.
  details::Elf32_Phdr h32{};
  h32.p_type = 0x70000001;
  h32.p_offset = 0x100;
  h32.p_vaddr = 0x8100;
  h32.p_paddr = 0x9100;
  h32.p_filesz = 0x20;
  h32.p_memsz = 0x40;
  h32.p_flags = 0x5;
  h32.p_align = 4;
  const morv::Segment s32(h32, EM_ARM, 0);
  EXPECT_EQ(s32.type(), SegmentType::ARM_EXIDX);
  EXPECT_EQ(s32.machine(), EM_ARM);
  EXPECT_EQ(s32.flags(), 0x5u);
  EXPECT_EQ(s32.file_offset(), 0x100u);
  EXPECT_EQ(s32.virtual_address(), 0x8100u);
  EXPECT_EQ(s32.physical_address(), 0x9100u);
  EXPECT_EQ(s32.physical_size(), 0x20u);
  EXPECT_EQ(s32.virtual_size(), 0x40u);
  EXPECT_EQ(s32.alignment(), 4u);
  // The node covers file bytes, so its size starts as p_filesz, 0x20, and not as the memory size,
  // 0x40.
  EXPECT_EQ(s32.node_size(), 0x20u);
  EXPECT_EQ(s32.data_handler(), nullptr);

  // Offset and size need more than 32 bits; cut to 32 bits both would read as 0. The top flag bit
  // must survive too.
  details::Elf64_Phdr h64 = phdr64(0x60000000, 0x1'0000'0000ULL, 0x2'0000'0000ULL, 0x80000006);
  const morv::Segment s64(h64, EM_IA_64, 1);
  EXPECT_EQ(s64.type(), SegmentType::HP_TLS);
  EXPECT_EQ(s64.flags(), 0x80000006u);
  EXPECT_EQ(s64.file_offset(), 0x1'0000'0000ULL);
  EXPECT_EQ(s64.node_size(), 0x2'0000'0000ULL);

  const morv::Segment empty;
  EXPECT_EQ(empty.type(), SegmentType::PT_NULL_);
  EXPECT_EQ(empty.physical_size(), 0u);
  EXPECT_TRUE(empty.content().empty());
}

TEST_F(Segment, CopyIsDetached) {
  const auto source = attached(0x10, 0x20);
  // A null entry is enough, since only the emptiness of the copy's list is checked.
  source->sections().push_back(nullptr);
  // The copy keeps the header fields and the node size but neither handler nor sections. With no
  // handler and no bytes of its own its content is empty, although the source shows 0x20 bytes.
  const morv::Segment copy(*source);
  EXPECT_EQ(copy.data_handler(), nullptr);
  EXPECT_TRUE(copy.sections().empty());
  EXPECT_EQ(copy.file_offset(), 0x10u);
  EXPECT_EQ(copy.node_size(), 0x20u);
  EXPECT_TRUE(copy.content().empty());

  // Without a handler the bytes belong to the segment itself, so here the copy does carry them.
  morv::Segment detached;
  detached.set_content({1, 2, 3});
  const morv::Segment detached_copy(detached);
  EXPECT_EQ(to_vector(detached_copy.content()), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(Segment, ContentFollowsTheNode) {
  const auto segment = attached(0x20, 0x10);
  // Comparing pointers proves that the view refers to the handler's storage and is no copy of it.
  EXPECT_EQ(segment->content().data(), handler_.content().data() + 0x20);
  EXPECT_EQ(to_vector(segment->content()), bytes_from(0x20, 0x10));
  EXPECT_EQ(segment->content_size(), 0x10u);

  // The node moves with the offset, but the bytes stay where they are: the segment now shows what
  // already lay at 0x80.
  segment->set_file_offset(0x80);
  EXPECT_TRUE(has_node(0x80, 0x10));
  EXPECT_EQ(to_vector(segment->content()), bytes_from(0x80, 0x10));

  // The setter resizes the node and records the new node size, so the next lookup still succeeds.
  segment->set_physical_size(0x4);
  EXPECT_TRUE(has_node(0x80, 0x4));
  EXPECT_EQ(segment->node_size(), 0x4u);
  EXPECT_EQ(to_vector(segment->content()), bytes_from(0x80, 0x4));

  // The writable view writes the handler's bytes.
  segment->content()[0] = 0xee;
  EXPECT_EQ(handler_.content()[0x80], 0xee);
}

TEST_F(Segment, NodeSizeKeepsNodeFoundAfterDirectStore) {
  const auto segment = attached(0x20, 0x10);
  // The store function changes the field alone. The lookup goes on using the node size 0x10, so
  // the physical size 0x40 does not lose the node.
  segment->store_physical_size(0x40);
  EXPECT_EQ(to_vector(segment->content()), bytes_from(0x20, 0x10));
  EXPECT_TRUE(has_node(0x20, 0x10));

  // With node size 0 the physical size names the node.
  handler_.create_node(0x60, 0x8, DataNodeKind::NODE_SEGMENT);
  morv::Segment by_physical;
  by_physical.store_file_offset(0x60);
  by_physical.store_physical_size(0x8);
  by_physical.set_data_handler(&handler_);
  ASSERT_EQ(by_physical.node_size(), 0u);
  EXPECT_EQ(to_vector(by_physical.content()), bytes_from(0x60, 0x8));
  // The node of size 8 is found through the physical size, resized to 0xc, and only then recorded
  // as the node size, which was 0 until now.
  by_physical.set_physical_size(0xc);
  EXPECT_TRUE(has_node(0x60, 0xc));
  EXPECT_EQ(by_physical.node_size(), 0xcu);
  EXPECT_EQ(to_vector(by_physical.content()), bytes_from(0x60, 0xc));
}

TEST_F(Segment, ContentErrors) {
  // Handler present, node missing: content() and content_size() both give an empty result, each
  // with its own message.
  const auto lost = without_node(0x20, 0x10);
  EXPECT_EQ(captured_log([&] { EXPECT_TRUE(lost->content().empty()); }),
            "Can't find the node. The segment's content can't be accessed\n");
  EXPECT_EQ(captured_log([&] { EXPECT_EQ(lost->content_size(), 0u); }), "Can't find the node\n");

  // An empty node inside the bytes is an empty view without a message...
  const auto empty_inside = attached(0x40, 0);
  EXPECT_EQ(captured_log([&] { EXPECT_TRUE(empty_inside->content().empty()); }), "");
  // ...but at or beyond their end it is an error.
  const auto empty_at_end = attached(0x100, 0);
  EXPECT_EQ(captured_log([&] { EXPECT_TRUE(empty_at_end->content().empty()); }),
            "Can't access content of segment LOAD:0x400100\n");
  // 0xf0 + 0x20 is 0x110, past the 0x100 bytes. The view is not cut down to the 0x10 bytes that
  // exist; it is empty.
  const auto past_end = attached(0xf0, 0x20);
  EXPECT_EQ(captured_log([&] { EXPECT_TRUE(past_end->content().empty()); }),
            "Can't access content of segment LOAD:0x4000f0\n");
  // 0x10 + (UINT64_MAX - 4) wraps to 0xb, which is below 0x100, so a bounds check on the sum alone
  // would pass. The expected result is an empty view and no message.
  const auto wrapping = attached(0x10, UINT64_MAX - 4);
  EXPECT_EQ(captured_log([&] { EXPECT_TRUE(wrapping->content().empty()); }), "");
}

TEST_F(Segment, SettersWithoutNode) {
  // The two setters differ when the node is missing: the physical size is stored in spite of the
  // message, while the file offset keeps its old value.
  const auto lost = without_node(0x20, 0x10);
  EXPECT_EQ(captured_log([&] { lost->set_physical_size(0x30); }),
            "Can't find the node. The physical size can't be updated\n");
  EXPECT_EQ(lost->physical_size(), 0x30u);
  EXPECT_EQ(lost->node_size(), 0x10u);

  EXPECT_EQ(captured_log([&] { lost->set_file_offset(0x80); }),
            "Can't find the node. The file offset can't be updated\n");
  EXPECT_EQ(lost->file_offset(), 0x20u);

  // With no handler there is no node to keep in step, so both fields are simply set and the node
  // size stays 0.
  morv::Segment detached;
  detached.set_physical_size(0x10);
  detached.set_file_offset(0x20);
  EXPECT_EQ(detached.physical_size(), 0x10u);
  EXPECT_EQ(detached.node_size(), 0u);
  EXPECT_EQ(detached.file_offset(), 0x20u);
}

TEST_F(Segment, SetContentLongerGrowsTheNode) {
  // The message about longer content is expected at this level; TearDown returns to LOG_WARN.
  set_log_level(LogLevel::LOG_INFO);
  const auto segment = attached(0xf0, 0x8);
  const std::vector<uint8_t> bytes(0x18, 0xab);
  EXPECT_EQ(captured_log([&] { segment->set_content(bytes); }),
            "You inserted 0x18 bytes in the segment LOAD@0x8 which is 0x8 wide\n");
  // The node covers every byte written; nothing lands behind it.
  EXPECT_EQ(segment->physical_size(), 0x18u);
  EXPECT_EQ(segment->node_size(), 0x18u);
  EXPECT_TRUE(has_node(0xf0, 0x18));
  // The segment starts at 0xf0 and now holds 0x18 bytes, so the handler has to grow from 0x100 to
  // 0x108.
  EXPECT_EQ(handler_.size(), 0x108u);
  EXPECT_EQ(to_vector(segment->content()), bytes);
  EXPECT_EQ(handler_.content()[0xef], 0xef);
}

TEST_F(Segment, SetContentShorterKeepsTheSize) {
  const auto segment = attached(0x20, 0x8);
  // Field and node disagree on purpose, 0x10 against 8. After the write the physical size is the
  // node's 8 again, and the six bytes behind the two written ones keep their old values.
  segment->store_physical_size(0x10);
  segment->set_content({0xaa, 0xbb});
  EXPECT_EQ(segment->physical_size(), 0x8u);
  EXPECT_TRUE(has_node(0x20, 0x8));
  EXPECT_EQ(to_vector(segment->content()), (std::vector<uint8_t>{0xaa, 0xbb, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}));
}

TEST_F(Segment, SetContentRefusedOrMissingNode) {
  // The node lies far behind the handler's bytes, and the write would end at 0x80000008. It is
  // refused as a whole: size, node and bytes stay as they were.
  const auto far = attached(0x7ffffff8, 0x4);
  EXPECT_EQ(captured_log([&] { far->set_content(std::vector<uint8_t>(0x10, 1)); }), "Write out of range\n");
  EXPECT_EQ(far->physical_size(), 0x4u);
  EXPECT_TRUE(has_node(0x7ffffff8, 0x4));
  EXPECT_EQ(handler_.content(), bytes_from(0, 0x100));

  const auto lost = without_node(0x20, 0x10);
  EXPECT_EQ(captured_log([&] { lost->set_content({1}); }), "Can't find the node for updating content\n");
  EXPECT_EQ(lost->physical_size(), 0x10u);
  EXPECT_EQ(handler_.content()[0x20], 0x20);

  morv::Segment detached;
  detached.set_content(std::vector<uint8_t>(0x30, 5));
  EXPECT_EQ(detached.physical_size(), 0x30u);
  EXPECT_EQ(detached.content_size(), 0x30u);
}

TEST_F(Segment, TypedValuesAttached) {
  // Values are read with the lowest byte first. The last 64-bit value that fits starts at 8, since
  // 8 + 8 is the segment's size 0x10; at 9 the result is 0.
  const auto segment = attached(0x10, 0x10);
  EXPECT_EQ(segment->get_content_value<uint16_t>(0), 0x1110u);
  EXPECT_EQ(segment->get_content_value<uint32_t>(4), 0x17161514u);
  EXPECT_EQ(segment->get_content_value<uint64_t>(8), 0x1f1e1d1c1b1a1918ULL);
  // Reads never leave the segment's bytes.
  EXPECT_EQ(segment->get_content_value<uint64_t>(9), 0u);
  // In 32 bits UINT32_MAX + 2 wraps to 1 and would look like a valid end.
  EXPECT_EQ(segment->get_content_value<uint16_t>(UINT32_MAX), 0u);

  segment->set_content_value<uint64_t>(8, 0x1122334455667788ULL);
  EXPECT_EQ(segment->get_content_value<uint64_t>(8), 0x1122334455667788ULL);
  segment->set_content_value<uint16_t>(0, 0xbeef);
  EXPECT_EQ(handler_.content()[0x10], 0xef);
  EXPECT_EQ(handler_.content()[0x11], 0xbe);

  // A value reaching past the node would overwrite its neighbour: refused.
  const std::vector<uint8_t> before = handler_.content();
  EXPECT_EQ(captured_log([&] { segment->set_content_value<uint32_t>(0xe, 0xffffffff); }), "Write out of range\n");
  EXPECT_EQ(handler_.content(), before);
  EXPECT_EQ(segment->physical_size(), 0x10u);
}

TEST_F(Segment, TypedValuesDetachedAndMissingNode) {
  morv::Segment detached;
  // The segment's own bytes grow to the end of the value, 6 + 4 = 10. A read at 7 would need 11
  // bytes and gives 0, and the later write at 0 does not shrink them.
  detached.set_content_value<uint32_t>(6, 0xa1b2c3d4);
  EXPECT_EQ(detached.physical_size(), 10u);
  EXPECT_EQ(detached.node_size(), 0u);
  EXPECT_EQ(detached.get_content_value<uint32_t>(6), 0xa1b2c3d4u);
  EXPECT_EQ(detached.get_content_value<uint32_t>(7), 0u);
  detached.set_content_value<uint16_t>(0, 0x0102);
  EXPECT_EQ(detached.physical_size(), 10u);

  const auto lost = without_node(0x20, 0x10);
  EXPECT_EQ(captured_log([&] { EXPECT_EQ(lost->get_content_value<uint32_t>(0), 0u); }),
            "Can't find the node associated with this segment\n");
  EXPECT_EQ(captured_log([&] { lost->set_content_value<uint32_t>(0, 1); }),
            "Can't find the node associated with this segment. The content can't be updated\n");
  EXPECT_EQ(handler_.content()[0x20], 0x20);
}

TEST_F(Segment, TypedWriteGrowsBytesUnderANodePastTheEnd) {
  // The node spans 0x100 to 0x108 while the handler ends at 0x100, so none of its bytes exist yet.
  // A value at 4 ends exactly at the node's end and is accepted: the bytes grow to 0x108 and the
  // physical size from 4 to 8.
  const auto segment = attached(0x100, 0x8);
  segment->store_physical_size(0x4);
  segment->set_content_value<uint32_t>(4, 0x01020304);
  EXPECT_EQ(handler_.size(), 0x108u);
  EXPECT_EQ(segment->physical_size(), 0x8u);
  EXPECT_EQ(segment->get_content_value<uint32_t>(4), 0x01020304u);
}

// A truncated file: the node runs past the bytes. A value inside the bytes reads what is there,
// so a read-modify-write (the GOT shift) never writes back a 0 it did not read.
TEST_F(Segment, TypedReadUnderANodePastTheEndReadsTheBytesThatExist) {
  const auto segment = attached(0xf0, 0x1000);
  EXPECT_EQ(segment->get_content_value<uint32_t>(4), 0xf7f6f5f4u);
  // 0xf0 + 8 + 8 is 0x100, so this value ends with the last existing byte. At 0xe a 32-bit read
  // would need two bytes more.
  EXPECT_EQ(segment->get_content_value<uint64_t>(8), 0xfffefdfcfbfaf9f8ULL);
  // Past the last byte nothing is read.
  EXPECT_EQ(segment->get_content_value<uint32_t>(0xe), 0u);
  EXPECT_EQ(segment->get_content_value<uint16_t>(0x10), 0u);
  segment->set_content_value<uint32_t>(4, segment->get_content_value<uint32_t>(4) + 1);
  EXPECT_EQ(segment->get_content_value<uint32_t>(4), 0xf7f6f5f5u);
  EXPECT_EQ(handler_.size(), 0x100u);
}

TEST_F(Segment, PrintGoldenLines) {
  struct Case {
    uint32_t type;
    uint32_t machine;
    uint32_t flags;
    const char* expected;
  };
  // The order is type, virtual address/file offset, physical address, file size/memory size,
  // alignment in decimal, and flags. Only the low three flag bits count: 4 is r, 2 is w, 1 is x,
  // so 0xfffffff8 prints as ---.
  const Case cases[] = {
      {PT_LOAD, EM_X86_64, 0x5, "LOAD 0x00401000/0x001000 0x401000 0x0200/0x0300 4096 r-x"},
      {0x70000001, EM_ARM, 0x4, "ARM_EXIDX 0x00401000/0x001000 0x401000 0x0200/0x0300 4096 r--"},
      {0x70000001, EM_IA_64, 0x6, "IA_64_UNWIND 0x00401000/0x001000 0x401000 0x0200/0x0300 4096 rw-"},
      {0x70000001, EM_X86_64, 0, "UNKNOWN[0x70000001] 0x00401000/0x001000 0x401000 0x0200/0x0300 4096 ---"},
      {0x60000000, EM_X86_64, 0xfffffff8, "UNKNOWN[0x60000000] 0x00401000/0x001000 0x401000 0x0200/0x0300 4096 ---"},
      {0x6474e551, EM_X86_64, 0x7, "GNU_STACK 0x00401000/0x001000 0x401000 0x0200/0x0300 4096 rwx"},
  };
  for (const auto& c : cases) {
    details::Elf64_Phdr header = phdr64(c.type, 0x1000, 0x200, c.flags);
    header.p_memsz = 0x300;
    morv::Segment segment(header, c.machine, 0);
    std::ostringstream os;
    // The capture keeps anything logged while printing out of the test output; no claim is made
    // about it.
    static_cast<void>(captured_log([&] { morv::Segment::print(os, segment); }));
    EXPECT_EQ(os.str(), c.expected);
  }

  // The hex widths of 8, 6, 6, 4 and 4 digits are minimums: longer values are printed in full,
  // shorter ones padded with zeros.
  morv::Segment wide;
  wide.set_type(SegmentType::HP_CORE_UTSNAME);
  wide.set_virtual_address(0x123456789aULL);
  wide.store_file_offset(0x12345678);
  wide.set_physical_address(1);
  wide.store_physical_size(0x12345);
  wide.set_alignment(1);
  std::ostringstream os;
  morv::Segment::print(os, wide);
  EXPECT_EQ(os.str(), "HP_CORE_UTSNAME 0x123456789a/0x12345678 0x000001 0x12345/0x0000 1 ---");

  // This empties the text but not the stream's format state, so a base or fill character left over
  // from the first print would show up in the second line.
  os.str("");
  morv::Segment::print(os, morv::Segment());
  EXPECT_EQ(os.str(), "PT_NULL_ 0x00000000/0x000000 0x000000 0x0000/0x0000 0 ---");
}

TEST_F(Segment, AddFlag) {
  morv::Segment segment;
  segment.add_flag(0x4);
  segment.add_flag(0x1);
  // Setting a flag twice changes nothing: the flags are combined as bits to 5, where a sum would
  // give 9.
  segment.add_flag(0x4);
  EXPECT_EQ(segment.flags(), 0x5u);
}

}  // namespace
}  // namespace morv
