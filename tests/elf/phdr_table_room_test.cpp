// Room for more program headers where binutils strip keeps it, behind the ELF header: a program
// at fixed addresses lowers its first PT_LOAD by a page and takes the page behind its table, or,
// when it names no PT_PHDR, moves the notes behind its table to the end of its text; any file
// takes the room an earlier edit left there, moving nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"
#include "support/captured_log.hpp"
#include "support/elf_invariants.hpp"
#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::captured_log;

constexpr uint32_t PF_RX = PF_R | PF_X;
constexpr uint32_t PF_RW = PF_R | PF_W;

// A dynamically linked ET_EXEC laid out as ld lays it out, with its first PT_LOAD at `base`:
// 7 program headers (0x40 + 7 * 56 = 0x1c8) and the interpreter path right behind them.
void build_exec(BinaryFactory& f, uint64_t base, uint64_t alignment = 0x1000) {
  f.add_section({.name = ".interp", .offset = 0x1c8, .size = 0x1c, .address = base + 0x1c8, .flags = 2});
  f.add_section({.name = ".dynstr", .offset = 0x300, .size = 0x80, .address = base + 0x300, .flags = 2});
  f.add_section({.name = ".text", .offset = alignment, .size = 0x200, .address = base + alignment, .flags = 6});
  f.add_section({.name = ".data", .offset = 2 * alignment, .size = 0x100, .address = base + 3 * alignment,
                 .flags = 3});
  f.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 2 * alignment + 0x100, .size = 0x400,
                 .address = base + 3 * alignment + 0x100, .flags = 3});
  f.add_section({.name = ".comment", .offset = 2 * alignment + 0x100, .size = 0x20});
  f.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 7 * 56, .address = base + 0x40,
                 .alignment = 8});
  f.add_interpreter("/lib64/ld-linux-x86-64.so.2", 0x1c8, base + 0x1c8);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x380, .address = base, .alignment = alignment});
  f.add_segment({.type = SegmentType::LOAD, .offset = alignment, .file_size = 0x200, .address = base + alignment,
                 .flags = PF_RX, .alignment = alignment});
  f.add_segment({.type = SegmentType::LOAD, .offset = 2 * alignment, .file_size = 0x100,
                 .address = base + 3 * alignment, .memory_size = 0x500, .flags = PF_RW, .alignment = alignment});
  f.add_segment({.type = SegmentType::DYNAMIC, .offset = 2 * alignment, .file_size = 0x80,
                 .address = base + 3 * alignment, .alignment = 8});
  f.add_segment({.type = SegmentType::GNU_STACK, .alignment = 16});
  Binary& binary = f.binary();
  binary.header().set_entrypoint(base + alignment + 0x10);
  binary.header().set_section_headers_offset(2 * alignment + 0x120);
  f.reserve(2 * alignment + 0x120 + 7 * 64);
  f.write_bytes(0x300, {'l', 'i', 'b', 'c'});
  f.write_bytes(alignment, {0xf3, 0x0f, 0x1e, 0xfa});
  f.write_bytes(2 * alignment + 0x100, {'G', 'C', 'C'});
  f.add_dynamic_entry(DynamicTag::STRTAB, base + 0x300);
  f.add_dynamic_entry(DynamicTag::STRSZ, 0x80);
  f.add_dynamic_symbol({.name = "main", .value = base + alignment + 0x20, .shndx = 3});
}

struct Place {
  uint64_t offset;
  uint64_t address;
};

std::vector<Place> section_places(const Binary& binary) {
  std::vector<Place> places;
  for (const auto& section : binary.sections()) {
    places.push_back({section->offset(), section->virtual_address()});
  }
  return places;
}

