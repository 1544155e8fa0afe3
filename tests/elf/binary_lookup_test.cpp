// Lookups and simple queries of the Binary over hand-made files.
#include <gtest/gtest.h>

#include <string>

#include "core/abstract_header.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;

// A default-constructed Binary has empty lists, and every lookup must cope with that: pointers
// come back null and indexes come back as -1. The empty names check that "" is not treated as
// matching something when there is nothing to match.
TEST(BinaryLookup, EmptyBinaryFindsNothing) {
  Binary binary;
  EXPECT_EQ(binary.format(), ExeFormat::FORMAT_ELF);
  EXPECT_EQ(binary.elf_class(), ElfClass::NONE);
  EXPECT_EQ(binary.get_section(""), nullptr);
  EXPECT_EQ(binary.get_segment(SegmentType::LOAD), nullptr);
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::DT_NULL_), nullptr);
  EXPECT_EQ(binary.get_library("libc.so.6"), nullptr);
  EXPECT_EQ(binary.get_dynamic_symbol(""), nullptr);
  EXPECT_EQ(binary.find_version_requirement(""), nullptr);
  EXPECT_EQ(binary.get_dynamic_symbol_index_by_name("x"), -1);
  EXPECT_EQ(binary.get_symtab_symbol_index_by_name("x"), -1);
  EXPECT_TRUE(binary.get_imported_libraries().empty());
  EXPECT_EQ(binary.data_handler(), nullptr);
  EXPECT_EQ(binary.parsed_sizes().dynsym_size, 0u);
  EXPECT_EQ(binary.parsed_sizes().preinit_array_size, 0u);
}

// Lookups by name and by type both return the first match in list order, which is why .text is
// added twice and the first one is expected.
TEST(BinaryLookup, SectionsByNameTypeAndRole) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_section({.name = "", .type = SectionType::SHT_NULL_});
  Section& first_text = factory.add_section({.name = ".text", .offset = 0x100, .size = 0x10});
  factory.add_section({.name = ".text", .offset = 0x110, .size = 0x10});
  Section& dynamic = factory.add_section({.name = ".dynamic", .type = SectionType::DYNAMIC, .offset = 0x120, .size = 0x10});
  Section& symtab = factory.add_section({.name = ".symtab", .type = SectionType::SYMTAB, .offset = 0x130, .size = 0x18});
  // An x86-64 file's 0x70000001 is X86_64_UNWIND, not ARM_EXIDX: groups take part in the match.
  Section& unwind = factory.add_section({.name = ".eh", .type = SectionType::X86_64_UNWIND, .offset = 0x150, .size = 8});
  Binary& binary = factory.binary();

  EXPECT_EQ(binary.get_section(".text"), &first_text);
  // A shorter name, a trailing space and another letter case all miss: the comparison is exact.
  EXPECT_EQ(binary.get_section(".tex"), nullptr);
  EXPECT_EQ(binary.get_section(".text "), nullptr);
  EXPECT_EQ(binary.get_section(".TEXT"), nullptr);
  // Neither .text section is given a type, so this also relies on the factory making PROGBITS
  // sections by default. The earlier SHT_NULL section is passed over.
  EXPECT_EQ(binary.get_section_by_type(SectionType::PROGBITS), &first_text);
  EXPECT_EQ(binary.get_dynamic_section(), &dynamic);
  EXPECT_EQ(binary.get_symtab_section(), &symtab);
  EXPECT_EQ(binary.get_section_by_type(SectionType::X86_64_UNWIND), &unwind);
  EXPECT_EQ(binary.get_section_by_type(SectionType::ARM_EXIDX), nullptr);
  // as_const selects the const overload, which has to find the same object.
  EXPECT_EQ(std::as_const(binary).get_section(".dynamic"), &dynamic);
}

