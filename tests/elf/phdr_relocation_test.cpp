/*
 * Builds small ELF images in memory, asks relocate_phdr_table() for room for more program headers,
 * and checks the returned offset, the free slots and how offsets, addresses and bytes moved. The
 * tests cover four ways to get that room: shifting what follows the table, adding a PT_LOAD, using
 * a gap between two PT_LOADs, and turning a bss part into file bytes with the table behind it. A
 * result of 0 means that no way worked, and the binary must then be as it was. Two builder
 * functions supply layouts that several tests share, and the last test checks load_alignment()
 * separately.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/captured_log.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"
#include "support/elf_invariants.hpp"

namespace morv {
namespace {

using test::BinaryFactory;

using test::captured_log;

constexpr uint32_t PF_RX = PF_R | PF_X;
constexpr uint32_t PF_RW = PF_R | PF_W;

// A position-independent executable with 13 program headers; the table ends at 0x318 where
// the interpreter path begins.
void build_pie(BinaryFactory& f) {
  // The tests look sections up by their position here: 0 is .interp, 1 .text, 2 .data, 3 .comment.
  // The last has no address, so its offset may move while its address must stay 0.
  f.add_section({.name = ".interp", .offset = 0x318, .size = 0x1c, .address = 0x318, .flags = 2});
  f.add_section({.name = ".text", .offset = 0x1000, .size = 0x200, .address = 0x1000, .flags = 6});
  f.add_section({.name = ".data", .offset = 0x2000, .size = 0x100, .address = 0x3000, .flags = 3});
  f.add_section({.name = ".comment", .offset = 0x2100, .size = 0x20});
  // The table takes 13 * 56 = 0x2d8 bytes from 0x40 and so ends at 0x318, flush against .interp.
  // Adding or dropping a segment in this function breaks that match and the expectations built on
  // it.
  f.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 13 * 56, .address = 0x40, .alignment = 8});
  f.add_interpreter("/lib64/ld-linux-x86-64.so.2", 0x318, 0x318);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x600, .address = 0});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x200, .address = 0x1000, .flags = PF_RX});
  // This segment lies 0x1000 higher in memory than in the file, so a mix-up of offsets and
  // addresses shows up in the data checks.
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x2000, .file_size = 0x100, .address = 0x3000, .flags = PF_RW});
  f.add_segment({.type = SegmentType::DYNAMIC, .offset = 0x2080, .file_size = 0x80, .address = 0x3080, .alignment = 8});
  // Three identical notes bring the number of segments to the 13 that PT_PHDR declares.
  for (int i = 0; i < 3; ++i) {
    f.add_segment({.type = SegmentType::NOTE, .offset = 0x400, .file_size = 0x20, .address = 0x400, .alignment = 4});
  }
  f.add_segment({.type = SegmentType::GNU_EH_FRAME, .offset = 0x500, .file_size = 0x40, .address = 0x500, .alignment = 4});
  f.add_segment({.type = SegmentType::GNU_STACK, .alignment = 16});
  f.add_segment({.type = SegmentType::GNU_RELRO, .offset = 0x2000, .file_size = 0x80, .address = 0x3000, .alignment = 1});
  f.add_segment({.type = SegmentType::TLS, .offset = 0x2000, .file_size = 0x10, .address = 0x3000, .alignment = 8});
  f.binary().header().set_entrypoint(0x1000);
  f.binary().header().set_section_headers_offset(0x2200);
  f.reserve(0x2200 + 4 * 64);
  f.add_dynamic_entry(DynamicTag::STRTAB, 0x400);
  // This value is a size. It is larger than the insertion point 0x318, so code that shifted
  // entries by their number alone, without looking at the tag, would change it.
  f.add_dynamic_entry(DynamicTag::STRSZ, 0x500);
  f.add_dynamic_entry(DynamicTag::PLTGOT, 0x3000);
  f.add_dynamic_symbol({.name = "main", .value = 0x1010, .shndx = 2});
  // GOT[0] holds the dynamic table's address; a RELATIVE word points into .text.
  f.write_bytes(0x2000, {0x80, 0x30, 0, 0, 0, 0, 0, 0});
  f.write_bytes(0x2010, {0x00, 0x11, 0, 0, 0, 0, 0, 0});
  // The addend repeats the 0x1100 stored at file offset 0x2010, which is address 0x3010. Both
  // copies have to be shifted, along with the address of the relocation itself.
  f.add_relocation(0x3010, 8, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, nullptr, 0x1100);
}

// Copies the bytes instead of casting the pointer, so the offset need not be aligned. There is no
// bounds check: the caller must pass an offset with eight bytes of content behind it. The value is
// read in the host's byte order.
uint64_t read64(const Binary& binary, uint64_t offset) {
  uint64_t value = 0;
  std::memcpy(&value, binary.data_handler()->content().data() + offset, sizeof(value));
  return value;
}

TEST(PhdrRelocation, PieGrowsTheTableInPlace) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::DYN);
  build_pie(f);
  Binary& binary = f.binary();
  const uint64_t size = binary.data_handler()->size();

  // The in-place way returns the old end of the table, 0x318, where the new room starts, and not
  // the table's own offset, which stays 0x40.
  EXPECT_EQ(binary.relocate_phdr_table(), 0x40u + 13 * 56);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(binary.phdr_reloc_offset(), 0x318u);
  // The inserted 0x1000 bytes hold 73 whole headers of 56 bytes, and the 13 existing ones are
  // subtracted from that: 73 - 13 = 60.
  EXPECT_EQ(binary.phdr_free_slots(), 60u);
  EXPECT_EQ(binary.header().program_headers_offset(), 0x40u);
  EXPECT_EQ(binary.header().section_headers_offset(), 0x3200u);
  // The shift is a whole 4 KiB page, so offsets and addresses behind the insertion point stay
  // congruent modulo 0x1000.
  EXPECT_EQ(binary.data_handler()->size(), size + 0x1000);
  EXPECT_EQ(binary.entrypoint(), 0x2000u);

  const auto& segments = binary.segments();
  // PT_PHDR and the first PT_LOAD hold the table's end and grow over the room.
  EXPECT_EQ(segments[0]->physical_size(), 13u * 56 + 0x1000);
  EXPECT_EQ(segments[0]->virtual_size(), 13u * 56 + 0x1000);
  EXPECT_EQ(segments[2]->physical_size(), 0x1600u);
  EXPECT_EQ(segments[2]->virtual_size(), 0x1600u);
  // The interpreter began at the insertion point and moves instead.
  EXPECT_EQ(segments[1]->file_offset(), 0x1318u);
  EXPECT_EQ(segments[1]->virtual_address(), 0x1318u);
  EXPECT_EQ(segments[1]->physical_size(), 0x1cu);
  EXPECT_EQ(segments[3]->file_offset(), 0x2000u);
  EXPECT_EQ(segments[3]->virtual_address(), 0x2000u);
  EXPECT_EQ(segments[4]->virtual_address(), 0x4000u);
  EXPECT_EQ(segments[4]->physical_address(), 0x4000u);
  std::string path(reinterpret_cast<const char*>(segments[1]->content().data()));
  EXPECT_EQ(path, "/lib64/ld-linux-x86-64.so.2");

  EXPECT_EQ(binary.sections()[0]->offset(), 0x1318u);
  EXPECT_EQ(binary.sections()[0]->virtual_address(), 0x1318u);
  EXPECT_EQ(binary.sections()[2]->virtual_address(), 0x4000u);
  EXPECT_EQ(binary.sections()[3]->offset(), 0x3100u);
  EXPECT_EQ(binary.sections()[3]->virtual_address(), 0u);

  // STRTAB and PLTGOT are addresses behind 0x318 and move by 0x1000, while STRSZ keeps its value.
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::STRTAB)->value(), 0x1400u);
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::STRSZ)->value(), 0x500u);
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::PLTGOT)->value(), 0x4000u);
  EXPECT_EQ(binary.dynamic_symbols()[0]->value(), 0x2010u);
  const Relocation& relative = *binary.relocations()[0];
  EXPECT_EQ(relative.address(), 0x4010u);
  EXPECT_EQ(relative.addend(), 0x2100);
  // The relocated word moved from file offset 0x2010 to 0x3010, and its content went from 0x1100
  // to 0x2100. A loader or a reader that looks at the word instead of the addend thus sees the
  // same target.
  EXPECT_EQ(read64(binary, 0x3010), 0x2100u);
  // GOT[0] has no relocation in this image, yet it must follow the dynamic table from 0x3080 to
  // 0x4080.
  EXPECT_EQ(read64(binary, 0x3000), 0x4080u);

  // Done once: a second call changes nothing.
  EXPECT_EQ(binary.relocate_phdr_table(), 0x318u);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(binary.data_handler()->size(), size + 0x1000);
  EXPECT_EQ(segments[1]->file_offset(), 0x1318u);
}

// Moving every address but the relocated words would break the file, so a machine without a
// relocation patcher (SPARC) and a MIPS image whose dynamic table does not describe its GOT
// take the next way: the 64-slot gap behind the second PT_LOAD.
TEST(PhdrRelocation, InPlaceIsRefusedWithoutARelocationPatcher) {
  for (MachineType machine : {MachineType::MIPS, MachineType::SPARCV9}) {
    BinaryFactory f(ElfClass::ELF64, false, FileType::DYN, machine);
    build_pie(f);
    Binary& binary = f.binary();
    const uint64_t size = binary.data_handler()->size();
    // The second PT_LOAD ends at 0x1200 and the third starts at 0x2000, which leaves 0xe00 = 64 *
    // 56 bytes. The stretch from 0x600 to 0x1000 holds only 45 headers, so the later gap is
    // chosen.
    const std::string log = captured_log([&] { EXPECT_EQ(binary.relocate_phdr_table(), 0x1200u); });
    EXPECT_ELF_INVARIANTS(binary);
    EXPECT_NE(log.find("Can't relocated phdr table for this PIE binary"), std::string::npos);
    // The table went into padding that already existed, so neither the file size nor the
    // interpreter nor the entry point may change.
    EXPECT_EQ(binary.data_handler()->size(), size);
    EXPECT_EQ(binary.segments()[1]->file_offset(), 0x318u);
    EXPECT_EQ(binary.entrypoint(), 0x1000u);
    EXPECT_EQ(binary.header().program_headers_offset(), 0x1200u);
    EXPECT_EQ(binary.phdr_free_slots(), 64u - 13);
  }
}

TEST(PhdrRelocation, LibraryChoosesByEntryPoint) {
  // Two otherwise equal images show the choice: with entry 0 the table grows in place, while with
  // entry 0x1000 it moves into a new PT_LOAD.
  for (uint64_t entry : {uint64_t{0}, uint64_t{0x1000}}) {
    BinaryFactory f(ElfClass::ELF64, false, FileType::DYN);
    f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x800, .address = 0});
    f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x345, .address = 0x1000});
    f.binary().header().set_entrypoint(entry);
    Binary& binary = f.binary();
    if (entry == 0) {
      EXPECT_EQ(binary.relocate_phdr_table(), 0x40u + 2 * 56);
      EXPECT_ELF_INVARIANTS(binary);
      // Two headers are in use, so 73 - 2 = 71 slots remain of the inserted page.
      EXPECT_EQ(binary.phdr_free_slots(), 71u);
    } else {
      // The loaded bytes end at 0x1345, and the next page boundary is 0x2000.
      EXPECT_EQ(binary.relocate_phdr_table(), 0x2000u);
      EXPECT_ELF_INVARIANTS(binary);
      EXPECT_EQ(binary.phdr_free_slots(), 9u);
    }
  }
}

// The insertion point's address, not its offset, is the threshold for stored addresses: this
// library is linked at 0x10000, so values in 0x10000..0x100e8 point into its headers.
TEST(PhdrRelocation, InPlaceComparesAddressesWithTheInsertionPointsAddress) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::DYN);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x800, .address = 0x10000});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x100, .address = 0x11000});
  f.add_segment({.type = SegmentType::DYNAMIC, .offset = 0x1000, .file_size = 0x40, .address = 0x11000});
  f.add_section({.name = ".hash", .offset = 0x100, .size = 0x40, .address = 0x10100, .flags = 2});
  Binary& binary = f.binary();
  // The three headers end at offset 0xe8, which is address 0x100e8. HASH at 0x10100 lies behind it
  // and moves, while INIT at 0x10080 lies before it and stays. Compared with the bare offset 0xe8,
  // both would count as behind.
  f.add_dynamic_entry(DynamicTag::HASH, 0x10100);
  f.add_dynamic_entry(DynamicTag::INIT, 0x10080);
  Symbol& header_symbol = f.add_dynamic_symbol({.name = "at_header", .value = 0x10000, .shndx = 1});
  // This symbol and the next one sit on either side of the threshold: 0x100e7 is the last address
  // that stays, 0x100e8 the first that moves.
  Symbol& inside_headers = f.add_dynamic_symbol({.name = "in_headers", .value = 0x100e7, .shndx = 1});
  Symbol& behind = f.add_dynamic_symbol({.name = "behind", .value = 0x100e8, .shndx = 1});

  // An assertion that stops the test, because the values below only make sense if the table grew
  // in place.
  ASSERT_EQ(binary.relocate_phdr_table(), 0x40u + 3 * 56);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::HASH)->value(), 0x11100u);
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::INIT)->value(), 0x10080u);
  EXPECT_EQ(header_symbol.value(), 0x10000u);
  EXPECT_EQ(inside_headers.value(), 0x100e7u);
  EXPECT_EQ(behind.value(), 0x110e8u);
  EXPECT_EQ(binary.sections()[0]->offset(), 0x1100u);
  EXPECT_EQ(binary.sections()[0]->virtual_address(), 0x11100u);
}

TEST(PhdrRelocation, StaticExecutableGetsANewLoadSegment) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  // The loaded bytes end at 0x1000 + 0x1345 = 0x2345. Behind them come .comment, .symtab and the
  // section headers, which have to make way for the table.
  f.add_section({.name = ".text", .offset = 0x1000, .size = 0x1345, .address = 0x401000, .flags = 6});
  f.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 0x2345, .size = 0x100,
                 .address = 0x402345, .flags = 3});
  f.add_section({.name = ".comment", .offset = 0x2345, .size = 0x20});
  f.add_section({.name = ".symtab", .offset = 0x2365, .size = 0x30});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1000, .address = 0x400000});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x1345, .address = 0x401000,
                 .memory_size = 0x1445, .flags = PF_RW});
  f.add_segment({.type = SegmentType::NOTE, .offset = 0x200, .file_size = 0x20, .address = 0x400200, .alignment = 4});
  f.add_segment({.type = SegmentType::TLS, .offset = 0x1000, .file_size = 0x10, .address = 0x401000, .alignment = 8});
  f.add_segment({.type = SegmentType::GNU_STACK, .alignment = 16});
  f.add_segment({.type = SegmentType::GNU_RELRO, .offset = 0x1000, .file_size = 0x100, .address = 0x401000, .alignment = 1});
  Binary& binary = f.binary();
  binary.header().set_section_headers_offset(0x23a0);
  f.reserve(0x23a0 + 5 * 64);
  // Marks the start of .symtab, so the test can tell that the bytes moved together with the
  // section's offset.
  f.write_bytes(0x2365, {0x7f, 'S', 'Y', 'M'});

  // The table starts on the next page, so 0x3000 - 0x2345 = 0xcbb bytes of padding come first,
  // then 896 = 16 * 56 bytes of table. Whatever lay behind the loaded content moves by the sum.
  constexpr uint64_t inserted = 0xcbb + 896;
  EXPECT_EQ(binary.relocate_phdr_table(), 0x3000u);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(binary.header().program_headers_offset(), 0x3000u);
  // Of the 16 slots, six hold the old headers and one the new PT_LOAD, which leaves nine.
  EXPECT_EQ(binary.phdr_free_slots(), 9u);
  EXPECT_EQ(binary.header().numberof_segments(), 7u);
  EXPECT_EQ(binary.header().section_headers_offset(), 0x23a0u + inserted);
  EXPECT_EQ(binary.sections()[3]->content()[1], 'S');

  // The new segment stands right behind the last PT_LOAD and before the note. This keeps the
  // PT_LOAD entries in ascending address order, as the ELF format requires.
  const Segment& table = *binary.segments()[2];
  EXPECT_EQ(table.type(), SegmentType::LOAD);
  EXPECT_EQ(table.file_offset(), 0x3000u);
  EXPECT_EQ(table.physical_size(), 896u);
  EXPECT_EQ(table.virtual_size(), 896u);
  // The bss ends in memory at 0x402445, so the table's address 0x403000 is clear of it. Offset and
  // address are also congruent modulo the 0x1000 alignment, without which the segment could not be
  // mapped.
  EXPECT_EQ(table.virtual_address(), 0x403000u);
  EXPECT_EQ(table.flags(), PF_R);
  EXPECT_EQ(table.alignment(), 0x1000u);
  EXPECT_EQ(table.content().size(), 896u);

  EXPECT_EQ(binary.sections()[0]->offset(), 0x1000u);
  EXPECT_EQ(binary.sections()[2]->offset(), 0x2345u + inserted);
  EXPECT_EQ(binary.sections()[3]->offset(), 0x2365u + inserted);
  // Bytes move behind the loaded content, but nothing moves in memory.
  EXPECT_EQ(binary.sections()[1]->virtual_address(), 0x402345u);
  EXPECT_EQ(binary.sections()[2]->virtual_address(), 0u);
}

// Two PT_LOAD gaps of 40 and 64 slots behind a 0x1000-byte first PT_LOAD at 0x10000, which
// cannot go lower to make room behind the ELF header.
void build_gapped_exec(BinaryFactory& f) {
  // The gaps run from 0x1000 to 0x18c0 (0x8c0 = 40 * 56 bytes) and from 0x2000 to 0x2e00 (0xe00 =
  // 64 * 56 bytes).
  f.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 12 * 56, .address = 0x10040, .alignment = 8});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1000, .address = 0x10000});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x18c0, .file_size = 0x740, .address = 0x118c0, .flags = PF_RX});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x2e00, .file_size = 0x200, .address = 0x13e00, .flags = PF_RW});
  // Only four segments are added, but the header states 12. The slot counts in the tests that use
  // this layout follow the header's number, for example 64 - 12 = 52.
  f.binary().header().set_numberof_segments(12);
}

TEST(PhdrRelocation, GapTakesTheLargestFreeStretch) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  build_gapped_exec(f);
  Binary& binary = f.binary();
  const uint64_t size = binary.data_handler()->size();

  EXPECT_EQ(binary.relocate_phdr_table(), 0x2000u);
  EXPECT_EQ(binary.header().program_headers_offset(), 0x2000u);
  EXPECT_EQ(binary.phdr_free_slots(), 52u);
  EXPECT_EQ(binary.data_handler()->size(), size);
  // The PT_LOAD before the gap grows over it, so that the table is mapped. It now ends at 0x2e00,
  // exactly where the next PT_LOAD begins in the file.
  const Segment& previous = *binary.segments()[2];
  EXPECT_EQ(previous.physical_size(), 0x740u + 64 * 56);
  EXPECT_EQ(previous.virtual_size(), 0x740u + 64 * 56);
  const Segment& phdr = *binary.segments()[0];
  EXPECT_EQ(phdr.file_offset(), 0x2000u);
  // The table follows the previous segment in memory as in the file: 0x118c0 + 0x740 = 0x12000.
  EXPECT_EQ(phdr.virtual_address(), 0x12000u);
  EXPECT_EQ(phdr.physical_address(), 0x12000u);
  EXPECT_EQ(phdr.physical_size(), 64u * 56);
  EXPECT_EQ(phdr.content().size(), 64u * 56);
}

TEST(PhdrRelocation, GapMustHoldTwiceTheTable) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  build_gapped_exec(f);
  Binary& binary = f.binary();
  // With 40 headers a gap would need 80 slots, and the larger one has 64. The 12 headers of the
  // plain layout need only 24, which even the 40-slot gap offers.
  binary.header().set_numberof_segments(40);
  // After the gaps are ruled out the bss way is tried last. It gives up too, because no PT_LOAD
  // here is larger in memory than in the file.
  std::string log = captured_log([&] { EXPECT_EQ(binary.relocate_phdr_table(), 0u); });
  EXPECT_NE(log.find("Zero or more than 1 bss-like segment!"), std::string::npos);
  EXPECT_EQ(binary.phdr_reloc_offset(), 0u);
  EXPECT_EQ(binary.segments()[0]->file_offset(), 0x40u);
  EXPECT_EQ(binary.segments()[2]->physical_size(), 0x740u);
}

TEST(PhdrRelocation, GapHoldingSectionBytesIsRefused) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  build_gapped_exec(f);
  // These bytes lie inside the larger gap, from 0x2000 to 0x2e00, and a table there would
  // overwrite them. The choice falls back to the 40-slot gap at 0x1000.
  f.add_section({.name = ".comment", .offset = 0x2100, .size = 0x10});
  Binary& binary = f.binary();
  EXPECT_EQ(binary.relocate_phdr_table(), 0x1000u);
  EXPECT_EQ(binary.phdr_free_slots(), 40u - 12);
  EXPECT_EQ(binary.segments()[1]->physical_size(), 0x18c0u);
  EXPECT_EQ(binary.segments()[0]->virtual_address(), 0x11000u);
}

// The first PT_LOADs of these programs lie at 0x10000, as armhf and riscv64 link them: their
// header page cannot go lower, so the table moves into a gap or behind the bss.
TEST(PhdrRelocation, GapSkipsPairsAfterABssPartAndKeepsTheEarlierOfEqualGaps) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  f.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 5 * 56, .address = 0x10040});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x800, .address = 0x10000});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x100, .address = 0x11000});
  // The 0x1600 bytes between this segment and the next would hold 100 headers. Growing the file
  // part over them would put table bytes where the program expects its bss to be zero.
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1900, .file_size = 0x100, .address = 0x12900,
                 .memory_size = 0x200});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x3000, .file_size = 0x100, .address = 0x14000});
  Binary& binary = f.binary();
  // Both usable gaps are 0x800 bytes (36 slots); the larger one follows a bss part.
  EXPECT_EQ(binary.relocate_phdr_table(), 0x800u);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(binary.phdr_free_slots(), 36u - 5);
  // The segment grows by the full gap of 0x800 bytes, although 36 headers fill only 0x7e0 of them.
  EXPECT_EQ(binary.segments()[1]->physical_size(), 0x1000u);
  EXPECT_EQ(binary.segments()[3]->physical_size(), 0x100u);
}

TEST(PhdrRelocation, BssBecomesFileBytesAndTheTableFollows) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  // Right behind the table, as in every linked program: there is no room to reuse.
  f.add_section({.name = ".interp", .offset = 0xe8, .size = 0x1c, .address = 0x100e8, .flags = 2});
  f.add_section({.name = ".data", .offset = 0x1000, .size = 0x100, .address = 0x11000, .flags = 3});
  f.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 0x1100, .size = 0x300,
                 .address = 0x11100, .flags = 3});
  f.add_section({.name = ".comment", .offset = 0x1100, .size = 0x20});
  // The two PT_LOADs touch in the file at 0x1000, so there is no gap to use and the bss way is
  // reached.
  f.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 3 * 56, .address = 0x10040});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1000, .address = 0x10000});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x100, .address = 0x11000,
                 .memory_size = 0x400, .flags = PF_RW});
  Binary& binary = f.binary();
  binary.header().set_section_headers_offset(0x1120);
  f.write_bytes(0x1100, {'G', 'C', 'C'});
  f.reserve(0x1120 + 4 * 64);

  // Eleven slots are added to the three in use. One goes to the PT_LOAD that maps the table, so
  // ten stay free.
  constexpr uint64_t room = (3 + 11) * 56;
  EXPECT_EQ(binary.relocate_phdr_table(), 0x2000u);
  EXPECT_EQ(binary.header().program_headers_offset(), 0x2000u);
  EXPECT_EQ(binary.phdr_free_slots(), 10u);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(binary.header().numberof_segments(), 4u);
  const Segment& bss = *binary.segments()[2];
  // The file part now equals the memory size, so the segment has no bss left. It ends at 0x1400,
  // and the table takes the next page: offset 0x2000, address 0x12000.
  EXPECT_EQ(bss.physical_size(), 0x400u);
  // Offset 0x200 lies in the former bss. The program relied on zeros there, so the new file bytes
  // must be zero as well.
  EXPECT_EQ(bss.content()[0x200], 0u);
  const Segment& table = *binary.segments()[3];
  EXPECT_EQ(table.file_offset(), 0x2000u);
  EXPECT_EQ(table.virtual_address(), 0x12000u);
  EXPECT_EQ(table.physical_size(), room);
  const Segment& phdr = *binary.segments()[0];
  EXPECT_EQ(phdr.file_offset(), 0x2000u);
  EXPECT_EQ(phdr.virtual_address(), 0x12000u);
  // PT_PHDR covers the whole table, room included.
  EXPECT_EQ(phdr.physical_size(), room);
  EXPECT_EQ(phdr.virtual_size(), room);

  const Section& comment = *binary.sections()[3];
  // The old bytes at 0x1100 would now fall into the filled-in bss, so they go behind the table, to
  // 0x2000 + 0x310 = 0x2310. The section headers keep their distance of 0x20 from them.
  EXPECT_EQ(comment.offset(), 0x2000u + room);
  EXPECT_EQ(comment.content()[0], 'G');
  EXPECT_EQ(binary.sections()[2]->offset(), 0x1100u);
  EXPECT_EQ(binary.header().section_headers_offset(), 0x2000u + room + 0x20);
}

TEST(PhdrRelocation, BssIsRefusedWhenFileContentFollowsIt) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  f.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 4 * 56, .address = 0x10040});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1000, .address = 0x10000});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x100, .address = 0x11000,
                 .memory_size = 0x400, .flags = PF_RW});
  // This segment's bytes start at 0x1100, right where the bss before it would have to be written
  // out up to 0x1400. Filling the bss would push loaded content away from its place.
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1100, .file_size = 0x100, .address = 0x12100});
  Binary& binary = f.binary();
  const uint64_t size = binary.data_handler()->size();
  captured_log([&] { EXPECT_EQ(binary.relocate_phdr_table(), 0u); });
  EXPECT_EQ(binary.data_handler()->size(), size);
  EXPECT_EQ(binary.segments()[2]->physical_size(), 0x100u);
}

TEST(PhdrRelocation, RelocatableFileHasNoWay) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::REL);
  // A relocatable file has no segments, so there is no PT_LOAD to extend, to pair up for a gap or
  // to convert.
  f.add_section({.name = ".text", .offset = 0x40, .size = 0x10});
  const std::string log = captured_log([&] { EXPECT_EQ(f.binary().relocate_phdr_table(), 0u); });
  const size_t bss = log.find("Zero or more than 1 bss-like segment!");
  ASSERT_NE(bss, std::string::npos);
  // The search starts at the first message, which also proves the order: the general message comes
  // after the last way has failed.
  EXPECT_NE(log.find("Can't relocate the phdr table for this binary. Please consider opening an issue", bss),
            std::string::npos);
  EXPECT_EQ(f.binary().phdr_reloc_offset(), 0u);
}

TEST(PhdrRelocation, AllocationFailureLeavesTheBinaryAsItWas) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1000, .address = 0x400000});
  // A segment that claims to end just below 2 GiB, without the bytes behind it.
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0, .address = 0x480000000});
  f.add_section({.name = ".comment", .offset = 0x1000, .size = 0x10});
  Binary& binary = f.binary();
  // The claimed range ends at 0x7ffff000 + 0xf00 = 0x7fffff00, so a table on the next page would
  // start at 0x80000000. The fields are set directly on the finished segment, and the file itself
  // stays small.
  binary.segments()[1]->store_file_offset(0x7ffff000);
  binary.segments()[1]->store_physical_size(0xf00);
  const std::string log = captured_log([&] { EXPECT_EQ(binary.relocate_phdr_table(), 0u); });
  EXPECT_NE(log.find("Allocation failed"), std::string::npos);
  // The failure must come before any bookkeeping: no recorded table offset, no third segment and
  // no shifted section may remain.
  EXPECT_EQ(binary.phdr_reloc_offset(), 0u);
  EXPECT_EQ(binary.header().numberof_segments(), 2u);
  EXPECT_EQ(binary.sections()[0]->offset(), 0x1000u);
}

// Where two strategies would succeed the order of the file's row decides. Both files have a
// usable gap of 0x800 bytes between their two PT_LOADs, and room for a new PT_LOAD behind them:
// a static executable takes the new PT_LOAD first; so does a library with entry 0 whose table
// cannot grow in place (a MIPS image without its GOT tags), before the gap.
TEST(PhdrRelocation, TheFirstStrategyOfTheRowThatWouldSucceedWins) {
  struct Case {
    FileType type;
    MachineType machine;
    uint64_t base;
  };
  const Case cases[] = {{FileType::EXEC, MachineType::X86_64, 0x400000}, {FileType::DYN, MachineType::MIPS, 0}};
  for (const Case& c : cases) {
    BinaryFactory f(ElfClass::ELF64, false, c.type, c.machine);
    f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x800, .address = c.base});
    f.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x100, .address = c.base + 0x1000});
    // The library needs entry 0 to be tried for growth in place first, as
    // LibraryChoosesByEntryPoint shows. The executable gets an entry inside its second PT_LOAD.
    f.binary().header().set_entrypoint(c.type == FileType::EXEC ? c.base + 0x1000 : 0);
    Binary& binary = f.binary();
    // The offset tells the ways apart: the gap would give 0x800, while a new PT_LOAD goes to the
    // first page behind 0x1100, which is 0x2000.
    captured_log([&] { EXPECT_EQ(binary.relocate_phdr_table(), 0x2000u) << static_cast<uint32_t>(c.type); });
    EXPECT_ELF_INVARIANTS(binary);
    const Segment& table = *binary.segments()[2];
    EXPECT_EQ(table.type(), SegmentType::LOAD);
    EXPECT_EQ(table.file_offset(), 0x2000u);
  }
}

TEST(PhdrRelocation, LoadAlignment) {
  // The expected values stand on their own: x86-64 pages are 4 KiB, LoongArch pages 16 KiB, and
  // without one shared p_align the page size grows to the largest PT_LOAD alignment.
  struct Case {
    std::vector<uint64_t> alignments;
    MachineType machine;
    // With 0 the page size comes from the machine. Any other value here replaces it and is not
    // raised to the largest alignment: in the row with 0x10000, the 0x200000 of the second PT_LOAD
    // has no effect.
    uint64_t configured_page;
    uint64_t expected;
  };
  const Case cases[] = {
      {{0x1000, 0x1000, 0x1000}, MachineType::X86_64, 0, 0x1000},
      {{0x200000}, MachineType::X86_64, 0x4000, 0x200000},  // one shared value wins over any page size
      {{0x1000, 0x200000}, MachineType::X86_64, 0, 0x200000},
      {{0x200, 0x400}, MachineType::X86_64, 0, 0x1000},
      {{0x200, 0x400}, MachineType::LOONGARCH, 0, 0x4000},
      {{0x1000, 0x200000}, MachineType::X86_64, 0x10000, 0x10000},
      {{}, MachineType::LOONGARCH, 0, 0x4000},
  };
  for (const Case& c : cases) {
    BinaryFactory f(ElfClass::ELF64, false, FileType::DYN, c.machine);
    f.binary().set_configured_page_size(c.configured_page);
    // Using one number as both offset and address keeps them congruent for whatever alignment a
    // row asks for.
    uint64_t offset = 0;
    for (uint64_t alignment : c.alignments) {
      f.add_segment({.type = SegmentType::LOAD, .offset = offset, .file_size = 0x10, .address = offset,
                     .alignment = alignment});
      offset += 0x1000;
    }
    // The note's alignment of 4 must be ignored. If it counted, the row with a single 0x200000
    // would no longer have one shared value, and the configured 0x4000 would come out instead.
    f.add_segment({.type = SegmentType::NOTE, .offset = 0x40, .file_size = 0x10, .address = 0x40, .alignment = 4});
    EXPECT_EQ(f.binary().load_alignment(), c.expected) << c.alignments.size() << " loads, machine "
                                                       << static_cast<uint32_t>(c.machine);
  }
}

}  // namespace
}  // namespace morv