TEST(PhdrTableRoom, ExecutableLowersItsHeaderPageAndKeepsEveryAddress) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  build_exec(f, 0x400000);
  Binary& binary = f.binary();
  const uint64_t size = binary.data_handler()->size();
  const std::vector<Place> before = section_places(binary);

  EXPECT_EQ(binary.relocate_phdr_table(), 0x1c8u);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(binary.phdr_reloc_offset(), 0x1c8u);
  EXPECT_EQ(binary.phdr_free_slots(), 0x1000u / 56);
  EXPECT_EQ(binary.header().program_headers_offset(), 0x40u);
  EXPECT_EQ(binary.data_handler()->size(), size + 0x1000);
  EXPECT_EQ(binary.header().section_headers_offset(), 0x2120u + 0x1000);

  const auto& segments = binary.segments();
  const Segment& phdr = *segments[0];
  EXPECT_EQ(phdr.file_offset(), 0x40u);
  EXPECT_EQ(phdr.virtual_address(), 0x3ff040u);
  EXPECT_EQ(phdr.physical_address(), 0x3ff040u);
  EXPECT_EQ(phdr.physical_size(), 7u * 56 + 0x1000);
  const Segment& first = *segments[2];
  EXPECT_EQ(first.file_offset(), 0u);
  EXPECT_EQ(first.virtual_address(), 0x3ff000u);
  EXPECT_EQ(first.physical_address(), 0x3ff000u);
  EXPECT_EQ(first.physical_size(), 0x1380u);
  EXPECT_EQ(first.virtual_size(), 0x1380u);
  // Everything behind the table moves in the file only.
  const Segment& interp = *segments[1];
  EXPECT_EQ(interp.file_offset(), 0x11c8u);
  EXPECT_EQ(interp.virtual_address(), 0x4001c8u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(interp.content().data())), "/lib64/ld-linux-x86-64.so.2");
  for (size_t i : {3u, 4u, 5u}) {
    EXPECT_EQ(segments[i]->file_offset(), (i == 3 ? 0x1000u : 0x2000u) + 0x1000) << i;
  }
  EXPECT_EQ(segments[3]->virtual_address(), 0x401000u);
  EXPECT_EQ(segments[4]->virtual_address(), 0x403000u);
  EXPECT_EQ(segments[4]->virtual_size(), 0x500u);
  EXPECT_EQ(segments[6]->file_offset(), 0u);

  const auto& sections = binary.sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    EXPECT_EQ(sections[i]->offset(), before[i].offset + 0x1000) << sections[i]->name();
    EXPECT_EQ(sections[i]->virtual_address(), before[i].address) << sections[i]->name();
  }
  EXPECT_EQ(sections[1]->content()[3], 'c');
  EXPECT_EQ(sections[2]->content()[3], 0xfa);
  EXPECT_EQ(sections[5]->content()[0], 'G');
  // Addresses stay, so nothing that stores one changes.
  EXPECT_EQ(binary.entrypoint(), 0x401010u);
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::STRTAB)->value(), 0x400300u);
  EXPECT_EQ(binary.dynamic_symbols()[0]->value(), 0x401020u);
  EXPECT_EQ(binary.imagebase(), 0x3ff000u);
  // The room behind the table is zeros.
  const auto& bytes = binary.data_handler()->content();
  EXPECT_TRUE(std::all_of(bytes.begin() + 0x1c8, bytes.begin() + 0x11c8, [](uint8_t b) { return b == 0; }));
}

