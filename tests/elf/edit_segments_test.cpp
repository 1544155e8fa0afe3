// Adding and removing segments, and the invariant checker the editing tests run after each edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "support/captured_log.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "support/binary_factory.hpp"
#include "support/elf_invariants.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::captured_info_log;
using test::elf_invariant_violations;


// Looks for a fragment rather than a whole line, so a test can name the part that matters and
// leave out the rest. An empty list gives false.
bool mentions(const std::vector<std::string>& violations, const std::string& text) {
  for (const std::string& line : violations) {
    if (line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A small PIE: PT_PHDR, PT_INTERP, two PT_LOADs, PT_NOTE, PT_GNU_STACK.
void make_pie(BinaryFactory& f) {
  f.binary().header().set_entrypoint(0x1000);
  // The table follows the 64-byte ELF header and has room for exactly the six segments added here,
  // 6 * 56 = 0x150 bytes, so it ends at 0x190. Adding a segment to this function means changing
  // that factor too.
  f.add_segment({.type = SegmentType::PHDR, .offset = 64, .file_size = 6 * 56, .address = 64, .alignment = 8});
  f.add_interpreter("/lib/ld.so", 0x1c0, 0x1c0);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x800, .address = 0});
  // The file part ends at 0x1400 but the memory part is 0x200 longer, which is the room for .bss.
  // Offset 0x1000 and address 0x2000 agree modulo the page size, as a loadable segment requires.
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x400, .address = 0x2000,
                 .memory_size = 0x600, .flags = 6});
  f.add_segment({.type = SegmentType::NOTE, .offset = 0x200, .file_size = 0x20, .address = 0x200, .alignment = 4});
  f.add_segment({.type = SegmentType::GNU_STACK, .flags = 6, .alignment = 16});
  f.add_section({.name = "", .type = SectionType::SHT_NULL_});
  // The size 0xb is the ten characters of the interpreter path and its terminating zero.
  f.add_section({.name = ".interp", .offset = 0x1c0, .size = 0xb, .address = 0x1c0, .flags = 2});
  f.add_section({.name = ".note", .type = SectionType::NOTE, .offset = 0x200, .size = 0x20, .address = 0x200,
                 .flags = 2});
  f.add_section({.name = ".text", .offset = 0x300, .size = 0x500, .address = 0x300, .flags = 6});
  f.add_section({.name = ".data", .offset = 0x1000, .size = 0x400, .address = 0x2000, .flags = 3});
  // A NOBITS section takes no bytes in the file, so .shstrtab can start at the same offset 0x1400
  // without overlapping it.
  f.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 0x1400, .size = 0x200, .address = 0x2400,
                 .flags = 3});
  f.add_section({.name = ".shstrtab", .type = SectionType::STRTAB, .offset = 0x1400, .size = 0x40});
  f.binary().header().set_section_name_table_idx(6);
  f.binary().header().set_section_headers_offset(0x1440);
  // Seven section headers of 64 bytes follow 0x1440, one for each section including the null
  // section.
  f.reserve(0x1440 + 7 * 64);
}

class EditSegments : public testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so an edit made in one test is not seen
  // by the next.
  void SetUp() override { make_pie(f_); }
  Binary& binary() { return f_.binary(); }
  // The positions follow the order in make_pie: 0 PHDR, 1 INTERP, 2 and 3 the loads, 4 NOTE, 5
  // GNU_STACK. After a removal the later ones move down.
  Segment& segment(size_t i) { return *binary().segments()[i]; }

  BinaryFactory f_{ElfClass::ELF64, false, FileType::DYN};
};

TEST_F(EditSegments, FixtureKeepsTheInvariants) { EXPECT_ELF_INVARIANTS(binary()); }

TEST_F(EditSegments, RemovingASegmentDropsItsNodeItsLinksAndOneHeader) {
  Segment& note = segment(4);
  Section& note_section = *binary().sections()[2];
  // .note at 0x200 lies in the PT_NOTE and also in the first PT_LOAD, which covers 0 to 0x800.
  // Removing the note segment may take away just one of the two links.
  ASSERT_EQ(note_section.segments().size(), 2u);
  f_.write_bytes(0x200, std::vector<uint8_t>(0x20, 0x5a));

  binary().remove_segment(note, false);

  EXPECT_EQ(binary().segments().size(), 5u);
  EXPECT_EQ(binary().header().numberof_segments(), 5u);
  EXPECT_EQ(binary().get_segment(SegmentType::NOTE), nullptr);
  ASSERT_EQ(note_section.segments().size(), 1u);
  EXPECT_EQ(note_section.segments()[0]->type(), SegmentType::LOAD);
  // The lookup names the kind because .note has the same offset and size as the segment; the
  // section's own node is a different one.
  EXPECT_FALSE(binary().data_handler()->get_node(0x200, 0x20, DataNodeKind::NODE_SEGMENT));
  EXPECT_EQ(f_.bytes()[0x200], 0x5a);
  // The table was never relocated: no slot is given back.
  EXPECT_EQ(binary().phdr_free_slots(), 0u);
}