// Only the stored name is cut at its first NUL. The seven stored bytes compare as "abc", so the
// query "abc" matches, while the seven-byte query is used whole and does not. The explicit length
// is needed because a string built from the bare literal would stop at the NUL.
TEST(BinaryLookup, SectionNameIsComparedUpToItsFirstNul) {
  BinaryFactory factory(ElfClass::ELF32, false);
  Section& section = factory.add_section({.name = std::string("abc\0def", 7), .offset = 0x40, .size = 4});
  EXPECT_EQ(factory.binary().get_section("abc"), &section);
  EXPECT_EQ(factory.binary().get_section(std::string("abc\0def", 7)), nullptr);
}

// The machine is ARM so that the processor-specific ARM_EXIDX type belongs to the file. Where a
// type or tag occurs twice, the first in the list is returned.
TEST(BinaryLookup, SegmentsAndDynamicEntriesByWholeValue) {
  BinaryFactory factory(ElfClass::ELF64, false, FileType::DYN, MachineType::ARM);
  factory.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 0x38});
  Segment& load = factory.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x100});
  factory.add_segment({.type = SegmentType::LOAD, .offset = 0x100, .file_size = 0x100, .address = 0x1000});
  Segment& exidx = factory.add_segment({.type = SegmentType::ARM_EXIDX, .offset = 0x80, .file_size = 8});
  DynamicEntry& needed = factory.add_dynamic_entry(DynamicTag::NEEDED, 1);
  factory.add_dynamic_entry(DynamicTag::NEEDED, 2);
  DynamicEntry& null = factory.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
  Binary& binary = factory.binary();

  EXPECT_EQ(binary.get_segment(SegmentType::LOAD), &load);
  EXPECT_EQ(binary.get_segment(SegmentType::ARM_EXIDX), &exidx);
  EXPECT_EQ(binary.get_segment(SegmentType::INTERP), nullptr);
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::NEEDED), &needed);
  // The terminator is found like an entry of another tag; the lookup does not treat it as the end
  // of the search.
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::DT_NULL_), &null);
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::SONAME), nullptr);
}

TEST(BinaryLookup, LibrariesMatchTheWholeName) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
  factory.add_dynamic_entry(DynamicTag::SONAME, 0);
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libm.so.6"));
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
  Binary& binary = factory.binary();

  // Two entries carry this name; the next checks expect the one at index 0.
  DynamicEntryLibrary* libc = binary.get_library("libc.so.6");
  ASSERT_NE(libc, nullptr);
  EXPECT_EQ(libc, binary.dynamic_entries()[0].get());
  EXPECT_EQ(binary.get_library("libc.so"), nullptr);
  EXPECT_EQ(binary.get_library("LIBC.SO.6"), nullptr);
  // The list of names follows the table order, leaves out the SONAME entry and keeps the repeated
  // library, so its length is the number of NEEDED entries rather than of distinct libraries.
  EXPECT_EQ(binary.get_imported_libraries(), (std::vector<std::string>{"libc.so.6", "libm.so.6", "libc.so.6"}));
}

// Names are not unique in a symbol table, so lookup by name gives the first match, while lookup by
// symbol compares addresses. "memcpy" appears twice among the dynamic symbols, at 1 and 2, and
// once among the static ones, at 1.
TEST(BinaryLookup, SymbolIndexGoesByIdentity) {
  BinaryFactory factory(ElfClass::ELF64, false);
  Symbol& null = factory.add_dynamic_symbol({.name = "", .type = SymbolType::NOTYPE, .binding = SymbolBinding::LOCAL});
  Symbol& memcpy_old = factory.add_dynamic_symbol({.name = "memcpy"});
  Symbol& memcpy_new = factory.add_dynamic_symbol({.name = "memcpy"});
  Symbol& local = factory.add_symtab_symbol({.name = "local", .binding = SymbolBinding::LOCAL});
  Symbol& memcpy_static = factory.add_symtab_symbol({.name = "memcpy"});
  Binary& binary = factory.binary();

  EXPECT_EQ(binary.get_dynamic_symbol("memcpy"), &memcpy_old);
  EXPECT_EQ(binary.get_dynamic_symbol(""), &null);
  EXPECT_EQ(binary.get_dynamic_symbol_index_by_name("memcpy"), 1);
  // Two versions of one function: each keeps its own position.
  EXPECT_EQ(binary.get_dynamic_symbol_index(memcpy_old), 1);
  EXPECT_EQ(binary.get_dynamic_symbol_index(memcpy_new), 2);
  // A static symbol of the same name is not a dynamic symbol.
  EXPECT_EQ(binary.get_dynamic_symbol_index(memcpy_static), -1);
  EXPECT_EQ(binary.get_symtab_symbol_index(memcpy_static), 1);
  EXPECT_EQ(binary.get_symtab_symbol_index(local), 0);
  EXPECT_EQ(binary.get_symtab_symbol_index_by_name("memcpy"), 1);
  // The copy equals memcpy_new in content but has another address, so it has no position in the
  // table. Callers must pass the symbol that the binary holds.
  Symbol copy = memcpy_new;
  EXPECT_EQ(binary.get_dynamic_symbol_index(copy), -1);
  // The format-independent lookup sees the dynamic symbols first.
  EXPECT_EQ(binary.get_symbol("memcpy"), &memcpy_old);
  // "local" is only in the static table, so the search goes on there after the dynamic symbols
  // give nothing.
  EXPECT_EQ(binary.get_symbol("local"), &local);
}

