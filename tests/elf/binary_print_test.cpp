// The printed form of a whole Binary and the to-text operations of its parts.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/note.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "elf/sysv_hash.hpp"
#include "elf/to_string.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

// Pins down the text that a Binary and its parts print, character by character. The ToString tests
// build single parts by hand and compare the one line each gives, while print_fixture assembles a
// Binary with known parts for the BinaryPrint tests. Golden compares that Binary's whole output;
// other tests edit the same fixture's notes, dynamic entries or version lists and look for the
// piece of text that should change. They rely on the order in which the fixture adds its parts, so
// a change there can reach several tests.
TEST(ToString, DynamicEntryUsesTheKindsOwnPrint) {
  DynamicEntryLibrary library("libc.so.6");
  const DynamicEntry& as_base = library;
  EXPECT_EQ(dynamic_entry_to_string(as_base), "NEEDED              : 0x000000 libc.so.6 ");

  // 0x1b is 0x10 + 0x8 + 0x2 + 0x1, which gives the four names, listed from the lowest bit up; bit
  // 0x4 is clear and adds nothing.
  auto flags = DynamicEntry::create(DynamicTag::FLAGS, 0x1b);
  EXPECT_EQ(dynamic_entry_to_string(*flags),
            "FLAGS               : 0x00001b [ORIGIN, SYMBOLIC, BIND_NOW, STATIC_TLS]");
  EXPECT_EQ(dynamic_entry_to_string(DynamicEntry(DynamicTag::DEBUG_TAG, 0)),
            "DEBUG_TAG           : 0x000000 ");
}

TEST(ToString, PartsGiveTheirOwnLine) {
  Section section(".text", SectionType::PROGBITS);
  // Two byte values, each half of the content, have an entropy of exactly 1 bit per byte, the bare
  // 1 in the expected line. The 0x0004 is the length of this content.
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
  // The high four bits hold the binding and the low four the type: 1 is GLOBAL and 2 is FUNC.
  sym.st_info = 0x12;
  sym.st_value = 0x1139;
  sym.st_size = 0x2b;
  Symbol symbol(sym, 62);
  symbol.set_name("main");
  EXPECT_EQ(symbol_to_string(symbol), "main (FUNC/GLOBAL): 0x001139 (0x2b)");

  details::Elf64_Rela rela{};
  rela.r_offset = 0x3fd8;
  // A 64-bit r_info keeps the symbol index in its upper half and the type in its lower half. Index
  // 2 is printed as 0x02, and type 7 on machine 62, x86-64, as JUMP_SLOT.
  rela.r_info = (uint64_t{2} << 32) | 7;
  // The sign of a negative addend counts towards the four-character field: -8 becomes -008 after
  // the 0x prefix.
  rela.r_addend = -8;
  Relocation relocation(rela, RelocationPurpose::PLTGOT, RelocationEncoding::RELA, 62);
  EXPECT_EQ(relocation_to_string(relocation), "0x003fd8 X86_64_JUMP_SLOT (64) 0x-008 0x02 ");
  relocation.set_symbol(&symbol);
  EXPECT_EQ(relocation_to_string(relocation), "0x003fd8 X86_64_JUMP_SLOT (64) 0x-008 0x02 main");
}