TEST_F(EditSegments, RemovingWithClearZeroesTheBytesOfTheSectionsInside) {
  f_.write_bytes(0x1000, std::vector<uint8_t>(0x400, 0x77));
  // This is the first byte of .shstrtab. It shares its offset with .bss, which belongs to the
  // removed segment and claims 0x200 bytes from there on. Clearing by section size without regard
  // to NOBITS would wipe it.
  f_.write_bytes(0x1400, std::vector<uint8_t>{0x2e});
  Section& data = *binary().sections()[4];

  binary().remove_segment(segment(3), true);

  // Removing a segment does not remove its sections. The same .data object stays at index 4 and
  // merely loses its link.
  ASSERT_EQ(binary().sections()[4].get(), &data);
  EXPECT_TRUE(data.segments().empty());
  for (uint8_t byte : data.content()) {
    ASSERT_EQ(byte, 0);
  }
  EXPECT_EQ(f_.bytes()[0x1400], 0x2e);
}

TEST_F(EditSegments, RemovingAfterARelocationGivesASlotBack) {
  // A relocation offset other than 0 marks the program-header table as moved to a place with spare
  // entries. In that state a removed header becomes a free slot, so 9 grows to 10.
  binary().set_phdr_reloc_offset(0x3000);
  binary().set_phdr_free_slots(9);
  binary().remove_segment(segment(5), false);
  EXPECT_EQ(binary().phdr_free_slots(), 10u);
  EXPECT_EQ(binary().segments().size(), 5u);
}

TEST_F(EditSegments, RemovingASegmentOfAnotherBinaryIsRefused) {
  BinaryFactory other(ElfClass::ELF64, false, FileType::DYN);
  // Type, offset and file size are those of the fixture's own PT_NOTE, so a search that compared
  // fields would find that one and remove it.
  Segment& stranger = other.add_segment({.type = SegmentType::NOTE, .offset = 0x200, .file_size = 0x20});
  // Equal fields do not make it ours: segments are found by identity.
  const std::string log = captured_info_log([&] { binary().remove_segment(stranger, true); });
  EXPECT_NE(log.find("Can't find the provided segment"), std::string::npos) << log;
  EXPECT_EQ(binary().segments().size(), 6u);
  EXPECT_NE(binary().get_segment(SegmentType::NOTE), nullptr);
}

// An ET_DYN file whose segments end at file offset 0x9f5 and in memory at 0xc30, with two
// sections behind them and the section-header table at the end; its program-header table
// already has room for nine more entries.
class AddSegmentDyn : public testing::Test {
 protected:
  void SetUp() override {
    // The file end 0x9f5 is not a multiple of 16 and the memory end 0xc30 lies beyond it. An add
    // therefore has to round the offset up and has to choose the address from the memory size, not
    // from the file size.
    f_.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x9f5, .address = 0, .memory_size = 0xc30,
                    .flags = 7});
    f_.add_section({.name = "", .type = SectionType::SHT_NULL_});
    f_.add_section({.name = ".text", .offset = 0x100, .size = 0x8f5, .address = 0x100, .flags = 6});
    f_.add_section({.name = ".comment", .offset = 0x9f5, .size = 0x20});
    f_.add_section({.name = ".shstrtab", .type = SectionType::STRTAB, .offset = 0xa15, .size = 0x30});
    // The marker bytes fill .comment from 0x9f5 to 0xa15, the first bytes behind the segment. They
    // show whether content travels with its section when room is made.
    f_.write_bytes(0x9f5, std::vector<uint8_t>(0x20, 0xcc));
    binary().header().set_section_name_table_idx(3);
    binary().header().set_section_headers_offset(0xa48);
    f_.reserve(0xa48 + 4 * 64);
    // With the table already marked as relocated and nine slots free, the adds in these tests
    // start from a known count.
    binary().set_phdr_reloc_offset(0x40);
    binary().set_phdr_free_slots(9);
  }
  Binary& binary() { return f_.binary(); }

  // Builds a readable segment without an address, leaving the placement to add_segment. It is
  // returned by value and may be passed as a temporary, since the binary keeps an object of its
  // own.
  static Segment load_of(size_t size, uint8_t fill) {
    Segment wanted;
    wanted.set_type(SegmentType::LOAD);
    wanted.set_flags(4);
    wanted.set_content(std::vector<uint8_t>(size, fill));
    return wanted;
  }

  BinaryFactory f_{ElfClass::ELF64, false, FileType::DYN};
};