// The step is a multiple of every PT_LOAD alignment and of the page size, so that each segment
// that moves in the file only stays congruent; the lowered address may reach 0x10000 but not
// go below it, where the program would not map.
TEST(PhdrTableRoom, LoweringStepFloorAndFallBack) {
  struct Case {
    uint64_t base;
    uint64_t alignment;
    uint64_t configured_page;
    uint64_t step;  // 0: the header page stays and the gap strategy takes the table
  };
  const Case cases[] = {
      {0x400000, 0x1000, 0, 0x1000},     {0x400000, 0x10000, 0, 0x10000}, {0x400000, 0x1000, 0x4000, 0x4000},
      {0x11000, 0x1000, 0, 0x1000},      {0x10000, 0x1000, 0, 0},         {0x10000, 0x10000, 0, 0},
      {0x8048000, 0x1000, 0, 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "base 0x" << c.base << " align 0x" << c.alignment);
    BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
    build_exec(f, c.base, c.alignment);
    Binary& binary = f.binary();
    binary.set_configured_page_size(c.configured_page);
    const uint64_t size = binary.data_handler()->size();
    const uint64_t offset = binary.relocate_phdr_table();
    EXPECT_ELF_INVARIANTS(binary);
    const Segment& first = *binary.segments()[2];
    if (c.step == 0) {
      // The largest gap: behind the text segment, up to the data segment.
      EXPECT_EQ(offset, c.alignment + 0x200);
      EXPECT_EQ(binary.header().program_headers_offset(), c.alignment + 0x200);
      EXPECT_EQ(first.virtual_address(), c.base);
      EXPECT_EQ(binary.data_handler()->size(), size);
      continue;
    }
    EXPECT_EQ(offset, 0x1c8u);
    EXPECT_EQ(first.virtual_address(), c.base - c.step);
    EXPECT_EQ(binary.phdr_free_slots(), c.step / 56);
    for (const auto& segment : binary.segments()) {
      if (segment->type() == SegmentType::LOAD) {
        EXPECT_EQ(segment->file_offset() % c.alignment, segment->virtual_address() % c.alignment);
      }
    }
  }
}

// What keeps the header page where it is: a program that reads its own ELF header through
// __ehdr_start (glibc's static start-up does) would find zeros at the old address; a first
// PT_LOAD that does not begin the file, or a section in front of the table's end, would have
// to move in memory with it.
TEST(PhdrTableRoom, HeaderPageStaysWhereItWouldMoveMoreThanTheHeaders) {
  enum class Obstacle { EHDR_START, FIRST_LOAD_NOT_AT_ZERO, SECTION_IN_HEADERS };
  for (Obstacle obstacle : {Obstacle::EHDR_START, Obstacle::FIRST_LOAD_NOT_AT_ZERO, Obstacle::SECTION_IN_HEADERS}) {
    SCOPED_TRACE(static_cast<int>(obstacle));
    BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
    build_exec(f, 0x400000);
    Binary& binary = f.binary();
    Segment& first = *binary.segments()[2];
    switch (obstacle) {
      case Obstacle::EHDR_START:
        f.add_symtab_symbol({.name = "__ehdr_start", .type = SymbolType::NOTYPE, .binding = SymbolBinding::LOCAL,
                             .value = 0x400000, .shndx = 1});
        break;
      case Obstacle::FIRST_LOAD_NOT_AT_ZERO:
        // The headers are not loaded: the first PT_LOAD begins with the interpreter path.
        binary.segments()[0]->set_type(SegmentType::NOTE);
        first.set_file_offset(0x1c8);
        first.set_virtual_address(0x4001c8);
        first.set_physical_size(0x380 - 0x1c8);
        first.set_virtual_size(0x380 - 0x1c8);
        first.set_alignment(8);
        break;
      case Obstacle::SECTION_IN_HEADERS:
        f.add_section({.name = ".headers", .offset = 0x100, .size = 0x10, .address = 0x400100, .flags = 2});
        break;
    }
    const uint64_t address = first.virtual_address();
    captured_log([&] { EXPECT_NE(binary.relocate_phdr_table(), 0x1c8u); });
    EXPECT_EQ(first.virtual_address(), address);
    EXPECT_EQ(binary.get_section(".interp")->offset(), 0x1c8u);
  }
}

