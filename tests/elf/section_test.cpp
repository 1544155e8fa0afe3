/*
 * Exercises a section and its link to the DataHandler that holds the file's bytes. An attached
 * section finds its bytes through a node with its own offset, size and kind, so changes to offset
 * or size have to move the node too; a detached section keeps its own bytes. The fixture supplies
 * a buffer with predictable contents and attaches sections to it. Tests then follow reads, moves,
 * writes and clears through the node, including missing nodes, ranges outside the buffer and
 * disabled content. The later ones cover flags, which depend on the machine, and the printed line.
 */
#include "support/captured_log.hpp"
#include "elf/section.hpp"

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

constexpr uint32_t EM_MIPS = 8, EM_ARM = 40, EM_X86_64 = 62, EM_HEXAGON = 164, EM_AARCH64 = 183;

using test::captured_log;

// Values count up from first and wrap after 0xff. As the fixture's buffer starts at 0, the byte at
// offset n equals n, so bytes_from(0x40, 8) is what a section of 8 bytes at 0x40 must show.
std::vector<uint8_t> bytes_from(uint8_t first, size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

// Copies the view because std::span has no equality operator for EXPECT_EQ to use.
std::vector<uint8_t> to_vector(std::span<const uint8_t> view) { return {view.begin(), view.end()}; }

details::Elf64_Shdr shdr64(uint32_t type, uint64_t offset, uint64_t size, uint64_t flags = 0) {
  // Zero-initialised, so fields not set here, such as the address and alignment, are 0.
  details::Elf64_Shdr header{};
  header.sh_type = type;
  header.sh_offset = offset;
  header.sh_size = size;
  header.sh_flags = flags;
  return header;
}

// 0x100 bytes of 0x00..0xff; sections are attached through nodes of their triple.
class Section : public testing::Test {
 protected:
  // Some tests lower the log level to see info messages. The level outlives a test, so it is put
  // back here to keep later log comparisons independent of test order.
  void TearDown() override { set_log_level(LogLevel::LOG_WARN); }

  // A copy would be detached, so attached sections are handed out by pointer.
  std::unique_ptr<morv::Section> attached(uint64_t offset, uint64_t size, uint32_t type = 1,
                                          uint32_t machine = EM_X86_64) {
    // The qualified name is needed because plain Section means the fixture inside this class.
    auto section = std::make_unique<morv::Section>(shdr64(type, offset, size), machine);
    section->set_name(".test");
    // The node must carry the same offset and size as the header, since that is how the section
    // finds it. Tests for a missing node skip this helper and attach a section without creating
    // one.
    handler_.create_node(offset, size, DataNodeKind::NODE_SECTION);
    section->set_data_handler(&handler_);
    return section;
  }

  // The size is part of the lookup key: a node at the right offset with another size does not
  // count.
  bool has_node(uint64_t offset, uint64_t size) {
    return handler_.get_node(offset, size, DataNodeKind::NODE_SECTION).has_value();
  }

  // GoogleTest builds a new fixture for each test, so writes and nodes made in one test do not
  // reach the next.
  DataHandler handler_{bytes_from(0, 0x100)};
};

TEST_F(Section, ConstructorsFromRecords) {
  details::Elf32_Shdr h32{};
  h32.sh_name = 7;
  h32.sh_type = 0x70000001;
  h32.sh_flags = 0x6;
  h32.sh_addr = 0x1000;
  h32.sh_offset = 0x200;
  h32.sh_size = 0x30;
  h32.sh_link = 3;
  h32.sh_info = 4;
  h32.sh_addralign = 8;
  h32.sh_entsize = 0x18;
  const morv::Section s32(h32, EM_ARM);
  // The header's sh_name of 7 is an offset into a string table, which the constructor does not
  // have. The name stays empty until set_name() is called.
  EXPECT_EQ(s32.name(), "");
  EXPECT_EQ(s32.machine(), EM_ARM);
  EXPECT_EQ(s32.type(), SectionType::ARM_EXIDX);
  EXPECT_EQ(s32.flags(), 0x6u);
  EXPECT_EQ(s32.virtual_address(), 0x1000u);
  EXPECT_EQ(s32.offset(), 0x200u);
  EXPECT_EQ(s32.size(), 0x30u);
  EXPECT_EQ(s32.parsed_size(), 0x30u);
  EXPECT_EQ(s32.link(), 3u);
  EXPECT_EQ(s32.information(), 4u);
  EXPECT_EQ(s32.alignment(), 8u);
  EXPECT_EQ(s32.entry_size(), 0x18u);
  EXPECT_FALSE(s32.content_disabled());
  EXPECT_EQ(s32.data_handler(), nullptr);

  // Offset, size, flags and address all need more than 32 bits, so a narrowing step in the 64-bit
  // constructor would show up below.
  details::Elf64_Shdr h64 = shdr64(0x70000003, 0x1'0000'0000ULL, 0x2'0000'0000ULL, 0x1'0000'0002ULL);
  h64.sh_addr = 0xffff'8000'0000'0000ULL;
  const morv::Section s64(h64, EM_MIPS);
  EXPECT_EQ(s64.type(), SectionType::MIPS_GPTAB);
  EXPECT_EQ(s64.flags(), 0x1'0000'0002ULL);
  EXPECT_EQ(s64.offset(), 0x1'0000'0000ULL);
  EXPECT_EQ(s64.size(), 0x2'0000'0000ULL);
  EXPECT_EQ(s64.parsed_size(), 0x2'0000'0000ULL);
  EXPECT_EQ(s64.virtual_address(), 0xffff'8000'0000'0000ULL);

  const morv::Section built(".new", SectionType::NOTE);
  EXPECT_EQ(built.name(), ".new");
  EXPECT_EQ(built.type(), SectionType::NOTE);
  EXPECT_EQ(built.machine(), 0u);
  EXPECT_EQ(built.size(), 0u);
  EXPECT_EQ(built.data_handler(), nullptr);
}

TEST_F(Section, UngroupedMachineTypeSurvivesAndPrintsUnknown) {
  morv::Section section(shdr64(0x70000003, 0, 0), EM_AARCH64);
  EXPECT_EQ(section_type_to_raw(section.type()), 0x70000003u);
  std::ostringstream os;
  morv::Section::print(os, section);
  // The leading space is what remains of an empty name. After the type come virtual address, file
  // offset, size, entropy and the flag list.
  EXPECT_EQ(os.str(), " (UNKNOWN) 0x00000000/0x00000000 0x0000 0 []");
}

TEST_F(Section, CopyIsDetachedWithOwnBytesOnly) {
  const auto source = attached(0x10, 0x8);
  source->set_content_disabled(true);
  morv::Section copy(*source);
  EXPECT_EQ(copy.data_handler(), nullptr);
  EXPECT_TRUE(copy.content_disabled());
  EXPECT_EQ(copy.name(), ".test");
  EXPECT_EQ(copy.size(), 0x8u);

  source->set_content_disabled(false);
  morv::Section attached_copy(*source);
  // The bytes belong to the source's handler, not to the source, so the copy has none to show even
  // though it keeps the size.
  EXPECT_TRUE(attached_copy.content().empty());
  attached_copy.set_content({1, 2, 3});
  EXPECT_EQ(to_vector(attached_copy.content()), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(attached_copy.size(), 3u);
  // The source's bytes are untouched.
  EXPECT_EQ(to_vector(source->content()), bytes_from(0x10, 8));

  morv::Section detached(".d", SectionType::PROGBITS);
  detached.set_content({9, 8, 7});
  // The null entry just makes the list non-empty, to show that the copy drops its segment links
  // while keeping its own bytes.
  detached.segments().push_back(nullptr);
  morv::Section detached_copy(detached);
  EXPECT_EQ(to_vector(detached_copy.content()), (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_TRUE(detached_copy.segments().empty());
}

TEST_F(Section, ContentViewsTheNodeRange) {
  const auto section = attached(0x20, 0x10);
  const std::span<const uint8_t> view = section->content();
  // Comparing addresses proves that content() is a view into the handler's buffer and not a copy
  // of it.
  EXPECT_EQ(view.data(), handler_.content().data() + 0x20);
  EXPECT_EQ(to_vector(view), bytes_from(0x20, 0x10));
  EXPECT_EQ(to_vector(section->content_or_empty()), bytes_from(0x20, 0x10));
}

TEST_F(Section, ContentEmptyCases) {
  // Size 0 gives nothing, even with a node.
  EXPECT_TRUE(attached(0x20, 0)->content().empty());

  // A detached section shows all its own bytes, whatever its size says.
  morv::Section detached(".d", SectionType::PROGBITS);
  detached.set_content({1, 2, 3, 4, 5});
  // Without a handler, set_size() changes the recorded size but leaves the five stored bytes
  // alone.
  detached.set_size(2);
  EXPECT_EQ(detached.content().size(), 5u);

  // A node reaching past the bytes gives nothing, silently.
  const auto past_end = attached(0xf8, 0x10);
  // 0xf8 + 0x10 is 0x108, past the 0x100 bytes of the buffer. The result is empty, not a shortened
  // view of the 8 bytes that do exist.
  EXPECT_EQ(captured_log([&] { EXPECT_TRUE(past_end->content().empty()); }), "");
  const auto huge = attached(0x0, 0x80000001);
  EXPECT_EQ(captured_log([&] { EXPECT_TRUE(huge->content().empty()); }), "");
  // The end wraps around: UINT64_MAX - 3 + 0x10 comes to 0xc, which a plain comparison of the end
  // with the buffer size would accept.
  const auto wrapping = attached(UINT64_MAX - 3, 0x10);
  EXPECT_EQ(captured_log([&] { EXPECT_TRUE(wrapping->content().empty()); }), "");

  const auto disabled = attached(0x20, 0x10);
  disabled->set_content_disabled(true);
  EXPECT_TRUE(disabled->content().empty());
  EXPECT_TRUE(disabled->content_or_empty().empty());
}

TEST_F(Section, MissingNodeWarnsExceptForNobits) {
  // No node is created for this range, so the lookup fails although the bytes at 0x40 exist in the
  // buffer.
  morv::Section lost(shdr64(1, 0x40, 0x10), EM_X86_64);
  lost.set_name(".lost");
  lost.set_data_handler(&handler_);
  EXPECT_EQ(captured_log([&] { EXPECT_TRUE(lost.content().empty()); }),
            "Section '.lost' does not have content\n");

  // Type 8 is NOBITS, which occupies no file space. A missing node is normal for it, so reading
  // and both setters stay silent and the new values are still stored.
  morv::Section bss(shdr64(8, 0x40, 0x10), EM_X86_64);
  bss.set_name(".bss");
  bss.set_data_handler(&handler_);
  const std::string log = captured_log([&] {
    EXPECT_TRUE(bss.content().empty());
    bss.set_size(0x20);
    bss.set_offset(0x80);
  });
  EXPECT_EQ(log, "");
  EXPECT_EQ(bss.size(), 0x20u);
  EXPECT_EQ(bss.offset(), 0x80u);
}

TEST_F(Section, SettersMoveTheNode) {
  const auto section = attached(0x20, 0x10);
  section->set_offset(0x40);
  EXPECT_TRUE(has_node(0x40, 0x10));
  EXPECT_FALSE(has_node(0x20, 0x10));
  // Moving the offset moves the node, not the bytes. The section now shows what was already at
  // 0x40.
  EXPECT_EQ(to_vector(section->content()), bytes_from(0x40, 0x10));

  section->set_size(0x8);
  EXPECT_TRUE(has_node(0x40, 0x8));
  EXPECT_EQ(to_vector(section->content()), bytes_from(0x40, 0x8));
  // parsed_size() keeps the size read from the header, so it still gives 0x10 after the resize to
  // 0x8.
  EXPECT_EQ(section->parsed_size(), 0x10u);
}

TEST_F(Section, SettersWithoutNode) {
  morv::Section lost(shdr64(1, 0x40, 0x10), EM_X86_64);
  lost.set_name(".lost");
  lost.set_data_handler(&handler_);
  // The two setters differ when the node is missing: set_size() warns and keeps the old 0x10,
  // while set_offset() warns and still stores 0x80.
  EXPECT_EQ(captured_log([&] { lost.set_size(0x20); }), "Node not found. Can't resize the section .lost\n");
  EXPECT_EQ(lost.size(), 0x10u);
  EXPECT_EQ(captured_log([&] { lost.set_offset(0x80); }),
            "Node not found. Can't change the offset of the section .lost\n");
  EXPECT_EQ(lost.offset(), 0x80u);

  // Content-disabled sections only store the values.
  const auto disabled = attached(0x20, 0x10);
  // From here on the node is left where it was, at 0x20 with size 0x10, while the section reports
  // the new offset and size.
  disabled->set_content_disabled(true);
  disabled->set_size(0x30);
  disabled->set_offset(0x50);
  EXPECT_EQ(disabled->size(), 0x30u);
  EXPECT_EQ(disabled->offset(), 0x50u);
  EXPECT_TRUE(has_node(0x20, 0x10));
}

TEST_F(Section, SetContentGrowsNodeAndBuffer) {
  // Lets the notice about the differing size through; it is compared word for word below.
  set_log_level(LogLevel::LOG_INFO);
  // The section ends exactly at the end of the buffer, so writing 0x10 bytes forces growth to 0xf8
  // + 0x10 = 0x108.
  const auto section = attached(0xf8, 0x8);
  const std::vector<uint8_t> bytes(0x10, 0xab);
  EXPECT_EQ(captured_log([&] { section->set_content(bytes); }),
            "You inserted 0x10 bytes in the section '.test' which is 0x8 wide\n");
  EXPECT_EQ(handler_.size(), 0x108u);
  EXPECT_EQ(section->size(), 0x10u);
  EXPECT_TRUE(has_node(0xf8, 0x10));
  EXPECT_EQ(to_vector(section->content()), bytes);
  // The byte just before the section must survive the reallocation and the write.
  EXPECT_EQ(handler_.content()[0xf7], 0xf7);
}

TEST_F(Section, SetContentShrinksNodeAndKeepsBuffer) {
  const auto section = attached(0x20, 0x10);
  section->set_content(std::vector<uint8_t>{0xaa, 0xbb});
  EXPECT_EQ(handler_.size(), 0x100u);
  EXPECT_EQ(section->size(), 2u);
  EXPECT_TRUE(has_node(0x20, 2));
  EXPECT_EQ(handler_.content()[0x20], 0xaa);
  EXPECT_EQ(handler_.content()[0x21], 0xbb);
  // Shrinking to two bytes does not zero the rest of the old range: offset 0x22 keeps its original
  // value.
  EXPECT_EQ(handler_.content()[0x22], 0x22);
}

TEST_F(Section, RefusedWriteChangesNothingInBothForms) {
  // The buffer cannot grow to cover a node this far out, so the write is refused.
  const auto copying = attached(0x7ffffff8, 0x4);
  // One section takes the vector by lvalue and the other as a temporary, so both overloads of
  // set_content() are covered. The new end would be 0x7ffffff8 + 0x10 = 0x80000008.
  const auto moving = attached(0x7ffffff8, 0x4);
  const std::vector<uint8_t> bytes(0x10, 0xcc);
  EXPECT_EQ(captured_log([&] { copying->set_content(bytes); }), "Write out of range\n");
  EXPECT_EQ(captured_log([&] { moving->set_content(std::vector<uint8_t>(bytes)); }), "Write out of range\n");
  for (const morv::Section* section : {copying.get(), moving.get()}) {
    EXPECT_EQ(section->size(), 0x4u);
  }
  // A refused write must leave section size, node and buffer in agreement. Had the node been
  // resized before the refusal, the section could no longer find it by its old size.
  EXPECT_TRUE(has_node(0x7ffffff8, 0x4));
  EXPECT_FALSE(has_node(0x7ffffff8, 0x10));
  EXPECT_EQ(handler_.content(), bytes_from(0, 0x100));
}

TEST_F(Section, SetContentMissingNodeAndNobits) {
  morv::Section lost(shdr64(1, 0x40, 0x10), EM_X86_64);
  lost.set_name(".lost");
  lost.set_data_handler(&handler_);
  EXPECT_EQ(captured_log([&] { lost.set_content({1}); }),
            "Can't find the node. The section's content can't be updated\n");
  EXPECT_EQ(lost.size(), 0x10u);

  set_log_level(LogLevel::LOG_INFO);
  // This NOBITS section does have a node, so the bytes are written into the buffer and the size
  // follows. The type merely changes the wording of the notice.
  const auto bss = attached(0x40, 0x4, 8);
  bss->set_name(".bss");
  EXPECT_EQ(captured_log([&] { bss->set_content({1, 2}); }),
            "You inserted 0x2 bytes in section '.bss' which has SHT_NOBITS type\n");
  EXPECT_EQ(handler_.content()[0x40], 1);
  EXPECT_EQ(bss->size(), 2u);

  const auto disabled = attached(0x60, 0x4);
  // With content disabled, set_content() leaves both the size and the buffer as they were.
  disabled->set_content_disabled(true);
  disabled->set_content({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(disabled->size(), 4u);
  EXPECT_EQ(handler_.content()[0x60], 0x60);
}

TEST_F(Section, Clear) {
  const auto section = attached(0x10, 0x4);
  section->clear(0xee);
  EXPECT_EQ(to_vector(section->content()), std::vector<uint8_t>(4, 0xee));
  // The fill covers 0x10 to 0x13; the next byte shows that it stops at the section's end.
  EXPECT_EQ(handler_.content()[0x14], 0x14);

  // Only the part inside the buffer is cleared.
  attached(0xfe, 0x8)->clear(0);
  // The range 0xfe to 0x105 overlaps the buffer in two bytes. Unlike set_content(), clear() does
  // not grow the buffer to fit the section.
  EXPECT_EQ(handler_.size(), 0x100u);
  EXPECT_EQ(handler_.content()[0xfd], 0xfd);
  EXPECT_EQ(handler_.content()[0xfe], 0);
  EXPECT_EQ(handler_.content()[0xff], 0);
  // The section starts beyond the buffer, so there is nothing to fill and the call just has to
  // return.
  attached(0x200, 0x8)->clear(0);

  morv::Section detached(".d", SectionType::PROGBITS);
  detached.set_content({1, 2, 3});
  // clear() can be chained, and on a detached section it fills the section's own bytes.
  EXPECT_EQ(to_vector(detached.clear(7).content()), std::vector<uint8_t>(3, 7));

  morv::Section lost(shdr64(1, 0x40, 0x10), EM_X86_64);
  lost.set_data_handler(&handler_);
  EXPECT_EQ(captured_log([&] { lost.clear(0); }), "Can't find the node. The section's content can't be cleared\n");

  const auto disabled = attached(0x30, 0x4);
  disabled->set_content_disabled(true);
  disabled->clear(0);
  EXPECT_EQ(handler_.content()[0x30], 0x30);
}

TEST_F(Section, HasFlag) {
  struct Case {
    uint32_t machine;
    uint64_t flags;
    SectionFlag flag;
    bool expected;
  };
  // One raw bit means different flags on different machines: 0x10000000 is MIPS_GPREL on MIPS,
  // X86_64_LARGE on x86-64 and HEX_GPREL on Hexagon. The flag's group therefore has to fit the
  // section's machine once processor bits are set. NONE has no bit to test and gives false even
  // when no flag in the low word is set.
  const Case cases[] = {
      {EM_X86_64, 0x6, SectionFlag::ALLOC, true},
      {EM_X86_64, 0x6, SectionFlag::WRITE, false},
      {EM_X86_64, 0x6, SectionFlag::NONE, false},
      // Without processor bits the low MIPS bits test regardless of the machine.
      {EM_X86_64, 0x1000000, SectionFlag::MIPS_NODUPES, true},
      {EM_X86_64, 0x1000000, SectionFlag::MIPS_GPREL, false},
      {EM_MIPS, 0x10000000, SectionFlag::MIPS_GPREL, true},
      {EM_MIPS, 0x10000000, SectionFlag::X86_64_LARGE, false},
      {EM_MIPS, 0x10000000, SectionFlag::HEX_GPREL, false},
      {EM_X86_64, 0x10000000, SectionFlag::X86_64_LARGE, true},
      {EM_HEXAGON, 0x10000000, SectionFlag::HEX_GPREL, true},
      {EM_ARM, 0x20000000, SectionFlag::ARM_PURECODE, true},
      {EM_ARM, 0x20000000, SectionFlag::MIPS_MERGE, false},
      {203, 0x30000000, SectionFlag::XCORE_SHF_CP_SECTION, true},
      {EM_X86_64, 0x80000000, SectionFlag::EXCLUDE, true},
      // Only the low word of the flags takes part.
      {EM_X86_64, 0x1'0000'0000ULL, SectionFlag::NONE, false},
      {EM_X86_64, 0x4'0000'0000ULL, SectionFlag::EXECINSTR, false},
  };
  for (const auto& c : cases) {
    morv::Section section(shdr64(1, 0, 0, c.flags), c.machine);
    EXPECT_EQ(section.has(c.flag), c.expected)
        << section_flag_name(c.flag) << " flags 0x" << std::hex << c.flags << " machine " << std::dec << c.machine;
  }
}

TEST_F(Section, HasWithoutMachineWarns) {
  // A section built from a name and type has machine 0, so the owner of bit 0x10000000 cannot be
  // decided. The answer is false with a warning, whereas WRITE has no group and needs no machine.
  morv::Section built(".new", SectionType::PROGBITS);
  built.set_flags(0x10000000);
  EXPECT_EQ(captured_log([&] { EXPECT_FALSE(built.has(SectionFlag::MIPS_GPREL)); }),
            "Missing architecture. Can't determine whether the flag is present\n");
  EXPECT_EQ(captured_log([&] { EXPECT_FALSE(built.has(SectionFlag::WRITE)); }), "");
}

TEST_F(Section, AddSetsRawBitOnly) {
  morv::Section section(shdr64(1, 0, 0, 0x1'0000'0000ULL), EM_MIPS);
  section.add(SectionFlag::MIPS_GPREL);
  section.add(SectionFlag::ALLOC);
  // MIPS_GPREL is 0x4'10000000, but its group 4 is not stored: 0x1'0000'0000 | 0x10000000 | 0x2
  // gives 0x1'1000'0002. The high word already in the flags is kept.
  EXPECT_EQ(section.flags(), 0x1'1000'0002ULL);
  EXPECT_TRUE(section.has(SectionFlag::MIPS_GPREL));
}

TEST_F(Section, PrintGoldenLines) {
  const auto text = attached(0x40, 0x10, 1, EM_X86_64);
  text->set_name(".text");
  text->set_virtual_address(0x401040);
  text->set_flags(0x6);
  std::ostringstream os;
  morv::Section::print(os, *text);
  // The section views sixteen different byte values, each appearing once, so the entropy is
  // log2(16) = 4. Flags 0x6 split into ALLOC (0x2) and EXECINSTR (0x4).
  EXPECT_EQ(os.str(), ".text (PROGBITS) 0x00401040/0x00000040 0x0010 4 [ALLOC, EXECINSTR]");

  morv::Section mips(shdr64(1, 0x1234, 0, 0x10000003), EM_MIPS);
  mips.set_name(".sdata");
  mips.set_content({0, 0, 0, 1});
  os.str("");
  morv::Section::print(os, mips);
  // The header size was 0; set_content() raised it to 4. The entropy of three zeros and a one is
  // 0.75 * log2(4/3) + 0.25 * log2(4), about 0.811.
  EXPECT_EQ(os.str(), ".sdata (PROGBITS) 0x00000000/0x00001234 0x0004 0.8112781244591329 [WRITE, ALLOC, MIPS_GPREL]");

  morv::Section built(".new", SectionType::NOTE);
  built.set_flags(0x10000000);
  std::string log = captured_log([&] {
    os.str("");
    morv::Section::print(os, built);
  });
  EXPECT_EQ(os.str(), ".new (NOTE) 0x00000000/0x00000000 0x0000 0 []");
  // One warning for each of the 13 grouped flags.
  size_t warnings = 0;
  // Counts occurrences by resuming the search one character past the previous hit. The expected 13
  // follows from the flag table: 27 rows less the 14 without a group, NONE included.
  for (size_t at = log.find("Missing architecture"); at != std::string::npos;
       at = log.find("Missing architecture", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 13u);
}

TEST_F(Section, TypeNamesOfSharedGroup) {
  std::ostringstream os;
  morv::Section::print(os, morv::Section(shdr64(0x70000000, 0, 0), EM_X86_64));
  morv::Section::print(os, morv::Section(shdr64(0x70000001, 0, 0), EM_HEXAGON));
  // Both lines land in one stream and print() adds no newline, so the space before the second type
  // comes from its empty name.
  EXPECT_EQ(os.str(), " (HEX_ORDERED) 0x00000000/0x00000000 0x0000 0 [] (X86_64_UNWIND) 0x00000000/0x00000000 0x0000 0 []");
}

}  // namespace
}  // namespace morv

namespace morv {
namespace {

// The parser caps the node of a section larger than the handler can hold; the section must
// still find that node to move it.
TEST(SectionLargerThanItsNode, IsFoundByTheCappedSize) {
  DataHandler handler(std::vector<uint8_t>(0x100));
  // Exceeds the largest end a node may have by 0x10000000, so a lookup with the section's full
  // size would find nothing.
  const uint64_t size = DataHandler::MAX_END + 0x10000000;
  auto section = std::make_unique<morv::Section>(shdr64(1, 0x40, size), EM_X86_64);
  handler.create_node(0x40, DataHandler::MAX_END, DataNodeKind::NODE_SECTION);
  section->set_data_handler(&handler);
  const std::string log = captured_log([&] { section->set_offset(0x80); });
  // An empty log means the node was found; a failed lookup would have produced the "Node not
  // found" warning.
  EXPECT_EQ(log, "");
  EXPECT_TRUE(handler.get_node(0x80, DataHandler::MAX_END, DataNodeKind::NODE_SECTION).has_value());
  // The cap applies to the node alone. The section goes on reporting the full size from its header
  // after the move.
  EXPECT_EQ(section->size(), size);
}

}  // namespace
}  // namespace morv
