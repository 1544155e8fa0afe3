// The printed form of a whole Binary and the to-text operations of its parts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/to_string.hpp"

namespace morv {
namespace {

TEST(ToString, DynamicEntryUsesTheKindsOwnPrint) {
  DynamicEntryLibrary library("libc.so.6");
  const DynamicEntry& as_base = library;
  EXPECT_EQ(dynamic_entry_to_string(as_base), "NEEDED              : 0x000000 libc.so.6 ");

  auto flags = DynamicEntry::create(DynamicTag::FLAGS, 0x1b);
  EXPECT_EQ(dynamic_entry_to_string(*flags),
            "FLAGS               : 0x00001b [ORIGIN, SYMBOLIC, BIND_NOW, STATIC_TLS]");
  EXPECT_EQ(dynamic_entry_to_string(DynamicEntry(DynamicTag::DEBUG_TAG, 0)),
            "DEBUG_TAG           : 0x000000 ");
}

TEST(ToString, PartsGiveTheirOwnLine) {
  Section section(".text", SectionType::PROGBITS);
  section.set_content(std::vector<uint8_t>{0, 1, 0, 1});
  section.set_virtual_address(0x1040);
  section.set_offset(0x1040);
  section.set_flags(0x6);
  EXPECT_EQ(section_to_string(section), ".text (PROGBITS) 0x00001040/0x00001040 0x0004 1 [ALLOC, EXECINSTR]");

  Segment segment;
  segment.set_type(SegmentType::LOAD);
  segment.set_flags(0x5);
  segment.set_file_offset(0x1000);
  segment.set_virtual_address(0x1000);
  segment.set_physical_address(0x1000);
  segment.set_content({0xc3, 0x90, 0x90, 0x90});
  segment.set_virtual_size(0x10);
  segment.set_alignment(0x1000);
  EXPECT_EQ(segment_to_string(segment), "LOAD 0x00001000/0x001000 0x001000 0x0004/0x0010 4096 r-x");

  details::Elf64_Sym sym{};
  sym.st_info = 0x12;
  sym.st_value = 0x1139;
  sym.st_size = 0x2b;
  Symbol symbol(sym, 62);
  symbol.set_name("main");
  EXPECT_EQ(symbol_to_string(symbol), "main (FUNC/GLOBAL): 0x001139 (0x2b)");

  details::Elf64_Rela rela{};
  rela.r_offset = 0x3fd8;
  rela.r_info = (uint64_t{2} << 32) | 7;
  rela.r_addend = -8;
  Relocation relocation(rela, RelocationPurpose::PLTGOT, RelocationEncoding::RELA, 62);
  EXPECT_EQ(relocation_to_string(relocation), "0x003fd8 X86_64_JUMP_SLOT (64) 0x-008 0x02 ");
  relocation.set_symbol(&symbol);
  EXPECT_EQ(relocation_to_string(relocation), "0x003fd8 X86_64_JUMP_SLOT (64) 0x-008 0x02 main");
}

}  // namespace
}  // namespace morv