TEST_F(AddSegmentDyn, NewLoadGoesBehindTheSegmentsAndMovesWhatFollows) {
  Segment wanted = load_of(0x123, 0x11);
  wanted.set_virtual_address(0x777000);  // the address of the argument plays no part
  Segment* added = binary().add_segment(wanted);

  ASSERT_NE(added, nullptr);
  EXPECT_NE(added, &wanted);
  // The segments end at 0x9f5, which is rounded up to a multiple of 16.
  EXPECT_EQ(added->file_offset(), 0xa00u);
  // The address is the file offset 0xa00 plus 0x1000, the first page boundary above the memory end
  // 0xc30. Adding the offset keeps address and offset equal modulo the page size.
  EXPECT_EQ(added->virtual_address(), 0x1a00u);
  EXPECT_EQ(added->physical_address(), 0x1a00u);
  // The 0x123 bytes of content are padded to a multiple of 16, so both sizes become 0x130.
  EXPECT_EQ(added->physical_size(), 0x130u);
  EXPECT_EQ(added->virtual_size(), 0x130u);
  EXPECT_EQ(added->alignment(), binary().page_size());
  // What follows moves by the 0xb bytes of alignment gap between 0x9f5 and 0xa00 plus the 0x130
  // bytes of the segment, 0x13b in total.
  EXPECT_EQ(binary().sections()[2]->offset(), 0x9f5u + 0x13b);
  EXPECT_EQ(binary().sections()[3]->offset(), 0xa15u + 0x13b);
  EXPECT_EQ(binary().sections()[1]->offset(), 0x100u);
  EXPECT_EQ(binary().header().section_headers_offset(), 0xa48u + 0x13b);
  EXPECT_EQ(binary().header().numberof_segments(), 2u);
  EXPECT_EQ(binary().phdr_free_slots(), 8u);
  EXPECT_EQ(binary().segments()[1].get(), added);
  // The moved section still reads its own bytes; the new bytes are the content, then zeros.
  EXPECT_EQ(binary().sections()[2]->content()[0], 0xcc);
  ASSERT_EQ(added->content().size(), 0x130u);
  // Index 0x122 is the last byte that was given; the padding starts right behind it.
  EXPECT_EQ(added->content()[0x122], 0x11);
  EXPECT_EQ(added->content()[0x123], 0);
  // The old place of .comment is now the alignment gap, and its former 0xcc bytes must not remain
  // there.
  EXPECT_EQ(f_.bytes()[0x9f5], 0);
  EXPECT_ELF_INVARIANTS(binary());
}

// lld counts the .relro_padding of PT_GNU_RELRO in its file size, which then reaches past the
// last load into the sections behind it: the new bytes go behind the section it ends in.
TEST_F(AddSegmentDyn, ASegmentEndingInsideASectionDoesNotSplitIt) {
  // The segment runs from 0x800 to 0xa00 and so ends 0xb bytes into .comment, which covers 0x9f5
  // to 0xa15. Inserting at the highest segment end would cut the section in two.
  f_.add_segment({.type = SegmentType::GNU_RELRO, .offset = 0x800, .file_size = 0x200, .address = 0x800,
                  .memory_size = 0x200, .flags = 4});
  // The extra segment was added through the factory, so the slot it uses is taken off the nine by
  // hand.
  binary().set_phdr_free_slots(8);
  Segment* added = binary().add_segment(load_of(0x40, 0x11));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->file_offset(), 0xa20u);  // behind .comment, rounded up to 16
  const Section& comment = *binary().sections()[2];
  EXPECT_EQ(comment.offset(), 0x9f5u);
  ASSERT_EQ(comment.content().size(), 0x20u);
  EXPECT_TRUE(std::all_of(comment.content().begin(), comment.content().end(), [](uint8_t b) { return b == 0xcc; }));
  // The insertion point is the end of .comment, 0xa15. Rounding to 0xa20 costs 0xb bytes and the
  // segment 0x40, which gives 0x4b.
  EXPECT_EQ(binary().sections()[3]->offset(), 0xa15u + 0x4b);
  EXPECT_EQ(added->content()[0], 0x11);
  EXPECT_ELF_INVARIANTS(binary());
}

TEST_F(AddSegmentDyn, SecondLoadLandsBehindTheFirst) {
  Segment* first = binary().add_segment(load_of(0x40, 1));
  Segment* second = binary().add_segment(load_of(0x40, 2));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_GE(second->file_offset(), first->file_offset() + first->physical_size());
  EXPECT_EQ(binary().segments()[2].get(), second);
  // Both contents are read after the second add, since the first segment's bytes would be the ones
  // to suffer if the new room were opened in the wrong place.
  EXPECT_EQ(first->content()[0], 1);
  EXPECT_EQ(second->content()[0], 2);
  EXPECT_ELF_INVARIANTS(binary());
}

TEST_F(AddSegmentDyn, TenthAddFailsWhenNineSlotsWereFree) {
  std::vector<Segment*> added;
  for (int i = 0; i < 9; ++i) {
    added.push_back(binary().add_segment(load_of(0x10, static_cast<uint8_t>(i))));
    ASSERT_NE(added.back(), nullptr) << i;
    // The check runs after each add, so a failure points at the step that broke the layout and not
    // at the sum of nine.
    EXPECT_ELF_INVARIANTS(binary());
  }
  // Taken before the refused add: a full table has to be noticed before any room is made in the
  // file.
  const uint64_t size = f_.bytes().size();
  Segment* tenth = nullptr;
  const std::string log = captured_info_log([&] { tenth = binary().add_segment(load_of(0x10, 9)); });
  EXPECT_EQ(tenth, nullptr);
  EXPECT_NE(log.find("The segment table is full. We can't add segment"), std::string::npos) << log;
  EXPECT_EQ(f_.bytes().size(), size);
  EXPECT_EQ(binary().header().numberof_segments(), 10u);

  // The removal gives one slot back and the next add uses it up, so the count is 0 again at the
  // end. It takes a segment from the middle, which leaves a gap between its neighbours that the
  // invariants have to allow.
  binary().remove_segment(*added[4], false);
  EXPECT_ELF_INVARIANTS(binary());
  EXPECT_NE(binary().add_segment(load_of(0x10, 9)), nullptr);
  EXPECT_EQ(binary().phdr_free_slots(), 0u);
  EXPECT_ELF_INVARIANTS(binary());
}