// Two requirements may name the same file; the first is returned. "libc.so" does not match
// "libc.so.6", since the whole name counts.
TEST(BinaryLookup, VersionRequirementByFileName) {
  BinaryFactory factory(ElfClass::ELF64, false);
  SymbolVersionRequirement& libc = factory.add_version_requirement("libc.so.6", {{"GLIBC_2.2.5", 2}});
  factory.add_version_requirement("libc.so.6", {});
  Binary& binary = factory.binary();
  EXPECT_EQ(binary.find_version_requirement("libc.so.6"), &libc);
  EXPECT_EQ(binary.find_version_requirement("libc.so"), nullptr);
}

// Both a PT_INTERP segment and a non-empty text are required, and each is taken away in turn:
// first the text is emptied while the segment stays, then a binary has the text but no segment.
TEST(BinaryQuery, InterpreterNeedsSegmentAndText) {
  BinaryFactory factory(ElfClass::ELF64, false);
  EXPECT_FALSE(factory.binary().has_interpreter());
  factory.add_interpreter("/lib64/ld-linux-x86-64.so.2", 0x200, 0x200);
  EXPECT_TRUE(factory.binary().has_interpreter());
  // The path has 27 characters, and its terminating NUL makes 28.
  EXPECT_EQ(factory.binary().parsed_sizes().interpreter_size, 28u);
  factory.binary().set_interpreter("");
  EXPECT_FALSE(factory.binary().has_interpreter());

  BinaryFactory no_segment(ElfClass::ELF64, false);
  no_segment.binary().set_interpreter("/lib/ld.so");
  EXPECT_FALSE(no_segment.binary().has_interpreter());
}

struct PieCase {
  const char* name;
  FileType type;
  bool interp;
  bool dynamic;
  // Signed so that -1 can stand for a missing entry, which differs from an entry whose flags are
  // 0.
  int64_t flags_1;  // -1: no DT_FLAGS_1 entry
  bool pie;
};

// The file type must be DYN. An interpreter is then enough; without one, both a PT_DYNAMIC segment
// and a DT_FLAGS_1 entry with the PIE bit 0x08000000 are needed. The first row has everything but
// the type and is still not PIE.
TEST(BinaryQuery, IsPie) {
  const PieCase cases[] = {
      {"exec with interpreter", FileType::EXEC, true, true, 0x08000000, false},
      {"dyn with interpreter", FileType::DYN, true, false, -1, true},
      {"dyn without PT_DYNAMIC", FileType::DYN, false, false, 0x08000000, false},
      {"dyn without DT_FLAGS_1", FileType::DYN, false, true, -1, false},
      {"dyn, DT_FLAGS_1 without PIE", FileType::DYN, false, true, 0x1, false},
      {"dyn, DT_FLAGS_1 with PIE", FileType::DYN, false, true, 0x08000001, true},
  };
  // The last row sets 0x08000001, so the PIE bit has to be tested with a mask: comparing the whole
  // value would fail because of the extra low bit.
  for (const PieCase& c : cases) {
    BinaryFactory factory(ElfClass::ELF64, false, c.type);
    if (c.interp) {
      factory.add_interpreter("/lib/ld.so", 0x100, 0x100);
    }
    if (c.dynamic) {
      factory.add_segment({.type = SegmentType::DYNAMIC, .offset = 0x200, .file_size = 0x40, .address = 0x200});
    }
    if (c.flags_1 >= 0) {
      factory.add_dynamic_entry(DynamicTag::FLAGS_1, static_cast<uint64_t>(c.flags_1));
    }
    // The row's name is added to a failure, since all rows share this one line.
    EXPECT_EQ(factory.binary().is_pie(), c.pie) << c.name;
  }
}