// A statically linked program has no PT_INTERP and no PT_PHDR, and glibc's start-up reads the
// header through __ehdr_start even when the symbol table is gone: its table goes into a new
// PT_LOAD as before.
TEST(PhdrTableRoom, StaticExecutableKeepsItsHeaderPage) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
  build_exec(f, 0x400000);
  Binary& binary = f.binary();
  auto& segments = binary.segments();
  segments.erase(segments.begin(), segments.begin() + 2);
  binary.header().set_numberof_segments(static_cast<uint32_t>(segments.size()));
  EXPECT_EQ(binary.relocate_phdr_table(), 0x4000u);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(segments[0]->virtual_address(), 0x400000u);
  EXPECT_EQ(binary.get_section(".interp")->offset(), 0x1c8u);
}

// A static program as ld lays it out: 5 program headers (0x40 + 5 * 56 = 0x158), two notes right
// behind them up to .rela at 0x1a0, the text ending 0x3f0 bytes before the page of the data.
void build_static_exec(BinaryFactory& f) {
  constexpr uint64_t base = 0x10000000;
  f.add_section({.name = ".note.gnu.build-id", .type = SectionType::NOTE, .offset = 0x158, .size = 0x24,
                 .address = base + 0x158, .flags = 2, .alignment = 4});
  f.add_section({.name = ".note.ABI-tag", .type = SectionType::NOTE, .offset = 0x17c, .size = 0x20,
                 .address = base + 0x17c, .flags = 2, .alignment = 4});
  f.add_section({.name = ".rela.dyn", .type = SectionType::RELA, .offset = 0x1a0, .size = 0x18,
                 .address = base + 0x1a0, .flags = 2, .alignment = 8});
  f.add_section({.name = ".text", .offset = 0x1c0, .size = 0xe50, .address = base + 0x1c0, .flags = 6});
  f.add_section({.name = ".data", .offset = 0x1400, .size = 0x100, .address = base + 0x11400, .flags = 3});
  f.add_section({.name = ".comment", .offset = 0x1500, .size = 0x20});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1010, .address = base, .flags = PF_RX,
                 .alignment = 0x10000});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x1400, .file_size = 0x100, .address = base + 0x11400,
                 .flags = PF_RW, .alignment = 0x10000});
  f.add_segment({.type = SegmentType::NOTE, .offset = 0x158, .file_size = 0x44, .address = base + 0x158,
                 .alignment = 4});
  f.add_segment({.type = SegmentType::TLS, .offset = 0x1400, .file_size = 0x10, .address = base + 0x11400,
                 .alignment = 8});
  f.add_segment({.type = SegmentType::GNU_RELRO, .offset = 0x1400, .file_size = 0x80, .address = base + 0x11400});
  f.add_symtab_symbol({.name = ".note.gnu.build-id", .type = SymbolType::SECTION, .value = base + 0x158, .shndx = 1});
  f.add_symtab_symbol({.name = "main", .type = SymbolType::FUNC, .value = base + 0x200, .size = 0x20, .shndx = 4});
  Binary& binary = f.binary();
  binary.header().set_entrypoint(base + 0x1c0);
  binary.header().set_section_headers_offset(0x1520);
  f.reserve(0x1520 + 7 * 64);
  f.write_bytes(0x158, {0, 0, 0, 4, 0, 0, 0, 0x14, 0, 0, 0, 3, 'G', 'N', 'U', 0});
  f.write_bytes(0x17c, {0, 0, 0, 4, 0, 0, 0, 0x10, 0, 0, 0, 1, 'G', 'N', 'U', 0});
  f.write_bytes(0x1c0, {0x7c, 0x08, 0x02, 0xa6});
}

Segment stack_header() {
  Segment stack;
  stack.set_type(SegmentType::GNU_STACK);
  stack.set_flags(PF_R | PF_W | PF_X);
  stack.set_alignment(1);
  return stack;
}