// A small executable with a part of every printed kind.
std::unique_ptr<Binary> print_fixture() {
  test::BinaryFactory factory(ElfClass::ELF64, false, FileType::DYN, MachineType::X86_64);
  Binary& binary = factory.binary();
  binary.header().set_entrypoint(0x1040);
  // This also brings the INTERP segment, which is why the output lists two segments though only
  // LOAD is added by hand. The path has 27 characters and a closing NUL, 28 bytes or 0x1c, the
  // size given to .interp below.
  factory.add_interpreter("/lib64/ld-linux-x86-64.so.2", 0x318, 0x318);
  // Four different bytes give .text an entropy of log2(4) = 2. They must lie where the section
  // below says, at 0x1040, and the LOAD segment ends right behind them at 0x1000 + 0x44 = 0x1044.
  factory.write_bytes(0x1040, {0xf3, 0x0f, 0x1e, 0xfa});
  factory.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x44, .address = 0x1000, .flags = 5});
  factory.add_section({.name = ".interp", .offset = 0x318, .size = 0x1c, .address = 0x318, .flags = 2});
  factory.add_section({.name = ".text", .offset = 0x1040, .size = 4, .address = 0x1040, .flags = 6, .alignment = 16});
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
  factory.add_dynamic_entry(DynamicTag::GNU_HASH, 0x3a0);
  // 0x08000000 is PIE and 0x1 is NOW. The value needs seven hex digits, which shows that the
  // six-digit width of this column is a minimum.
  factory.add_dynamic_entry(DynamicTag::FLAGS_1, 0x08000001);
  Symbol& puts = factory.add_dynamic_symbol({.name = "puts"});
  auto& requirement = factory.add_version_requirement("libc.so.6", {{"GLIBC_2.2.5", 2}});
  // The version takes a plain pointer to the requirement's auxiliary entry, so the requirement has
  // to be added first; the entry supplies the name in GLIBC_2.2.5(2).
  factory.add_symbol_version(puts, 2, requirement.auxiliary_requirements()[0].get());
  factory.add_version_definition(1, {"libfoo.so.1"});
  factory.add_symtab_symbol({.name = "main", .value = 0x1040, .size = 4, .shndx = 2});
  factory.add_relocation(0x3de8, 8, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, nullptr, 0x1130);
  factory.add_relocation(0x3fd8, 7, RelocationPurpose::PLTGOT, RelocationEncoding::RELA, &puts);
  // Neither of these two has a block of its own.
  factory.add_relocation(0x10, 2, RelocationPurpose::NONE);
  factory.add_relocation(0x20, 2, RelocationPurpose::OBJECT);
  factory.add_note(std::make_unique<Note>("GNU", NoteType::GNU_BUILD_ID, 3, std::vector<uint8_t>{1, 2, 3, 4},
                                          ".note.gnu.build-id"));
  factory.add_note(std::make_unique<Note>("GNU", NoteType::GNU_GOLD_VERSION, 4, std::vector<uint8_t>{}, ""));
  factory.add_note(std::make_unique<Note>("XYZ", NoteType::UNKNOWN, 7, std::vector<uint8_t>{0xff}, ""));
  auto gnu = std::make_unique<GnuHash>();
  gnu->set_symbol_index(1);
  gnu->set_shift2(26);
  gnu->set_bloom_filters({0x1});
  gnu->set_buckets({1, 0});
  gnu->set_hash_values({0x7c9c7b10});
  gnu->set_word_size(64);
  binary.set_gnu_hash(std::move(gnu));
  // Read, but the dynamic table no longer points at it: not printed.
  auto sysv = std::make_unique<SysvHash>();
  sysv->set_buckets({1});
  sysv->set_chains({0, 0});
  binary.set_sysv_hash(std::move(sysv));
  return factory.release();
}

TEST(BinaryPrint, Golden) {
  const auto binary = print_fixture();
  std::ostringstream os;
  EXPECT_EQ(&binary->print(os), &os);
  // The SysV table has no DT_HASH entry and no block; the NONE and OBJECT relocations have none.
  const std::string expected = R"golden(Header
======
ELF Header:
Magic:                              7f 45 4c 46 02 01 01 00 00 00 00 00 00 00 00 00
Class:                              ELF64
Data:                               LSB
Version:                            CURRENT
OS/ABI:                             SYSTEMV
ABI Version:                        0
Type:                               DYN
Machine:                            X86_64
Version:                            CURRENT
Entry point address:                0x00001040
Start of program headers:           64 (bytes into file)
Start of section headers:           0 (bytes into file)
Flags:                              0x0 
Size of this header:                64 (bytes)
Size of program headers:            56 (bytes)
Number of program headers:          2
Size of section headers:            64 (bytes)
Number of section headers:          2
Section header string table index:  0

Sections
========
.interp (PROGBITS) 0x00000318/0x00000318 0x001c 3.940759832540089 [ALLOC]
.text (PROGBITS) 0x00001040/0x00001040 0x0004 2 [ALLOC, EXECINSTR]

Segments
========
INTERP 0x00000318/0x000318 0x000318 0x001c/0x001c 1 r--
LOAD 0x00001000/0x001000 0x001000 0x0044/0x0044 4096 r-x

Dynamic entries
===============
NEEDED              : 0x000000 libc.so.6 
GNU_HASH            : 0x0003a0 
FLAGS_1             : 0x8000001 [NOW, PIE]

Dynamic symbols
===============
puts (FUNC/GLOBAL): 0x000000 (0x00)GLIBC_2.2.5(2)

Symtab symbols
==============
main (FUNC/GLOBAL): 0x001040 (0x04)

Symbol versions
===============
GLIBC_2.2.5(2)

Symbol versions definition
==========================
1         0         1         0         

Symbol version requirement
==========================
1 libc.so.6

Dynamic relocations
===================
0x003de8 X86_64_RELATIVE (64) 0x1130 0x00 

.plt.got relocations
====================
0x003fd8 X86_64_JUMP_SLOT (64) 0x0000 0x00 puts

Notes
=====
Note #0
-------
GNU_BUILD_ID(0x0003) 'GNU' [01 02 03 04]
Note #1
-------
GNU_GOLD_VERSION(0x0004) 'GNU' []
Note #2
-------
UNKNOWN(0x0007) 'XYZ' [ff]


GNU Hash Table
==============
2 buckets, symbol index 1, shift2 26, 1 Bloom words of 64 bits, 1 hash values

)golden";
  // The comparison covers blanks at line ends too, such as the one after libc.so.6 in the NEEDED
  // line; an editor that strips them from the literal breaks the test.
  EXPECT_EQ(os.str(), expected);
}