// Bit 0 of the segment flags is the execute permission. Flags 6 and 4 lack it, so the stack is not
// executable, while 7 has it. When PT_GNU_STACK is missing the machine decides, which is why
// X86_64 and PPC64 give opposite results for -1.
TEST(BinaryQuery, HasNx) {
  struct Case {
    MachineType machine;
    int64_t stack_flags;  // -1: no PT_GNU_STACK
    bool nx;
  };
  const Case cases[] = {
      {MachineType::X86_64, -1, false}, {MachineType::PPC64, -1, true},  {MachineType::X86_64, 6, true},
      {MachineType::X86_64, 7, false},  {MachineType::PPC64, 7, false},  {MachineType::AARCH64, 4, true},
  };
  for (const Case& c : cases) {
    BinaryFactory factory(ElfClass::ELF64, false, FileType::DYN, c.machine);
    if (c.stack_flags >= 0) {
      factory.add_segment({.type = SegmentType::GNU_STACK, .flags = static_cast<uint32_t>(c.stack_flags)});
      // Only the first PT_GNU_STACK decides.
      factory.add_segment({.type = SegmentType::GNU_STACK, .flags = c.nx ? 7u : 6u});
    }
    // The machine is cast to a number so that it can be printed in the failure text.
    EXPECT_EQ(factory.binary().has_nx(), c.nx) << static_cast<uint32_t>(c.machine) << " " << c.stack_flags;
  }
}

TEST(BinaryQuery, ImageBase) {
  BinaryFactory none(ElfClass::ELF64, false);
  none.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 0x38, .address = 0x40});
  // Without a PT_LOAD segment there is no base to compute, and the largest 64-bit value says so.
  // The PHDR segment does not serve as a substitute, although it has an address and an offset.
  EXPECT_EQ(none.binary().imagebase(), UINT64_MAX);

  BinaryFactory pie(ElfClass::ELF64, false);
  pie.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x100, .address = 0x201000});
  pie.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x100, .address = 0x400000});
  // The base is the address less the file offset of the first PT_LOAD: 0x201000 - 0x1000 =
  // 0x200000. The second PT_LOAD would give 0x400000, so list order matters here.
  EXPECT_EQ(pie.binary().imagebase(), 0x200000u);

  // A 32-bit kernel-style image above 2 GiB keeps its real base.
  BinaryFactory high(ElfClass::ELF32, true, FileType::EXEC, MachineType::PPC);
  // The top bit of this 32-bit address is set. Passing it through a signed 32-bit type would widen
  // it to 0xffffffffc0000000.
  high.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x100, .address = 0xc0000000});
  EXPECT_EQ(high.binary().imagebase(), 0xc0000000u);
}