TEST_F(AddSegmentDyn, AllocationFailureChangesNothing) {
  // A segment that ends near the handler's limit leaves no room for new bytes.
  binary().segments()[0]->set_virtual_size(0x100000);
  auto far = std::make_unique<Segment>();
  far->set_type(SegmentType::NOTE);
  // The segment ends at 0x7ffffff8. Rounding that up to 16 already gives 0x80000000, so the 0x40
  // new bytes would have to start there.
  far->store_file_offset(0x7ffffff0);
  far->store_physical_size(0x8);
  binary().segments().push_back(std::move(far));
  // The segment was pushed straight into the list, which does not touch the header, so the count
  // is raised by hand.
  binary().header().set_numberof_segments(2);
  Segment* added = nullptr;
  const std::string log = captured_info_log([&] { added = binary().add_segment(load_of(0x40, 1)); });
  EXPECT_EQ(added, nullptr);
  EXPECT_NE(log.find("Allocation failed"), std::string::npos) << log;
  // The slot count, the header count and the offsets are read back because a failed add must not
  // leave part of its work behind, such as a used slot without a segment.
  EXPECT_EQ(binary().phdr_free_slots(), 9u);
  EXPECT_EQ(binary().header().numberof_segments(), 2u);
  EXPECT_EQ(binary().sections()[2]->offset(), 0x9f5u);
  EXPECT_EQ(binary().header().section_headers_offset(), 0xa48u);
}

TEST_F(AddSegmentDyn, LoadedSectionGetsItsOwnLoad) {
  Section wanted(".added", SectionType::PROGBITS);
  // The flags are SHF_ALLOC and SHF_EXECINSTR. The segment made for the section translates them to
  // PF_R and PF_X, 4 | 1; without SHF_WRITE it gets no write permission.
  wanted.set_flags(0x2 | 0x4);
  wanted.set_content(std::vector<uint8_t>(0x30, 0x42));
  Section* added = binary().add_section(wanted, true, SectionInsertPosition::POSITION_DEFAULT);

  ASSERT_NE(added, nullptr);
  ASSERT_EQ(added->segments().size(), 1u);
  Segment& load = *added->segments()[0];
  EXPECT_EQ(load.type(), SegmentType::LOAD);
  EXPECT_EQ(load.flags(), 4u | 1u);
  EXPECT_EQ(load.sections(), std::vector<Section*>{added});
  EXPECT_EQ(added->offset(), load.file_offset());
  EXPECT_EQ(added->virtual_address(), load.virtual_address());
  // Section and segment describe the same bytes. The 0x30 bytes of content are a multiple of 16,
  // so no padding is added here.
  EXPECT_EQ(added->size(), load.physical_size());
  EXPECT_EQ(added->parsed_size(), load.physical_size());
  EXPECT_EQ(added->content()[0x2f], 0x42);
  EXPECT_EQ(binary().header().numberof_sections(), 5u);
  // It lies in front of the moved .comment and .shstrtab, so it takes index 2.
  EXPECT_EQ(binary().sections()[2].get(), added);
  // .shstrtab was at index 3 and made room for the new section at index 2.
  EXPECT_EQ(binary().header().section_name_table_idx(), 4u);
  EXPECT_ELF_INVARIANTS(binary());

  const std::string log = captured_info_log([&] {
    // The position behind all content is meant for sections that are not loaded, so asking for it
    // together with a load is refused with a message.
    EXPECT_EQ(binary().add_section(wanted, true, SectionInsertPosition::POSITION_AFTER_CONTENT), nullptr);
  });
  EXPECT_NE(log.find("Unsupported position for inserting loaded section"), std::string::npos) << log;
}

// A library whose RW PT_LOAD ends in a .bss, with unloaded sections behind it; its table
// already has room.
TEST(AddPartsNobits, BssKeepsItsPlaceAcrossAddSegmentAndAddSection) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::DYN);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x800, .address = 0, .flags = 5});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x100, .address = 0x1000,
                 .memory_size = 0x300, .flags = 6});
  f.add_section({.name = "", .type = SectionType::SHT_NULL_});
  f.add_section({.name = ".data", .offset = 0x1000, .size = 0x100, .address = 0x1000, .flags = 3});
  // .bss occupies the memory from 0x1100 to 0x1300 behind the file part of its segment. Its file
  // offset 0x1100 is also that of .comment, so a rule that moves whatever starts at or behind the
  // insertion offset cannot tell the two apart without looking at the type.
  Section& bss = f.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 0x1100, .size = 0x200,
                                .address = 0x1100, .flags = 3});
  Section& comment = f.add_section({.name = ".comment", .offset = 0x1100, .size = 0x10});
  f.add_section({.name = ".shstrtab", .type = SectionType::STRTAB, .offset = 0x1110, .size = 0x20});
  Binary& binary = f.binary();
  binary.header().set_section_name_table_idx(4);
  binary.header().set_section_headers_offset(0x1130);
  f.reserve(0x1130 + 5 * 64);
  binary.set_phdr_reloc_offset(0x40);
  binary.set_phdr_free_slots(9);

  Segment wanted;
  wanted.set_type(SegmentType::LOAD);
  wanted.set_content(std::vector<uint8_t>(0x40, 1));
  ASSERT_NE(binary.add_segment(wanted), nullptr);
  EXPECT_ELF_INVARIANTS(binary);
  // The segments end at 0x1100, which is already a multiple of 16, so .comment moves by just the
  // 0x40 new bytes.
  EXPECT_EQ(comment.offset(), 0x1100u + 0x40);
  // A section that is not loaded has address 0, and moving it in the file must not give it one.
  EXPECT_EQ(comment.virtual_address(), 0u);

  Section note(".note.added", SectionType::PROGBITS);
  note.set_content(std::vector<uint8_t>(0x30, 2));
  ASSERT_NE(binary.add_section(note, false, SectionInsertPosition::POSITION_DEFAULT), nullptr);
  EXPECT_ELF_INVARIANTS(binary);
  // The same Section object can be added a second time because the binary stores its own copy of
  // it.
  ASSERT_NE(binary.add_section(note, false, SectionInsertPosition::POSITION_AFTER_CONTENT), nullptr);
  EXPECT_ELF_INVARIANTS(binary);
  // After three adds .bss still stands where the file part of its segment ends. Had it moved along
  // with .comment, its offset and address would no longer fit the segment that holds it.
  EXPECT_EQ(bss.offset(), 0x1100u);
  EXPECT_EQ(bss.virtual_address(), 0x1100u);
}