std::string printed(const Binary& binary) {
  std::ostringstream os;
  binary.print(os);
  return os.str();
}

TEST(BinaryPrint, EmptyBlocksKeepTheirTitles) {
  const Binary binary;
  const std::string text = printed(binary);
  EXPECT_NE(text.find("\n\nSections\n========\n\nSegments\n========\n\nDynamic entries\n"), std::string::npos);
  // No notes and no hash tables: the last block's empty line, then one more.
  const std::string end =
      "Dynamic relocations\n===================\n\n"
      ".plt.got relocations\n====================\n\n\n";
  // Without this check a text shorter than the ending would make the unsigned subtraction wrap
  // round, and substr would throw.
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  EXPECT_EQ(text.find("Notes"), std::string::npos);
}

TEST(BinaryPrint, NoteTitlesAreUnderlinedToTheirLength) {
  auto binary = print_fixture();
  binary->notes().clear();
  // Eleven notes run from #0 to #10, so the title grows from 7 to 8 characters and its underline
  // with it. The newline after the dashes in each search string rules out a longer underline.
  for (int i = 0; i < 11; ++i) {
    binary->notes().push_back(std::make_unique<Note>("GNU", NoteType::GNU_BUILD_ID, 3, std::vector<uint8_t>{}, ""));
  }
  const std::string text = printed(*binary);
  EXPECT_NE(text.find("\nNote #0\n-------\n"), std::string::npos);
  EXPECT_NE(text.find("\nNote #9\n-------\n"), std::string::npos);
  EXPECT_NE(text.find("\nNote #10\n--------\n"), std::string::npos);
  EXPECT_EQ(text.find("Note #11"), std::string::npos);
}

TEST(BinaryPrint, HashTablesNeedTheirDynamicEntries) {
  auto binary = print_fixture();
  auto& entries = binary->dynamic_entries();
  // The fixture adds NEEDED, GNU_HASH and FLAGS_1 in that order, so index 1 is the hash entry. The
  // GnuHash object stays in the Binary; losing the entry alone hides the block.
  entries.erase(entries.begin() + 1);  // DT_GNU_HASH
  EXPECT_EQ(printed(*binary).find("GNU Hash Table"), std::string::npos);

  binary->dynamic_entries().push_back(DynamicEntry::create(DynamicTag::HASH, 0x3c0));
  const std::string text = printed(*binary);
  const std::string sysv = "\n\nSYSV Hash Table\n===============\n1 buckets, 2 chains\n\n";
  ASSERT_GE(text.size(), sysv.size());
  EXPECT_EQ(text.substr(text.size() - sysv.size()), sysv);

  // Now the entry is there without a table, the opposite case, and the block is left out again.
  binary->set_sysv_hash(nullptr);
  EXPECT_EQ(printed(*binary).find("SYSV Hash Table"), std::string::npos);
}

// The requirement's version follows the stream's number format; the note numbers stay decimal.
TEST(BinaryPrint, RequirementVersionUsesTheStreamsBase) {
  auto binary = print_fixture();
  binary->symbol_version_definitions().clear();
  // 26 reads differently in the two bases, 26 and 1a, where the fixture's 1 would look the same in
  // both.
  binary->symbol_version_requirements()[0]->set_version(26);
  // Nine more after the fixture's three make twelve, so the last is #11, which would be #b if the
  // hex setting reached the note numbers.
  for (int i = 0; i < 9; ++i) {
    binary->notes().push_back(std::make_unique<Note>("GNU", NoteType::GNU_BUILD_ID, 3, std::vector<uint8_t>{}, ""));
  }
  EXPECT_NE(printed(*binary).find("==========================\n26 libc.so.6\n\n"), std::string::npos);
  std::ostringstream hex;
  hex << std::hex;
  binary->print(hex);
  EXPECT_NE(hex.str().find("==========================\n1a libc.so.6\n\n"), std::string::npos);
  EXPECT_NE(hex.str().find("\nNote #11\n--------\n"), std::string::npos);
}

}  // namespace
}  // namespace morv