// The end of the file is the furthest end among the section contents, the segment contents and the
// two header tables. Each step below adds something that reaches further than the last, so the
// result shows which part was counted.
TEST(BinaryQuery, EofOffset) {
  BinaryFactory empty(ElfClass::ELF64, false);
  empty.binary().header().set_program_headers_offset(0x40);
  empty.binary().header().set_section_headers_offset(0x80);
  // Both tables are empty, so each ends where it starts, and the larger of 0x40 and 0x80 wins.
  EXPECT_EQ(empty.binary().eof_offset(), 0x80u);

  for (ElfClass elf_class : {ElfClass::ELF32, ElfClass::ELF64}) {
    BinaryFactory factory(elf_class, false);
    // Sizes of one section header and one program header, which differ between the two classes.
    const uint64_t shdr = elf_class == ElfClass::ELF64 ? 64 : 40;
    const uint64_t phdr = elf_class == ElfClass::ELF64 ? 56 : 32;
    Binary& binary = factory.binary();
    binary.header().set_section_headers_offset(0x1000);
    binary.header().set_program_headers_offset(0x40);
    factory.add_section({.name = "", .type = SectionType::SHT_NULL_});
    factory.add_section({.name = ".text", .offset = 0x100, .size = 0x200});
    // The counts come from the lists, not from e_shnum.
    binary.header().set_numberof_sections(100);
    // Two sections are in the list, so a 64-bit file ends at 0x1000 + 2 * 64 = 0x1080. Using the
    // header's count of 100 would give 0x2900.
    EXPECT_EQ(binary.eof_offset(), 0x1000 + 2 * shdr);

    // Neither a SHT_NOBITS section nor one with its content disabled ends the file.
    factory.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 0x300, .size = 0x100000});
    Section& disabled = factory.add_section({.name = ".gone", .offset = 0x300, .size = 0x10});
    disabled.set_size(0x200000);
    disabled.set_content_disabled(true);
    // Both new sections still own a header, which makes four: 0x1100 for 64-bit and 0x10a0 for
    // 32-bit. Had their contents counted, the end would be 0x100300 for .bss or 0x200300 for
    // .gone.
    EXPECT_EQ(binary.eof_offset(), 0x1000 + 4 * shdr);

    factory.add_section({.name = ".data", .offset = 0x1100, .size = 0x300});
    // The contents of .data end at 0x1100 + 0x300 = 0x1400, past the five section headers, which
    // end at 0x1140 at most.
    EXPECT_EQ(binary.eof_offset(), 0x1400u);
    factory.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 0x800, .memory_size = 0x10000});
    // A segment counts with its size in the file: 0x1000 + 0x800 = 0x1800. Its memory size would
    // give 0x11000.
    EXPECT_EQ(binary.eof_offset(), 0x1800u);
    binary.header().set_program_headers_offset(0x1800);
    // The program header table now starts at the previous end and holds one segment, so it adds a
    // single entry: 0x1838 for 64-bit and 0x1820 for 32-bit.
    EXPECT_EQ(binary.eof_offset(), 0x1800 + phdr);
  }
}

// The name is read from the section that the header's index selects, again only up to its first
// NUL.
TEST(BinaryQuery, ShstrtabName) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_section({.name = "", .type = SectionType::SHT_NULL_});
  factory.add_section({.name = std::string(".names\0x", 8), .type = SectionType::STRTAB, .offset = 0x40, .size = 8});
  Binary& binary = factory.binary();
  binary.header().set_section_name_table_idx(1);
  EXPECT_EQ(binary.shstrtab_name(), ".names");
  binary.header().set_section_name_table_idx(2);
  // Two sections exist, so index 2 is just past the end and the usual name is returned instead of
  // reading outside the list.
  EXPECT_EQ(binary.shstrtab_name(), ".shstrtab");
  binary.header().set_section_name_table_idx(0);
  // Index 0 is within the list, so the null section's empty name is returned and not the default.
  EXPECT_EQ(binary.shstrtab_name(), "");
}