TEST(PhdrTableRoom, AStaticProgramsNotesMoveToTheEndOfItsText) {
  BinaryFactory f(ElfClass::ELF64, true, FileType::EXEC);
  build_static_exec(f);
  Binary& binary = f.binary();
  const std::vector<uint8_t> notes(f.bytes().begin() + 0x158, f.bytes().begin() + 0x19c);
  ASSERT_NE(binary.add_segment(stack_header()), nullptr);
  EXPECT_ELF_INVARIANTS(binary);
  // The table stays behind the ELF header and takes the notes' bytes; the text keeps its place.
  EXPECT_EQ(binary.header().program_headers_offset(), 0x40u);
  EXPECT_EQ(binary.header().numberof_segments(), 6u);
  EXPECT_EQ(binary.phdr_free_slots(), 0u);
  const Segment& text = *binary.segments()[0];
  EXPECT_EQ(text.virtual_address(), 0x10000000u);
  EXPECT_EQ(text.physical_size(), 0x1054u);
  EXPECT_EQ(text.virtual_size(), 0x1054u);
  EXPECT_EQ(binary.get_section(".text")->offset(), 0x1c0u);
  const Section& build_id = *binary.get_section(".note.gnu.build-id");
  EXPECT_EQ(build_id.offset(), 0x1010u);
  EXPECT_EQ(build_id.virtual_address(), 0x10001010u);
  EXPECT_EQ(binary.get_section(".note.ABI-tag")->offset(), 0x1034u);
  const Segment& note = *binary.get_segment(SegmentType::NOTE);
  EXPECT_EQ(note.file_offset(), 0x1010u);
  EXPECT_EQ(note.virtual_address(), 0x10001010u);
  EXPECT_EQ(std::vector<uint8_t>(f.bytes().begin() + 0x1010, f.bytes().begin() + 0x1054), notes);
  EXPECT_TRUE(std::all_of(f.bytes().begin() + 0x158, f.bytes().begin() + 0x1a0, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(binary.symtab_symbols()[0]->value(), 0x10001010u) << "the section symbol follows its section";
  EXPECT_EQ(binary.symtab_symbols()[1]->value(), 0x10000200u);
  // More headers than the notes' bytes hold: the table moves on into a load of its own.
  Segment extra;
  extra.set_type(SegmentType::NOTE);
  ASSERT_NE(binary.add_segment(extra), nullptr);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_GT(binary.header().program_headers_offset(), 0x1520u);
  EXPECT_EQ(binary.header().numberof_segments(), 8u);
  EXPECT_EQ(binary.get_section(".note.gnu.build-id")->offset(), 0x1010u);
}

// Notes stay where code may read them, where a note is not all that lies behind the table, and
// where the end of the text has no room for them.
TEST(PhdrTableRoom, NotesThatCannotMoveLeaveTheTableToANewLoad) {
  const struct {
    const char* why;
    void (*change)(BinaryFactory&);
  } cases[] = {
      {"a symbol names a note",
       [](BinaryFactory& f) {
         f.add_symtab_symbol({.name = "my_note", .type = SymbolType::OBJECT, .value = 0x1000017c, .shndx = 2});
       }},
      {"a relocation stores a note's address",
       [](BinaryFactory& f) {
         f.add_relocation(0x10011400, 22, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, nullptr, 0x1000017c);
       }},
      {"no .symtab tells what code names", [](BinaryFactory& f) { f.binary().symtab_symbols().clear(); }},
      {"the data load follows the text in the file",
       [](BinaryFactory& f) {
         f.binary().segments()[1]->set_file_offset(0x1020);
         f.binary().get_section(".data")->set_offset(0x1020);
       }},
      {"text and data share a page in memory",
       [](BinaryFactory& f) {
         f.binary().segments()[1]->set_virtual_address(0x10001030);
         f.binary().get_section(".data")->set_virtual_address(0x10001030);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    BinaryFactory f(ElfClass::ELF64, true, FileType::EXEC);
    build_static_exec(f);
    c.change(f);
    Binary& binary = f.binary();
    ASSERT_NE(binary.add_segment(stack_header()), nullptr);
    EXPECT_EQ(binary.get_section(".note.ABI-tag")->offset(), 0x17cu);
    EXPECT_EQ(binary.get_segment(SegmentType::NOTE)->file_offset(), 0x158u);
    EXPECT_NE(binary.header().program_headers_offset(), 0x40u);
  }
}

// A file whose table already has room behind it, inside its PT_LOAD, up to the next content.
void build_roomy_pie(BinaryFactory& f) {
  f.add_section({.name = ".interp", .offset = 0x1318, .size = 0x1c, .address = 0x1318, .flags = 2});
  f.add_section({.name = ".text", .offset = 0x2000, .size = 0x200, .address = 0x2000, .flags = 6});
  f.add_section({.name = ".comment", .offset = 0x2200, .size = 0x20});
  f.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 5 * 56, .address = 0x40, .alignment = 8});
  f.add_interpreter("/lib64/ld-linux-x86-64.so.2", 0x1318, 0x1318);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1400, .address = 0});
  f.add_segment({.type = SegmentType::LOAD, .offset = 0x2000, .file_size = 0x200, .address = 0x2000, .flags = PF_RX});
  f.add_segment({.type = SegmentType::GNU_STACK, .alignment = 16});
  Binary& binary = f.binary();
  binary.header().set_entrypoint(0x2000);
  binary.header().set_section_headers_offset(0x2220);
  f.reserve(0x2220 + 4 * 64);
  f.write_bytes(0x2000, {0xf3, 0x0f});
}