// A 64 MiB .bss is memory, not file content: adds behind it do not write it out.
TEST(AddPartsNobits, LargeBssDoesNotGrowTheFile) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  // Shifting 64 left by 20 gives 0x4000000 bytes, far above the limit the file size is held to
  // below.
  constexpr uint64_t bss_size = 64u << 20;
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1000, .address = 0x400000, .flags = 5});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x100, .address = 0x401000,
                 .memory_size = 0x100 + bss_size, .flags = 6});
  f.add_section({.name = "", .type = SectionType::SHT_NULL_});
  f.add_section({.name = ".data", .offset = 0x1000, .size = 0x100, .address = 0x401000, .flags = 3});
  Section& bss = f.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 0x1100, .size = bss_size,
                                .address = 0x401100, .flags = 3});
  f.add_section({.name = ".shstrtab", .type = SectionType::STRTAB, .offset = 0x1100, .size = 0x20});
  Binary& binary = f.binary();
  binary.header().set_section_name_table_idx(3);
  binary.header().set_section_headers_offset(0x1120);
  f.reserve(0x1120 + 4 * 64);
  binary.set_configured_page_size(0x1000);
  binary.set_phdr_reloc_offset(0x40);
  binary.set_phdr_free_slots(9);

  Segment wanted;
  wanted.set_type(SegmentType::LOAD);
  wanted.set_content(std::vector<uint8_t>(0x10, 1));
  Segment* added = binary.add_segment(wanted);
  ASSERT_NE(added, nullptr);
  // The file content of the segments ends at 0x1100 and an ET_EXEC places new segments on whole
  // pages, so the next offset is 0x2000. Counting .bss as file content would put it some 64 MiB
  // further on.
  EXPECT_EQ(added->file_offset(), 0x2000u);
  Section names(".names", SectionType::STRTAB);
  names.set_content(std::vector<uint8_t>(0x30, 2));
  Section* section = binary.add_section(names, false, SectionInsertPosition::POSITION_AFTER_CONTENT);
  ASSERT_NE(section, nullptr);
  // The 0x10 bytes of the segment were padded to one page, so the content ends at 0x3000. The
  // section's 0x30 bytes then bring the file to about 0x3030, under the 0x4000 checked next.
  EXPECT_EQ(section->offset(), 0x3000u);
  EXPECT_LT(binary.data_handler()->size(), 0x4000u);
  EXPECT_EQ(bss.virtual_address(), 0x401100u);
  EXPECT_ELF_INVARIANTS(binary);
}

// A new segment holds exactly the bytes it was given: zeros, zeros up to a last byte, and the
// bytes of a segment of the same binary (where its address leaves room), which making room for
// the copy moves.
TEST(AddPartsContent, NewSegmentsHoldTheirBytes) {
  // The two types pad differently, ET_EXEC to whole pages and ET_DYN to 16 bytes, so the contents
  // are tried with both.
  for (const FileType type : {FileType::EXEC, FileType::DYN}) {
    BinaryFactory f(ElfClass::ELF64, false, type);
    f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1000, .address = 0x400000, .flags = 5});
    f.add_section({.name = "", .type = SectionType::SHT_NULL_});
    f.add_section({.name = ".shstrtab", .type = SectionType::STRTAB, .offset = 0x1000, .size = 0x20});
    Binary& binary = f.binary();
    binary.header().set_section_name_table_idx(1);
    binary.header().set_section_headers_offset(0x1020);
    f.reserve(0x1020 + 2 * 64);
    binary.set_configured_page_size(0x1000);
    binary.set_phdr_reloc_offset(0x40);
    binary.set_phdr_free_slots(9);

    std::vector<uint8_t> counted(0x1234);
    // The values count up from 1 and wrap from 255 to 0, so bytes shifted by a small distance no
    // longer match. The length 0x1234 is a multiple of neither 16 nor the page size, which makes
    // both types add padding.
    std::iota(counted.begin(), counted.end(), uint8_t{1});
    std::vector<uint8_t> last_set(0x2000, 0);
    // The one byte that is not zero sits at the very end, at 0x1fff, where it would be lost if the
    // content were taken to end with its leading zeros.
    last_set.back() = 0x5a;
    // The content may be longer than the bytes given, because of the padding, but what follows
    // them must be zero. The size is compared first, so that neither the comparison nor the start
    // of the tail runs past the end.
    const auto holds = [](const Segment& segment, const std::vector<uint8_t>& bytes) {
      const std::span<const uint8_t> content = segment.content();
      return content.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), content.begin()) &&
             std::all_of(content.begin() + static_cast<std::ptrdiff_t>(bytes.size()), content.end(),
                         [](uint8_t b) { return b == 0; });
    };
    // The counted bytes come last, so the segment at the back of the list, which is copied further
    // down, is the one holding them.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>(0x3000, 0), last_set, counted}) {
      Segment wanted;
      wanted.set_type(SegmentType::LOAD);
      wanted.set_content(bytes);
      const Segment* added = binary.add_segment(wanted);
      ASSERT_NE(added, nullptr);
      EXPECT_TRUE(holds(*added, bytes)) << bytes.size();
    }
    // The copy asks for the address of the segment it is taken from. An ET_EXEC keeps a given
    // address, so it would overlap its own source; an ET_DYN ignores it and chooses a new one.
    if (type == FileType::DYN) {
      // The argument is a segment of the binary being edited. If its bytes were read from the old
      // offset after the room was made, the new segment would hold something else.
      const Segment* copied = binary.add_segment(*binary.segments().back());
      ASSERT_NE(copied, nullptr);
      EXPECT_TRUE(holds(*copied, counted));
    }
    EXPECT_ELF_INVARIANTS(binary);
  }
}

