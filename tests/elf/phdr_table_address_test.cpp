// Where a program-header table that was given room lands: at the address older loaders compute
// from the image base, on a word boundary, and clear of every other byte of the file.
#include <gtest/gtest.h>

#include <string>

#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "support/binary_factory.hpp"
#include "support/captured_log.hpp"
#include "support/elf_invariants.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::captured_log;

constexpr uint32_t PF_RW = 6;

// A static executable whose .bss reaches 0x5000 bytes past its file image.
TEST(PhdrTableAddress, NewLoadLiesBehindTheMemoryImageAtTheImageBase) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  f.add_section({.name = ".text", .offset = 0x100, .size = 0xf00, .address = 0x400100, .flags = 6});
  f.add_section({.name = ".data", .offset = 0x1000, .size = 0x200, .address = 0x401000, .flags = 3});
  f.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 0x1200, .size = 0x4e00,
                 .address = 0x401200, .flags = 3});
  f.add_section({.name = ".comment", .offset = 0x1200, .size = 0x20});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1000, .address = 0x400000, .flags = 5});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x200, .address = 0x401000,
                 .memory_size = 0x5000, .flags = PF_RW});
  Binary& binary = f.binary();
  binary.header().set_section_headers_offset(0x1220);
  f.reserve(0x1220 + 4 * 64);
  f.write_bytes(0x1200, {'G', 'C', 'C'});

  ASSERT_EQ(binary.relocate_phdr_table(), 0x6000u);
  EXPECT_ELF_INVARIANTS(binary);
  const Segment& table = *binary.segments()[2];
  EXPECT_EQ(table.file_offset(), 0x6000u);
  EXPECT_EQ(table.virtual_address(), 0x406000u);
  constexpr uint64_t inserted = 0x6000 - 0x1200 + (2 + 10) * 56;
  EXPECT_EQ(binary.sections()[3]->offset(), 0x1200u + inserted);
  EXPECT_EQ(binary.sections()[3]->content()[0], 'G');
  EXPECT_EQ(binary.header().section_headers_offset(), 0x1220u + inserted);
  // The .bss has no bytes to move and stays with its segment.
  EXPECT_EQ(binary.sections()[2]->offset(), 0x1200u);
  EXPECT_EQ(binary.sections()[2]->virtual_address(), 0x401200u);
}

// A memory image near 2 GiB leaves no room in the file behind it; the gap takes the table.
TEST(PhdrTableAddress, NewLoadBeyondTheFileLimitGivesWayToTheGap) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x800, .address = 0x400000, .flags = 5});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x100, .address = 0x401000,
                 .memory_size = 0x7ffff000, .flags = PF_RW});
  Binary& binary = f.binary();
  const uint64_t size = binary.data_handler()->size();
  const std::string log = captured_log([&] { EXPECT_EQ(binary.relocate_phdr_table(), 0x800u); });
  EXPECT_NE(log.find("Allocation failed"), std::string::npos) << log;
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(binary.data_handler()->size(), size);
  EXPECT_EQ(binary.header().numberof_segments(), 2u);
}

// The programs below are linked at 0x10000, where the header page cannot go lower: their
// tables move into a gap.
TEST(PhdrTableAddress, GapTableStartsOnAWordBoundary) {
  for (ElfClass elf_class : {ElfClass::ELF32, ElfClass::ELF64}) {
    const uint64_t entry = elf_class == ElfClass::ELF32 ? 32 : 56;
    const uint64_t aligned = elf_class == ElfClass::ELF32 ? 0x128c : 0x1290;
    BinaryFactory f(elf_class, false, FileType::EXEC);
    f.add_segment({.type = SegmentType::PHDR, .offset = f.is64() ? 64u : 52u, .file_size = 3 * entry,
                   .address = 0x10000u + (f.is64() ? 64 : 52), .alignment = 8});
    f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1289, .address = 0x10000, .flags = 5});
    f.add_segment({.type = SegmentType::LOAD, .offset = 0x2000, .file_size = 0x100, .address = 0x12000});
    Binary& binary = f.binary();

    ASSERT_EQ(binary.relocate_phdr_table(), aligned);
    EXPECT_ELF_INVARIANTS(binary);
    EXPECT_EQ(binary.header().program_headers_offset(), aligned);
    EXPECT_EQ(binary.phdr_free_slots(), (0x2000 - aligned) / entry - 3);
    // The first PT_LOAD grows over the whole gap, the padding included.
    EXPECT_EQ(binary.segments()[1]->physical_size(), 0x2000u);
    const Segment& phdr = *binary.segments()[0];
    EXPECT_EQ(phdr.file_offset(), aligned);
    EXPECT_EQ(phdr.virtual_address(), 0x10000u + aligned);
    EXPECT_EQ(phdr.physical_size(), 0x2000u - aligned);
  }
}

// Three PT_LOADs with a 36-slot gap and a 141-slot one; what lies in the larger one, or a
// segment in front of it that older loaders would not find the table through, leaves the
// smaller gap.
TEST(PhdrTableAddress, GapLeavesEveryOtherByteAlone) {
  enum class Obstacle { NONE, SECTION_TABLE, NOTE_BYTES, OTHER_BASE };
  struct Case {
    Obstacle obstacle;
    uint64_t table;
  };
  const Case cases[] = {{Obstacle::NONE, 0x1100},
                        {Obstacle::SECTION_TABLE, 0x800},
                        {Obstacle::NOTE_BYTES, 0x800},
                        {Obstacle::OTHER_BASE, 0x800}};
  for (const Case& c : cases) {
    BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
    f.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 5 * 56, .address = 0x10040});
    f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x800, .address = 0x10000, .flags = 5});
    const uint64_t middle = c.obstacle == Obstacle::OTHER_BASE ? 0x12000 : 0x11000;
    f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x100, .address = middle});
    f.add_segment({.type = SegmentType::LOAD, .offset = 0x3000, .file_size = 0x100, .address = 0x15000});
    f.add_segment({.type = SegmentType::NOTE, .offset = c.obstacle == Obstacle::NOTE_BYTES ? 0x2000u : 0x200u,
                   .file_size = 0x20, .address = 0x10200, .alignment = 4});
    f.add_section({.name = ".interp", .offset = 0x158, .size = 0x1c, .address = 0x10158, .flags = 2});
    f.add_section({.name = ".text", .offset = 0x1000, .size = 0x100, .address = middle, .flags = 6});
    Binary& binary = f.binary();
    binary.header().set_section_headers_offset(c.obstacle == Obstacle::SECTION_TABLE ? 0x2000 : 0x3100);
    f.reserve(0x3100 + 64);

    EXPECT_EQ(binary.relocate_phdr_table(), c.table) << static_cast<int>(c.obstacle);
    EXPECT_ELF_INVARIANTS(binary);
  }
}

}  // namespace
}  // namespace morv