// PT_PHDR describes the table as a linker writes it, one more segment included.
void cover_whole_table(Binary& binary) {
  Segment& phdr = *binary.segments()[0];
  phdr.set_physical_size(56 * binary.segments().size());
  phdr.set_virtual_size(56 * binary.segments().size());
}

TEST(PhdrTableRoom, RoomBehindTheTableIsTakenAndNothingMoves) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::DYN);
  build_roomy_pie(f);
  Binary& binary = f.binary();
  const uint64_t size = binary.data_handler()->size();
  const std::vector<Place> before = section_places(binary);

  constexpr uint64_t end = 0x40 + 5 * 56;
  EXPECT_EQ(binary.relocate_phdr_table(), end);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(binary.phdr_free_slots(), (0x1318 - end) / 56);
  EXPECT_EQ(binary.data_handler()->size(), size);
  EXPECT_EQ(binary.entrypoint(), 0x2000u);
  EXPECT_EQ(binary.header().section_headers_offset(), 0x2220u);
  EXPECT_EQ(binary.segments()[1]->file_offset(), 0x1318u);
  EXPECT_EQ(binary.segments()[2]->physical_size(), 0x1400u);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(binary.sections()[i]->offset(), before[i].offset);
    EXPECT_EQ(binary.sections()[i]->virtual_address(), before[i].address);
  }
  // The segments added later take the slots; the table grows into the room.
  Segment load;
  load.set_type(SegmentType::LOAD);
  load.set_content(std::vector<uint8_t>(0x10, 1));
  ASSERT_NE(binary.add_segment(load), nullptr);
  EXPECT_EQ(binary.phdr_free_slots(), (0x1318 - end) / 56 - 1);
  EXPECT_ELF_INVARIANTS(binary);
}

// A segment removed before the relocation (a PT_LOAD that a table moving again left empty)
// leaves its entry behind the table, inside PT_PHDR: those bytes are the table's and go back
// into the room.
TEST(PhdrTableRoom, EntriesOfRemovedSegmentsGoBackIntoTheRoom) {
  BinaryFactory f(ElfClass::ELF64, false, FileType::DYN);
  build_roomy_pie(f);
  Binary& binary = f.binary();
  cover_whole_table(binary);
  binary.segments()[0]->set_physical_size(6 * 56);
  f.write_bytes(0x158, std::vector<uint8_t>(56, 0xee));

  constexpr uint64_t end = 0x40 + 5 * 56;
  EXPECT_EQ(binary.relocate_phdr_table(), end);
  EXPECT_ELF_INVARIANTS(binary);
  EXPECT_EQ(binary.phdr_free_slots(), (0x1318 - end) / 56);
  EXPECT_EQ(binary.segments()[1]->file_offset(), 0x1318u);
  // PT_PHDR covers the table and its free slots.
  EXPECT_EQ(binary.segments()[0]->physical_size(), 5 * 56 + (0x1318 - end) / 56 * 56);
}