// One row of the parameterised test: a file type and the part of the log message expected for it.
struct RefusedType {
  FileType type;
  const char* message;
};

// The fixture needs no state of its own; GoogleTest runs the test body once for each row, which it
// reads through GetParam.
class AddSegmentRefused : public testing::TestWithParam<RefusedType> {};

TEST_P(AddSegmentRefused, OnlyExecutablesAndSharedObjectsTakeSegments) {
  BinaryFactory f(ElfClass::ELF64, false, GetParam().type);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x100, .address = 0});
  Segment wanted;
  wanted.set_type(SegmentType::LOAD);
  Segment* added = nullptr;
  const std::string log = captured_info_log([&] { added = f.binary().add_segment(wanted); });
  EXPECT_EQ(added, nullptr);
  EXPECT_NE(log.find(GetParam().message), std::string::npos) << log;
  // The refusal has to come before the list is touched, so the one segment from the set-up is
  // still alone.
  EXPECT_EQ(f.binary().segments().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Types, AddSegmentRefused,
                         testing::Values(RefusedType{FileType::REL, "Adding segment for REL is not implemented"},
                                         RefusedType{FileType::CORE, "Adding segment for CORE is not implemented"}));

// A static ET_EXEC at 0x400000 with a page size of 0x1000 and room for more program headers.
class AddSegmentExec : public testing::Test {
 protected:
  void SetUp() override {
    // The image ends at 0x1234 in the file and at 0x401234 in memory, in the middle of a page in
    // both cases, so page rounding shows in each expected value.
    f_.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1234, .address = 0x400000, .flags = 5});
    f_.add_section({.name = "", .type = SectionType::SHT_NULL_});
    f_.add_section({.name = ".text", .offset = 0x100, .size = 0x1134, .address = 0x400100, .flags = 6});
    f_.add_section({.name = ".shstrtab", .type = SectionType::STRTAB, .offset = 0x1234, .size = 0x20});
    binary().header().set_section_name_table_idx(2);
    // .shstrtab ends at 0x1254; the table starts at the next multiple of 8 and its three entries
    // end at 0x1318, below the page boundary 0x2000 where the first new segment goes.
    binary().header().set_section_headers_offset(0x1258);
    f_.reserve(0x1258 + 3 * 64);
    binary().set_configured_page_size(0x1000);
    binary().set_phdr_reloc_offset(0x40);
    binary().set_phdr_free_slots(9);
  }
  Binary& binary() { return f_.binary(); }
  BinaryFactory f_{ElfClass::ELF64, false, FileType::EXEC};
};

TEST_F(AddSegmentExec, ContentIsPaddedToWholePages) {
  Segment wanted;
  wanted.set_type(SegmentType::LOAD);
  wanted.set_content(std::vector<uint8_t>(0x1801, 0x99));
  Segment* added = binary().add_segment(wanted);

  ASSERT_NE(added, nullptr);
  // 0x1801 bytes need two pages, and the memory size is padded to the same 0x2000.
  EXPECT_EQ(added->physical_size(), 0x2000u);
  EXPECT_EQ(added->virtual_size(), 0x2000u);
  EXPECT_EQ(added->file_offset(), 0x2000u);
  // The base is the next power of two above the image end 0x401234, which is 0x800000. Adding the
  // file offset 0x2000 keeps address and offset equal modulo the page size.
  EXPECT_EQ(added->virtual_address(), 0x800000u + 0x2000);
  EXPECT_EQ(added->content()[0x1800], 0x99);
  // The loop starts at the first byte behind the content, so it covers the padding up to the end
  // of the second page.
  for (size_t i = 0x1801; i < 0x2000; ++i) {
    ASSERT_EQ(added->content()[i], 0) << i;
  }
  // The section-header table lay in front of the new bytes and stays.
  EXPECT_EQ(binary().header().section_headers_offset(), 0x1258u);
  EXPECT_ELF_INVARIANTS(binary());
}