// A configured size other than 0 is used as it is, even below a segment's alignment. Otherwise the
// result is the larger of the machine's default and the largest usable PT_LOAD alignment:
// LOONGARCH keeps 0x4000 over an alignment of 0x1000, and PPC64 with 0x1000 and 0x10000 gives
// 0x10000.
TEST(BinaryQuery, PageSize) {
  struct Case {
    MachineType machine;
    uint64_t configured;
    std::vector<uint64_t> load_alignments;
    uint64_t page_size;
  };
  const Case cases[] = {
      {MachineType::X86_64, 0, {}, 0x1000},
      {MachineType::SPARCV9, 0, {}, 0x2000},
      {MachineType::LOONGARCH, 0, {0x1000}, 0x4000},
      {MachineType::X86_64, 0x10000, {0x200000}, 0x10000},
      {MachineType::SPARCV9, 0x10000, {}, 0x10000},
      // Files laid out for 64 KiB pages get 64 KiB-aligned new segments.
      {MachineType::AARCH64, 0, {0x10000, 0x10000}, 0x10000},
      {MachineType::PPC64, 0, {0x1000, 0x10000}, 0x10000},
      {MachineType::X86_64, 0, {0x200000}, 0x200000},
      // Alignments that are no page size are ignored.
      {MachineType::X86_64, 0, {0, 1, 0x3000}, 0x1000},
      {MachineType::X86_64, 0, {uint64_t{1} << 62}, 0x1000},
  };
  // In the last two rows 0x3000 is refused because it is not a power of two. 1 << 62 is one but
  // still ignored, so there is an upper limit too; 0x200000 lies below it.
  for (const Case& c : cases) {
    BinaryFactory factory(ElfClass::ELF64, false, FileType::DYN, c.machine);
    factory.binary().set_configured_page_size(c.configured);
    for (uint64_t align : c.load_alignments) {
      factory.add_segment({.type = SegmentType::LOAD, .file_size = 0x10, .alignment = align});
    }
    // Only PT_LOAD alignments count.
    factory.add_segment({.type = SegmentType::GNU_RELRO, .file_size = 0x10, .alignment = 0x100000000});
    EXPECT_EQ(factory.binary().page_size(), c.page_size) << static_cast<uint32_t>(c.machine);
  }
}

// The format-independent header is derived from the machine, file type, entry point, byte order
// and class. A DYN file may be a library or a program, and the interpreter tells them apart.
TEST(BinaryQuery, AbstractHeader) {
  BinaryFactory lib(ElfClass::ELF64, false, FileType::DYN, MachineType::AARCH64);
  lib.binary().header().set_entrypoint(0x1234);
  AbstractHeader header = lib.binary().get_abstract_header();
  EXPECT_EQ(header.architecture(), Architecture::ARCH_ARM64);
  EXPECT_EQ(header.object_type(), ObjectType::OBJECT_LIBRARY);
  EXPECT_EQ(header.entrypoint(), 0x1234u);
  EXPECT_EQ(header.endianness(), Endianness::ENDIAN_LITTLE);
  // Equality checks that no other mode bit is set; has_mode further down asks about a single bit.
  EXPECT_EQ(header.modes(), uint64_t{MODE_64});

  lib.add_interpreter("/lib/ld-linux-aarch64.so.1", 0x100, 0x100);
  // Only the interpreter was added since the first header, and a newly requested header reports
  // the same DYN file as an executable.
  EXPECT_EQ(lib.binary().get_abstract_header().object_type(), ObjectType::OBJECT_EXECUTABLE);

  BinaryFactory mips(ElfClass::ELF32, true, FileType::REL, MachineType::MIPS);
  header = mips.binary().get_abstract_header();
  EXPECT_EQ(header.architecture(), Architecture::ARCH_MIPS);
  EXPECT_EQ(header.object_type(), ObjectType::OBJECT_RELOCATABLE);
  EXPECT_EQ(header.endianness(), Endianness::ENDIAN_BIG);
  EXPECT_TRUE(header.has_mode(MODE_32));

  // Values without a counterpart must map to the NONE constants or to no modes, each field for
  // itself. Byte order 3 and class 7 are outside the values that ELF defines, so they have to be
  // cast in.
  BinaryFactory odd(ElfClass::ELF64, false, FileType::CORE, MachineType::SPARCV9);
  odd.binary().header().set_identity_data(static_cast<ElfData>(3));
  odd.binary().header().set_identity_class(static_cast<ElfClass>(7));
  header = odd.binary().get_abstract_header();
  EXPECT_EQ(header.architecture(), Architecture::ARCH_NONE);
  EXPECT_EQ(header.object_type(), ObjectType::OBJECT_NONE);
  EXPECT_EQ(header.endianness(), Endianness::ENDIAN_NONE);
  EXPECT_EQ(header.modes(), 0u);
}

}  // namespace
}  // namespace morv