// The room is taken only when it provably belongs to nobody; otherwise the file type's
// strategies run (this PIE's: the in-place shift, which inserts a page behind the table).
TEST(PhdrTableRoom, RoomThatMayBelongToSomethingIsLeftAlone) {
  enum class Claim {
    NONZERO_BYTE, PHDR_OVER_CONTENT, PHDR_PART_ENTRY, NO_SECTION_HEADERS, NOBITS_IN_ROOM, TOO_FEW_SLOTS,
    SEGMENT_OVER_ROOM
  };
  for (Claim claim : {Claim::NONZERO_BYTE, Claim::PHDR_OVER_CONTENT, Claim::PHDR_PART_ENTRY, Claim::NO_SECTION_HEADERS,
                      Claim::NOBITS_IN_ROOM, Claim::TOO_FEW_SLOTS, Claim::SEGMENT_OVER_ROOM}) {
    SCOPED_TRACE(static_cast<int>(claim));
    BinaryFactory f(ElfClass::ELF64, false, FileType::DYN);
    build_roomy_pie(f);
    Binary& binary = f.binary();
    switch (claim) {
      case Claim::NONZERO_BYTE:
        f.write_bytes(0x1000, {1});
        break;
      case Claim::PHDR_OVER_CONTENT:
        // PT_PHDR claims the interpreter path as program headers.
        binary.segments()[0]->set_physical_size(0x1318 + 56 - 0x40);
        break;
      case Claim::PHDR_PART_ENTRY:
        binary.segments()[0]->set_physical_size(5 * 56 + 8);
        break;
      case Claim::NO_SECTION_HEADERS:
        binary.header().set_section_headers_offset(0);
        break;
      case Claim::NOBITS_IN_ROOM:
        f.add_section({.name = ".tbss", .type = SectionType::NOBITS, .offset = 0x1000, .size = 0x10,
                       .address = 0x1000, .flags = 2});
        break;
      case Claim::TOO_FEW_SLOTS:
        f.add_section({.name = ".note", .offset = 0x158 + 3 * 56, .size = 0x20, .address = 0x158 + 3 * 56,
                       .flags = 2});
        break;
      case Claim::SEGMENT_OVER_ROOM:
        f.add_segment({.type = SegmentType::NOTE, .offset = 0x100, .file_size = 0x200, .address = 0x100,
                       .alignment = 4});
        cover_whole_table(binary);
        break;
    }
    const uint64_t size = binary.data_handler()->size();
    captured_log([&] { EXPECT_NE(binary.relocate_phdr_table(), 0u); });
    EXPECT_EQ(binary.data_handler()->size(), size + 0x1000);
    EXPECT_EQ(binary.segments()[1]->file_offset(), 0x2318u);
  }
}