TEST_F(AddSegmentExec, GivenAddressIsKeptAndAnOverlappingOneRefused) {
  Segment wanted;
  wanted.set_type(SegmentType::LOAD);
  wanted.set_content(std::vector<uint8_t>(0x10, 1));
  wanted.set_virtual_address(0x600000);
  Segment* added = binary().add_segment(wanted);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->virtual_address(), 0x600000u);
  EXPECT_ELF_INVARIANTS(binary());

  // The image ends at 0x401234, below the requested 0x401800, but both fall in the page that
  // starts at 0x401000. The overlap shows when memory is compared by whole pages.
  wanted.set_virtual_address(0x401800);
  const std::string log = captured_info_log([&] { EXPECT_EQ(binary().add_segment(wanted), nullptr); });
  EXPECT_NE(log.find("would overlap an existing segment in memory"), std::string::npos) << log;
  EXPECT_EQ(binary().segments().size(), 2u);
  // The first add took one of the nine slots, and the refused one must not take another.
  EXPECT_EQ(binary().phdr_free_slots(), 8u);
}

TEST_F(AddSegmentExec, StackSegmentWithoutContentTakesItsDefaultAlignment) {
  Segment wanted;
  wanted.set_type(SegmentType::GNU_STACK);
  wanted.set_flags(6);
  Segment* added = binary().add_segment(wanted);
  ASSERT_NE(added, nullptr);
  // An empty segment is not padded up to a page: its sizes stay 0, although its offset is still
  // rounded up to 0x2000.
  EXPECT_EQ(added->physical_size(), 0u);
  EXPECT_EQ(added->virtual_size(), 0u);
  EXPECT_EQ(added->alignment(), 16u);
  EXPECT_EQ(added->file_offset(), 0x2000u);
  EXPECT_EQ(binary().segments().back().get(), added);
  EXPECT_ELF_INVARIANTS(binary());
}

// Past half the 32-bit address space, and past 4 GiB in a 64-bit file, the new segment goes
// right above the image instead of at the next power of two; one that would run past the
// class's address space is refused.
TEST(AddSegmentExecHigh, FarUpTheSegmentGoesRightAboveTheImage) {
  // One image position and the address expected for the new segment. An expected value of 0 can
  // stand for a refusal because each accepted case lies above the image.
  struct Case {
    ElfClass elf_class;
    uint64_t image_address;
    uint64_t expected;  // 0: refused
  };
  // In each row the 0x2000 is the file offset of the new segment. An image at 0x08048000 ends at
  // 0x08049234, so the base is 0x10000000. At 0x80001000 in ELF32 the end 0x80002234 is rounded up
  // to the page 0x80003000. At 0xffffd000 the rounded end is 0xfffff000, and adding 0x2000 passes
  // 4 GiB.
  for (const Case& c : {Case{ElfClass::ELF32, 0x08048000, 0x10000000 + 0x2000},
                        Case{ElfClass::ELF32, 0x80001000, 0x80003000 + 0x2000}, Case{ElfClass::ELF32, 0xffffd000, 0},
                        Case{ElfClass::ELF64, 0x80001000, 0x100000000 + 0x2000},
                        Case{ElfClass::ELF64, 0x100001000, 0x100003000 + 0x2000}}) {
    // Names the row in the message of a failed check, since the loop runs them in a single test.
    SCOPED_TRACE(c.image_address);
    const bool is64 = c.elf_class == ElfClass::ELF64;
    BinaryFactory f(c.elf_class, false, FileType::EXEC);
    f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1234, .address = c.image_address, .flags = 5});
    f.add_section({.name = "", .type = SectionType::SHT_NULL_});
    f.add_section({.name = ".shstrtab", .type = SectionType::STRTAB, .offset = 0x1234, .size = 0x20});
    f.binary().header().set_section_name_table_idx(1);
    f.binary().header().set_section_headers_offset(0x1258);
    // A section header takes 64 bytes in ELF64 and 40 in ELF32.
    f.reserve(0x1258 + 2 * (is64 ? 64 : 40));
    f.binary().set_configured_page_size(0x1000);
    // The table is placed right behind the ELF header, which is 64 bytes long in ELF64 and 52
    // (0x34) in ELF32.
    f.binary().set_phdr_reloc_offset(is64 ? 0x40 : 0x34);
    f.binary().set_phdr_free_slots(9);
    Segment wanted;
    wanted.set_type(SegmentType::LOAD);
    wanted.set_content(std::vector<uint8_t>(0x10, 1));
    if (c.expected == 0) {
      const std::string log = captured_info_log([&] { EXPECT_EQ(f.binary().add_segment(wanted), nullptr); });
      EXPECT_NE(log.find("would lie beyond the address space"), std::string::npos) << log;
      EXPECT_EQ(f.binary().segments().size(), 1u);
      continue;
    }
    Segment* added = f.binary().add_segment(wanted);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->virtual_address(), c.expected);
    EXPECT_EQ(added->file_offset(), 0x2000u);
    EXPECT_ELF_INVARIANTS(f.binary());
  }
}

// The checker itself: each rule it enforces is broken once on the fixture.
class ElfInvariants : public EditSegments {};