// A section that begins in the room, a segment's start or the section-header table bounds it.
TEST(PhdrTableRoom, TheNextContentBoundsTheRoom) {
  enum class Bound { SECTION, SEGMENT, SECTION_TABLE };
  for (Bound bound : {Bound::SECTION, Bound::SEGMENT, Bound::SECTION_TABLE}) {
    SCOPED_TRACE(static_cast<int>(bound));
    BinaryFactory f(ElfClass::ELF64, false, FileType::DYN);
    build_roomy_pie(f);
    Binary& binary = f.binary();
    switch (bound) {
      case Bound::SECTION:
        f.add_section({.name = ".note", .offset = 0x800, .size = 0x20, .address = 0x800, .flags = 2});
        break;
      case Bound::SEGMENT:
        f.add_segment({.type = SegmentType::NOTE, .offset = 0x800, .address = 0x800, .alignment = 4});
        cover_whole_table(binary);
        break;
      case Bound::SECTION_TABLE:
        binary.header().set_section_headers_offset(0x800);
        break;
    }
    const uint64_t end = binary.header().program_headers_offset() + 56 * binary.segments().size();
    EXPECT_EQ(binary.relocate_phdr_table(), end);
    EXPECT_EQ(binary.phdr_free_slots(), (0x800 - end) / 56);
  }
}

// Real programs, edited and written, parsed again: the second relocation takes the room the
// first one left (a lowered header page in a fixed-address program, the inserted page in a
// PIE), growing the file by nothing and moving nothing.
TEST(PhdrTableRoom, ASecondEditAfterAReparseReusesTheRoom) {
  test::ScratchDir dir("phdr_room");
  struct Case {
    const char* name;
    uint64_t room;  // what the first relocation leaves behind the table
  };
  const Case cases[] = {
      {"x86_64/nopie", 0x1000}, {"x86_64/pie", 0x1000}, {"aarch64/nopie", 0x10000}, {"i386/nopie", 0x1000}};
  for (const auto& [name, room] : cases) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(test::fixture_exists(name));
    std::unique_ptr<Binary> binary = Parser::parse(test::fixture_path(name));
    ASSERT_NE(binary, nullptr);
    ASSERT_NE(binary->relocate_phdr_table(), 0u);
    Segment load;
    load.set_type(SegmentType::LOAD);
    load.set_content(std::vector<uint8_t>(0x10, 1));
    ASSERT_NE(binary->add_segment(load), nullptr);
    const std::string once = dir.file("once");
    ASSERT_TRUE(binary->write(once).ok());

    std::unique_ptr<Binary> again = Parser::parse(once);
    ASSERT_NE(again, nullptr);
    const uint64_t size = again->data_handler()->size();
    const std::vector<Place> before = section_places(*again);
    const uint64_t entry = again->elf_class() == ElfClass::ELF32 ? 32 : 56;
    const uint64_t table_end = again->header().program_headers_offset() + again->segments().size() * entry;
    EXPECT_EQ(again->relocate_phdr_table(), table_end);
    EXPECT_ELF_INVARIANTS(*again);
    // The added segment's entry took one slot of the room.
    EXPECT_EQ(again->phdr_free_slots(), (room - entry) / entry);
    EXPECT_EQ(again->data_handler()->size(), size);
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(again->sections()[i]->offset(), before[i].offset) << again->sections()[i]->name();
      EXPECT_EQ(again->sections()[i]->virtual_address(), before[i].address) << again->sections()[i]->name();
    }
  }
}

// A table offset that runs past the file, or wraps, is no table to give room behind.
TEST(PhdrTableRoom, TableOffsetsOutsideTheFileAreNeitherReusedNorLowered) {
  for (uint64_t phoff : {UINT64_MAX - 0x10, uint64_t{0x2400}, uint64_t{0}}) {
    SCOPED_TRACE(phoff);
    BinaryFactory f(ElfClass::ELF64, false, FileType::EXEC);
    build_exec(f, 0x400000);
    Binary& binary = f.binary();
    binary.header().set_program_headers_offset(phoff);
    const uint64_t size = binary.data_handler()->size();
    captured_log([&] { binary.relocate_phdr_table(); });
    EXPECT_EQ(binary.segments()[2]->virtual_address(), 0x400000u);
    EXPECT_NE(binary.phdr_reloc_offset(), phoff + 7 * 56);
    EXPECT_EQ(binary.data_handler()->size(), size);
  }
}

}  // namespace
}  // namespace morv