TEST_F(ElfInvariants, CountsMustMatchTheLists) {
  // Just the header fields are changed; the lists still hold seven sections and six segments. Both
  // faults are set at once, which also shows that the checker goes on after its first finding.
  binary().header().set_numberof_sections(3);
  binary().header().set_numberof_segments(9);
  const auto violations = elf_invariant_violations(binary());
  EXPECT_TRUE(mentions(violations, "e_shnum 3 but 7 sections"));
  EXPECT_TRUE(mentions(violations, "e_phnum 9 but 6 segments"));
}

TEST_F(ElfInvariants, AttachedPartsMustFindTheirNodes) {
  // The nodes are taken from the handler directly, so .text and the second load still expect to
  // find theirs by offset and size.
  binary().data_handler()->remove_node(0x300, 0x500, DataNodeKind::NODE_SECTION);
  binary().data_handler()->remove_node(0x1000, 0x400, DataNodeKind::NODE_SEGMENT);
  const auto violations = elf_invariant_violations(binary());
  EXPECT_TRUE(mentions(violations, "section 3 '.text' [0x300, +0x500) finds no node"));
  EXPECT_TRUE(mentions(violations, "segment 3 LOAD off 0x1000"));
}

TEST_F(ElfInvariants, SectionBytesMustNotOverlap) {
  // .text now starts at 0x210, while .note runs from 0x200 to 0x220, so they share 0x10 bytes.
  binary().sections()[3]->set_offset(0x210);
  EXPECT_TRUE(mentions(elf_invariant_violations(binary()), "'.note' [0x200, +0x20) overlaps section 3 '.text'"));
}

TEST_F(ElfInvariants, LoadsMustBeSortedCongruentAndDisjoint) {
  // The first load covers 0 to 0x800 in memory. With its 0x600 bytes the second one now covers
  // 0x400 to 0xa00 and runs into it.
  segment(3).set_virtual_address(0x400);
  auto violations = elf_invariant_violations(binary());
  EXPECT_TRUE(mentions(violations, "overlaps in memory"));
  // This address is clear of the first load, but its low twelve bits are 0x100 while those of the
  // file offset 0x1000 are 0.
  segment(3).set_virtual_address(0x2100);
  violations = elf_invariant_violations(binary());
  EXPECT_TRUE(mentions(violations, "is not congruent modulo 0x1000"));
  // The two loads change sides: the later entry of the list now has the lower address, without any
  // overlap in memory.
  segment(3).set_virtual_address(0);
  segment(2).set_virtual_address(0x10000);
  EXPECT_TRUE(mentions(elf_invariant_violations(binary()), "is not sorted after"));
  segment(2).set_virtual_address(0);
  segment(3).set_virtual_address(0x2000);
  // The first load ends at file offset 0x800, so the two share a single byte, the one at 0x7ff.
  // The address 0x27ff keeps the loads congruent and apart in memory, which leaves the file
  // overlap as the fault being tested.
  segment(3).set_file_offset(0x7ff);
  segment(3).set_virtual_address(0x27ff);
  EXPECT_TRUE(mentions(elf_invariant_violations(binary()), "overlaps in the file"));
}

TEST_F(ElfInvariants, SectionTableMustOverlapNoContent) {
  // The seven headers take 0x1c0 bytes. Starting at 0x13f0, the table covers the last 0x10 bytes
  // of .data, and these belong to the second load too, so both findings are expected.
  binary().header().set_section_headers_offset(0x13f0);
  const auto violations = elf_invariant_violations(binary());
  EXPECT_TRUE(mentions(violations, "section-header table [0x13f0, +0x1c0) overlaps section 4 '.data'"));
  EXPECT_TRUE(mentions(violations, "overlaps segment 3 LOAD"));
}

TEST_F(ElfInvariants, PhdrMustCoverTheTableInsideALoad) {
  // Five entries of 56 bytes make 0x118, one short of the 0x150 that six segments need.
  segment(0).set_physical_size(5 * 56);
  EXPECT_TRUE(mentions(elf_invariant_violations(binary()), "PT_PHDR of 0x118 bytes for a table of 0x150"));
  // The size is put back before the next rule is broken, so that each message has a single cause.
  segment(0).set_physical_size(6 * 56);
  binary().header().set_program_headers_offset(0x40 + 56);
  EXPECT_TRUE(mentions(elf_invariant_violations(binary()), "PT_PHDR at 0x40 but e_phoff 0x78"));
  binary().header().set_program_headers_offset(0x40);
  // The address falls in the hole between the loads, which cover 0 to 0x800 and 0x2000 to 0x2600.
  segment(0).set_virtual_address(0x1040);
  EXPECT_TRUE(mentions(elf_invariant_violations(binary()), "PT_PHDR lies inside no PT_LOAD"));
  // Once the table has room for more entries the segment may be larger than the entries.
  segment(0).set_virtual_address(0x40);
  segment(0).set_physical_size(0x400);
  // The offset 0x190 is the end of the six entries, 0x40 + 0x150. The enlarged segment reaches
  // from 0x40 to 0x440 and so still lies inside the first load, as the rule before demands.
  binary().set_phdr_reloc_offset(0x190);
  EXPECT_ELF_INVARIANTS(binary());
}

}  // namespace
}  // namespace morv
