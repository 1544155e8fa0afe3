/*
 * Builds small ELF images in memory and checks what Binary's shift methods change when the content
 * from a threshold on moves up by a given distance. The usual pair is 0x800 and 0x1000, so an
 * address 0x1100 becomes 0x2100 while 0x7ff stays. Each test runs one of the methods by itself,
 * for sections, segments, dynamic entries, symbols, relocations or GOT words. Moving the bytes is
 * a separate step: tests that look for moved bytes call make_hole first, and the relocation tests
 * among them also enlarge the segment before the shift. Much of the checking is about numbers that
 * look like addresses but must stay.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/captured_log.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"
#include "support/image_words.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::read_word;
using test::word_bytes;

using test::captured_log;

// One PT_LOAD at address 0 with 0x3000 file bytes and a 0x1000-byte memory-only tail.
BinaryFactory image(ElfClass elf_class, MachineType machine, bool big_endian = false) {
  // Offset and address are equal for the file bytes, so what a test writes at offset 0x1000 is
  // also the word at address 0x1000. Addresses from 0x3000 up to 0x4000 are mapped but have no
  // byte in the file.
  BinaryFactory f(elf_class, big_endian, FileType::DYN, machine);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x3000, .address = 0, .memory_size = 0x4000,
                 .flags = 6});
  return f;
}

TEST(Shift, SectionsAtOrBehindTheThresholdMove) {
  BinaryFactory f = image(ElfClass::ELF64, MachineType::X86_64);
  // This section runs from 0x7ff to 0x80f, across the threshold. Its start alone decides, so it
  // stays, while .b, which starts exactly at 0x800, moves.
  Section& before = f.add_section({.name = ".a", .offset = 0x7ff, .size = 0x10, .address = 0x7ff});
  Section& at = f.add_section({.name = ".b", .offset = 0x800, .size = 0x10, .address = 0x800});
  // A section without an address moves in the file only. Its address must stay 0 and not become
  // 0x1000.
  Section& unallocated = f.add_section({.name = ".c", .offset = 0x900, .size = 0x10});
  // A NOBITS section takes no file bytes, but its offset moves along with its address all the
  // same.
  Section& nobits = f.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 0x2f00, .size = 0x10,
                                   .address = 0x2f00});
  Section& disabled = f.add_section({.name = ".d", .offset = 0xa00, .size = 0x10, .address = 0xa00});
  // With its content disabled the section keeps its offset, although 0xa00 lies behind the
  // threshold.
  disabled.set_content_disabled(true);
  f.write_bytes(0x800, {0xaa});
  Binary& binary = f.binary();
  // The marker byte 0xaa goes from 0x800 to 0x1800 here. Section .b gets its new offset in the
  // next step, and its content must then start with the marker again.
  ASSERT_TRUE(binary.data_handler()->make_hole(0x800, 0x1000).ok());
  binary.shift_sections(0x800, 0x1000);

  EXPECT_EQ(before.offset(), 0x7ffu);
  EXPECT_EQ(before.virtual_address(), 0x7ffu);
  EXPECT_EQ(at.offset(), 0x1800u);
  EXPECT_EQ(at.virtual_address(), 0x1800u);
  EXPECT_EQ(at.content()[0], 0xaa);
  EXPECT_EQ(unallocated.offset(), 0x1900u);
  EXPECT_EQ(unallocated.virtual_address(), 0u);
  EXPECT_EQ(nobits.offset(), 0x3f00u);
  EXPECT_EQ(nobits.virtual_address(), 0x3f00u);
  EXPECT_EQ(disabled.offset(), 0xa00u);
}

TEST(Shift, SegmentsMoveTheirAddressesEvenWhenZero) {
  BinaryFactory f = image(ElfClass::ELF64, MachineType::X86_64);
  // The file offset decides whether a segment moves, not its address. This one lies at offset
  // 0x800, so its addresses go from 0 to 0x1000 even though 0 is below the threshold.
  Segment& note = f.add_segment({.type = SegmentType::NOTE, .offset = 0x800, .file_size = 0x20, .address = 0});
  // This is the PT_LOAD added by image(). It starts at offset 0, so it stays in place although its
  // range reaches over the threshold.
  Segment& first = *f.binary().segments()[0];
  f.binary().shift_segments(0x800, 0x1000);
  EXPECT_EQ(note.file_offset(), 0x1800u);
  EXPECT_EQ(note.virtual_address(), 0x1000u);
  EXPECT_EQ(note.physical_address(), 0x1000u);
  EXPECT_EQ(first.file_offset(), 0u);
  EXPECT_EQ(first.virtual_address(), 0u);
}

TEST(Shift, DynamicEntriesHoldingAddressesMove) {
  // Each entry gets the value 0x800, exactly at the threshold, so the tag alone decides whether it
  // moves.
  struct Case {
    uint64_t tag;
    bool moves;
  };
  const Case cases[] = {
      {3, true},           {4, true},           {5, true},           {6, true},          {7, true},
      {12, true},          {13, true},          {17, true},          {23, true},         {36, true},
      {0x6ffffef5, true},  {0x6ffffff0, true},  {0x6ffffffc, true},  {0x6ffffffe, true},
      // Android tables, TLS descriptors, syminfo and processor-specific addresses.
      {0x6000000f, true},  {0x60000011, true},  {0x6fffe000, true},  {0x6ffffef6, true}, {0x6ffffef7, true},
      {0x6ffffeff, true},  {static_cast<uint64_t>(DynamicTag::X86_64_PLT), true},
      {static_cast<uint64_t>(DynamicTag::PPC_GOT), true},
      {static_cast<uint64_t>(DynamicTag::MIPS_RLD_MAP), true},
      // Sizes, counts, flags and the debug slot are not addresses.
      {21, false},         {10, false},         {8, false},          {2, false},         {0x6fffe001, false},
      {0x6ffffff9, false}, {0x70000000, false}, {static_cast<uint64_t>(DynamicTag::X86_64_PLTSZ), false},
  };
  BinaryFactory f = image(ElfClass::ELF64, MachineType::X86_64);
  for (const Case& c : cases) {
    f.add_dynamic_entry(static_cast<DynamicTag>(c.tag), 0x800);
  }
  // STRTAB holds an address, but this one lies one byte below the threshold and must stay. It is
  // added last so that back() finds it below.
  f.add_dynamic_entry(DynamicTag::STRTAB, 0x7ff);
  Binary& binary = f.binary();
  binary.shift_dynamic_entries(0x800, 0x1000);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Entries keep the order in which they were added, so index i pairs an entry with its row in
    // the table.
    EXPECT_EQ(binary.dynamic_entries()[i]->value(), cases[i].moves ? 0x1800u : 0x800u)
        << "tag 0x" << std::hex << cases[i].tag;
  }
  EXPECT_EQ(binary.dynamic_entries().back()->value(), 0x7ffu);
}

TEST(Shift, ArrayElementsSkipSentinels) {
  for (ElfClass elf_class : {ElfClass::ELF32, ElfClass::ELF64}) {
    BinaryFactory f = image(elf_class, MachineType::X86_64);
    auto array = std::make_unique<DynamicEntryArray>(DynamicTag::INIT_ARRAY);
    // The sentinel is as wide as an address of the class: 0xffffffff in a 32-bit file, UINT64_MAX
    // in a 64-bit one.
    const uint64_t all_ones = elf_class == ElfClass::ELF64 ? UINT64_MAX : 0xffffffff;
    // Only 0x1000 is an address behind the threshold. The elements 0 and all-ones are markers;
    // adding 0x1000 to the 64-bit one would wrap to 0xfff. The last element is a real address, but
    // a lower one.
    array->set_array({0x1000, 0, all_ones, 0x7ff});
    // The entry's value is the address of the array itself. It moves apart from the elements, from
    // 0x900 to 0x1900.
    array->set_value(0x900);
    DynamicEntry& entry = f.add_dynamic_entry(std::move(array));
    f.binary().shift_dynamic_entries(0x800, 0x1000);
    // The cast holds because the entry was created above as a DynamicEntryArray; the factory took
    // ownership and returned a reference to it.
    const auto& elements = static_cast<DynamicEntryArray&>(entry).array();
    EXPECT_EQ(elements, (std::vector<uint64_t>{0x2000, 0, all_ones, 0x7ff}));
    EXPECT_EQ(entry.value(), 0x1900u);
  }
}

TEST(Shift, SymbolValuesMoveExceptTlsAbsoluteAndUnloaded) {
  BinaryFactory f = image(ElfClass::ELF64, MachineType::X86_64);
  // The value 0 stays in the first shift only because it is below 0x800. The second shift, with
  // threshold 0, moves it to 0x10, so 0 is not a special value for symbols.
  Symbol& zero = f.add_dynamic_symbol({.name = "zero", .value = 0});
  Symbol& function = f.add_dynamic_symbol({.name = "f", .value = 0x800, .shndx = 1});
  // The value of a TLS symbol is an offset in the thread-local block and no address in the image,
  // so it stays although 0x900 is above the threshold.
  Symbol& tls = f.add_symtab_symbol({.name = "t", .type = SymbolType::TLS, .value = 0x900, .shndx = 1});
  // Index 0xfff1 marks an absolute symbol. No allocated section of this image covers 0x900, so the
  // value counts as a plain number.
  Symbol& absolute = f.add_symtab_symbol({.name = "a", .type = SymbolType::OBJECT, .value = 0x900, .shndx = 0xfff1});
  Symbol& data = f.add_symtab_symbol({.name = "d", .type = SymbolType::OBJECT, .value = 0x7ff, .shndx = 1});
  // A label in debug information: an offset in a section that is not loaded.
  Section& debug = f.add_section({.name = ".debug_info", .offset = 0x2000, .size = 0x1000});
  Symbol& label = f.add_symtab_symbol({.name = "", .type = SymbolType::NOTYPE, .value = 0xbd2, .shndx = 2});
  // The link to the section is what tells the label apart: 0xbd2 is above the threshold and would
  // move if the value alone decided.
  label.set_section(&debug);
  f.binary().shift_symbols(0x800, 0x1000);
  EXPECT_EQ(zero.value(), 0u);
  EXPECT_EQ(function.value(), 0x1800u);
  EXPECT_EQ(tls.value(), 0x900u);
  EXPECT_EQ(absolute.value(), 0x900u);
  EXPECT_EQ(data.value(), 0x7ffu);
  EXPECT_EQ(label.value(), 0xbd2u);
  f.binary().shift_symbols(0, 0x10);
  EXPECT_EQ(zero.value(), 0x10u);
}

TEST(Shift, X86_64RelocationsMoveAddressAddendAndWord) {
  BinaryFactory f = image(ElfClass::ELF64, MachineType::X86_64);
  // Four words behind the threshold, one for each case: a relative address, one below the
  // threshold, one whose addend is negative, and one under a TLS relocation. Each word moves to a
  // place 0x1000 higher, but only the first and third also change their value.
  f.write_bytes(0x1000, word_bytes(0x1100, 8, false));
  f.write_bytes(0x1008, word_bytes(0x500, 8, false));
  f.write_bytes(0x1010, word_bytes(0x1200, 8, false));
  f.write_bytes(0x1018, word_bytes(0x1300, 8, false));
  Relocation& relative = f.add_relocation(0x1000, 8, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA,
                                          nullptr, 0x1100);
  Relocation& below = f.add_relocation(0x1008, 8, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA,
                                       nullptr, 0x500);
  // A negative addend is a difference and a TLS addend an offset in the TLS block.
  Relocation& negative = f.add_relocation(0x1010, 1, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA,
                                          nullptr, -8);
  Relocation& tls = f.add_relocation(0x1018, 17, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA,
                                     nullptr, 0x1300);
  // The address of this relocation is below the threshold, so the relocation itself stays at
  // 0x200.
  Relocation& early = f.add_relocation(0x200, 8, RelocationPurpose::DYNAMIC);
  Binary& binary = f.binary();
  // The bytes behind 0x800 moved by 0x1000 together with the segment's image.
  ASSERT_TRUE(binary.data_handler()->make_hole(0x800, 0x1000).ok());
  // The hole added 0x1000 bytes inside the segment, so its file and memory sizes grow by the same
  // amount. The relocation step then looks for the words at their new addresses through this
  // segment.
  binary.segments()[0]->set_physical_size(0x4000);
  binary.segments()[0]->set_virtual_size(0x5000);
  binary.shift_relocations(0x800, 0x1000);

  EXPECT_EQ(relative.address(), 0x2000u);
  EXPECT_EQ(relative.addend(), 0x2100);
  EXPECT_EQ(read_word(binary, 0x2000, 8), 0x2100u);
  EXPECT_EQ(below.address(), 0x2008u);
  EXPECT_EQ(below.addend(), 0x500);
  EXPECT_EQ(read_word(binary, 0x2008, 8), 0x500u);
  // As an unsigned number -8 would lie far above the threshold. The addend stays, yet the word
  // beside it goes from 0x1200 to 0x2200: the two are judged apart.
  EXPECT_EQ(negative.addend(), -8);
  EXPECT_EQ(read_word(binary, 0x2010, 8), 0x2200u);
  EXPECT_EQ(tls.address(), 0x2018u);
  EXPECT_EQ(tls.addend(), 0x1300);
  // Word and addend both hold 0x1300, which is above the threshold, but for this relocation type
  // it is no image address and neither may change.
  EXPECT_EQ(read_word(binary, 0x2018, 8), 0x1300u);
  EXPECT_EQ(early.address(), 0x200u);
}

// What moves of one relocation when the bytes behind 0x800 moved by 0x1000: its address, its
// addend and the word at its new address. The symbol's value moves on its own, so an addend
// or an implicit REL addend of a relocation that names a symbol stays, unless the word is a
// lazy-binding slot, which holds the address of the file's own PLT stub.
struct PatchCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* what;
  MachineType machine;
  ElfClass elf_class;
  RelocationEncoding encoding;
  uint32_t type;
  bool with_symbol;
  // The addend of the relocation record. REL records carry none, so the REL cases have 0 here and
  // in moved_addend.
  int64_t addend;
  // What the file holds at 0x1000 before the shift, 8 bytes in ELF64 and 4 in ELF32. The expected
  // moved_word is read at 0x2000.
  uint64_t word;
  int64_t moved_addend;
  uint64_t moved_word;
};

class RelocationPatch : public testing::TestWithParam<PatchCase> {};

TEST_P(RelocationPatch, MovesOnlyAddresses) {
  const PatchCase& c = GetParam();
  const size_t width = c.elf_class == ElfClass::ELF64 ? 8 : 4;
  BinaryFactory f = image(c.elf_class, c.machine);
  // ELF reserves symbol index 0 for the null symbol, so the nameless one is added first and the
  // imported symbol gets an index that can be referred to.
  f.add_dynamic_symbol({.name = ""});
  Symbol& symbol = f.add_dynamic_symbol({.name = "imported", .value = 0});
  f.write_bytes(0x1000, word_bytes(c.word, width, false));
  Relocation& relocation = f.add_relocation(0x1000, c.type, RelocationPurpose::DYNAMIC, c.encoding,
                                            c.with_symbol ? &symbol : nullptr, c.addend);
  Binary& binary = f.binary();
  ASSERT_TRUE(binary.data_handler()->make_hole(0x800, 0x1000).ok());
  binary.segments()[0]->set_physical_size(0x4000);
  binary.segments()[0]->set_virtual_size(0x5000);
  // The captured log must be empty: each listed type has to be known to the machine's patcher, and
  // each word has to be found.
  EXPECT_EQ(captured_log([&] { binary.shift_relocations(0x800, 0x1000); }), "");

  // The address moves in every case, whatever happens to addend and word.
  EXPECT_EQ(relocation.address(), 0x2000u);
  EXPECT_EQ(relocation.addend(), c.moved_addend);
  EXPECT_EQ(read_word(binary, 0x2000, width), c.moved_word);
}

constexpr auto RELA = RelocationEncoding::RELA;
constexpr auto REL = RelocationEncoding::REL;

// Rows come in pairs that differ in one respect. For x86_64, type 1 keeps its addend 0x1100 with a
// symbol and gets 0x2100 without one. Type 7 and type 6 both name a symbol, but the slot of type 7
// goes from 0x1036 to 0x2036 while the word of type 6 stays at 0x1100. In the irelative rows the
// word is 0, below the threshold, so only the addend changes.
INSTANTIATE_TEST_SUITE_P(
    Words, RelocationPatch,
    testing::Values(
        PatchCase{"x86_64_relative", MachineType::X86_64, ElfClass::ELF64, RELA, 8, false, 0x1100, 0x1100, 0x2100,
                  0x2100},
        // R_X86_64_64 _PyRuntime + 0x6e20: an offset from the symbol.
        PatchCase{"x86_64_64_symbol", MachineType::X86_64, ElfClass::ELF64, RELA, 1, true, 0x1100, 0, 0x1100, 0},
        PatchCase{"x86_64_64_absolute", MachineType::X86_64, ElfClass::ELF64, RELA, 1, false, 0x1100, 0x1100,
                  0x2100, 0x2100},
        PatchCase{"x86_64_irelative", MachineType::X86_64, ElfClass::ELF64, RELA, 37, false, 0x1200, 0, 0x2200, 0},
        PatchCase{"x86_64_jump_slot", MachineType::X86_64, ElfClass::ELF64, RELA, 7, true, 0, 0x1036, 0, 0x2036},
        PatchCase{"x86_64_glob_dat", MachineType::X86_64, ElfClass::ELF64, RELA, 6, true, 0, 0x1100, 0, 0x1100},
        // The i386 REL word of a symbol relocation is its implicit addend.
        PatchCase{"i386_32_symbol", MachineType::I386, ElfClass::ELF32, REL, 1, true, 0, 0x1100, 0, 0x1100},
        PatchCase{"i386_32_absolute", MachineType::I386, ElfClass::ELF32, REL, 1, false, 0, 0x1100, 0, 0x2100},
        PatchCase{"i386_relative", MachineType::I386, ElfClass::ELF32, REL, 8, false, 0, 0x1100, 0, 0x2100},
        PatchCase{"i386_jump_slot", MachineType::I386, ElfClass::ELF32, REL, 7, true, 0, 0x1036, 0, 0x2036},
        PatchCase{"riscv64_jump_slot", MachineType::RISCV, ElfClass::ELF64, RELA, 5, true, 0, 0x1020, 0, 0x2020},
        PatchCase{"riscv32_jump_slot", MachineType::RISCV, ElfClass::ELF32, RELA, 5, true, 0, 0x1020, 0, 0x2020},
        PatchCase{"arm_jump_slot", MachineType::ARM, ElfClass::ELF32, REL, 22, true, 0, 0x1020, 0, 0x2020},
        PatchCase{"arm_glob_dat", MachineType::ARM, ElfClass::ELF32, REL, 21, true, 0, 0x1020, 0, 0x1020},
        PatchCase{"aarch64_abs64_symbol", MachineType::AARCH64, ElfClass::ELF64, RELA, 257, true, 0x1100, 0, 0x1100,
                  0},
        PatchCase{"aarch64_jump_slot", MachineType::AARCH64, ElfClass::ELF64, RELA, 1026, true, 0, 0x1020, 0,
                  0x2020},
        // PowerPC's IFUNC relocations name their resolver by its address, in the addend.
        PatchCase{"ppc64_irelative", MachineType::PPC64, ElfClass::ELF64, RELA, 248, false, 0x1200, 0, 0x2200, 0},
        PatchCase{"ppc64_jmp_irel", MachineType::PPC64, ElfClass::ELF64, RELA, 247, false, 0x1200, 0, 0x2200, 0},
        PatchCase{"ppc_irelative", MachineType::PPC, ElfClass::ELF32, RELA, 248, false, 0x1200, 0, 0x2200, 0}),
    [](const testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.what); });

// --emit-relocs keeps the static relocation of a word the dynamic table also names; the word
// moves once, and the static relocation only changes its address.
TEST(Shift, KeptStaticRelocationsMoveOnlyTheirAddress) {
  BinaryFactory f = image(ElfClass::ELF32, MachineType::I386);
  f.write_bytes(0x1000, word_bytes(0x1100, 4, false));
  Relocation& dynamic = f.add_relocation(0x1000, 8, RelocationPurpose::DYNAMIC, REL);
  // The purpose NONE marks a static relocation. With purpose DYNAMIC the same type without a
  // symbol would move the word, as the row i386_32_absolute shows.
  Relocation& kept = f.add_relocation(0x1000, 1, RelocationPurpose::NONE, REL);
  Relocation& kept_rela = f.add_relocation(0x1000, 1, RelocationPurpose::NONE, RELA, nullptr, 0x1100);
  Binary& binary = f.binary();
  ASSERT_TRUE(binary.data_handler()->make_hole(0x800, 0x1000).ok());
  binary.segments()[0]->set_physical_size(0x4000);
  binary.shift_relocations(0x800, 0x1000);
  // Three relocations name this word. Only the dynamic one may change it: 0x1100 becomes 0x2100,
  // and a second patch would make it 0x3100.
  EXPECT_EQ(read_word(binary, 0x2000, 4), 0x2100u);
  EXPECT_EQ(dynamic.address(), 0x2000u);
  EXPECT_EQ(kept.address(), 0x2000u);
  EXPECT_EQ(kept_rela.address(), 0x2000u);
  EXPECT_EQ(kept_rela.addend(), 0x1100);
}

TEST(Shift, WordWidthsAndByteOrders) {
  {
    BinaryFactory f = image(ElfClass::ELF64, MachineType::AARCH64);
    // This type patches a word of two bytes. 0xfff0 + 0x20 is 0x10010, of which the low 16 bits,
    // 0x0010, are stored. The relocation lies at 0x100, below the threshold, so no hole is needed
    // and the word is read back in place.
    f.write_bytes(0x100, word_bytes(0xfff0, 2, false));
    f.add_relocation(0x100, 259, RelocationPurpose::DYNAMIC);
    f.binary().shift_relocations(0x200, 0x20);
    EXPECT_EQ(read_word(f.binary(), 0x100, 2), 0x0010u);
  }
  {
    BinaryFactory f = image(ElfClass::ELF32, MachineType::PPC, true);
    // The word must be read and written in the file's byte order. Taken as little-endian, the
    // bytes 00 00 12 34 would be 0x34120000 and not 0x1234.
    f.write_bytes(0x100, word_bytes(0x1234, 4, true));
    Relocation& relocation = f.add_relocation(0x100, 22, RelocationPurpose::DYNAMIC);
    f.binary().shift_relocations(0x1000, 0x1000);
    EXPECT_EQ(read_word(f.binary(), 0x100, 4), 0x2234u);
    EXPECT_EQ(relocation.address(), 0x100u);
  }
}

// MIPS relocations have a patcher too; one without a known word, SPARC's, leaves all alone.
TEST(Shift, MachinesWithoutAPatcherLeaveRelocationsAlone) {
  BinaryFactory f = image(ElfClass::ELF64, MachineType::SPARCV9, true);
  f.write_bytes(0x1000, word_bytes(0x1100, 8, true));
  Relocation& relocation = f.add_relocation(0x1000, 22, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA,
                                            nullptr, 0x1100);
  // Address, addend and word are all behind the threshold, so any of the three would show a
  // change. No hole was made, so the word is still at 0x1000.
  f.binary().shift_relocations(0x800, 0x1000);
  EXPECT_EQ(relocation.address(), 0x1000u);
  EXPECT_EQ(relocation.addend(), 0x1100);
  EXPECT_EQ(read_word(f.binary(), 0x1000, 8), 0x1100u);
}

TEST(Shift, RelocationWordsThatCannotBePatched) {
  BinaryFactory f = image(ElfClass::ELF64, MachineType::X86_64);
  // The address 0x3800 lies behind the 0x3000 file bytes but below the memory size 0x4000. The
  // threshold 0x3900 leaves the address alone and equals the addend, which therefore moves to
  // 0x4900.
  Relocation& tail = f.add_relocation(0x3800, 8, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, nullptr,
                                      0x3900);
  const uint64_t size = f.binary().data_handler()->size();
  std::string log = captured_log([&] { f.binary().shift_relocations(0x3900, 0x1000); });
  // In the memory-only tail: the addend moves, no word is written.
  EXPECT_EQ(tail.address(), 0x3800u);
  EXPECT_EQ(tail.addend(), 0x4900);
  EXPECT_EQ(log, "");
  // The handler must not grow to make room for a word that exists in memory only.
  EXPECT_EQ(f.binary().data_handler()->size(), size);

  BinaryFactory g = image(ElfClass::ELF64, MachineType::X86_64);
  // No segment covers this address. It is shifted before the lookup, which is why the message
  // names 0xa000 and not 0x9000.
  g.add_relocation(0x9000, 8, RelocationPurpose::DYNAMIC);
  log = captured_log([&] { g.binary().shift_relocations(0x800, 0x1000); });
  EXPECT_NE(log.find("Can't find segment with the virtual address 0xa000"), std::string::npos);
  EXPECT_NE(log.find("Can't convert the virtual address 0x00a000 into an offset"), std::string::npos);
}

TEST(Shift, I386ReportsUnlistedTypes) {
  BinaryFactory f = image(ElfClass::ELF32, MachineType::I386);
  // Two types the i386 patcher accepts without a message. Both addresses are below the threshold
  // and stay, also when the second shift goes over them again.
  f.add_relocation(0x100, 35, RelocationPurpose::DYNAMIC);
  f.add_relocation(0x104, 36, RelocationPurpose::DYNAMIC);
  EXPECT_EQ(captured_log([&] { f.binary().shift_relocations(0x800, 0x1000); }), "");
  // A type the patcher does not list leads to a message, but the relocation's address is shifted
  // all the same, from 0x900 to 0x1900.
  Relocation& copy = f.add_relocation(0x900, 5, RelocationPurpose::DYNAMIC);
  const std::string log = captured_log([&] { f.binary().shift_relocations(0x800, 0x1000); });
  EXPECT_NE(log.find("Relocation X86_COPY not supported!"), std::string::npos) << log;
  EXPECT_EQ(copy.address(), 0x1900u);
}

TEST(Shift, GotEntriesMoveWhenAboveTheThreshold) {
  BinaryFactory f = image(ElfClass::ELF64, MachineType::X86_64);
  // GOT words are compared differently from the other values: one equal to the threshold stays,
  // and 0x801 is the first to move. The third word stays as well, although 0x900 is above the
  // threshold.
  f.write_bytes(0x2000, word_bytes(0x800, 8, false));
  f.write_bytes(0x2008, word_bytes(0x801, 8, false));
  f.write_bytes(0x2010, word_bytes(0x900, 8, false));
  // PLTGOT tells the shift where the GOT starts. Its value is used as it stands, so the words are
  // looked for at 0x2000, where the test wrote them.
  f.add_dynamic_entry(DynamicTag::PLTGOT, 0x2000);
  f.binary().shift_got_entries64(0x800, 0x1000);
  EXPECT_EQ(read_word(f.binary(), 0x2000, 8), 0x800u);
  EXPECT_EQ(read_word(f.binary(), 0x2008, 8), 0x1801u);
  EXPECT_EQ(read_word(f.binary(), 0x2010, 8), 0x900u);

  // The 32-bit variant on a big-endian file: the slot is 4 bytes wide and has to be read and
  // written in that byte order.
  BinaryFactory g = image(ElfClass::ELF32, MachineType::ARM, true);
  g.write_bytes(0x100, word_bytes(0x900, 4, true));
  g.add_dynamic_entry(DynamicTag::PLTGOT, 0x100);
  g.binary().shift_got_entries32(0x800, 0x1000);
  EXPECT_EQ(read_word(g.binary(), 0x100, 4), 0x1900u);

  // RISC-V puts all-ones in GOT[0] for the loader.
  BinaryFactory r = image(ElfClass::ELF64, MachineType::RISCV);
  r.write_bytes(0x2000, word_bytes(UINT64_MAX, 8, false));
  r.add_dynamic_entry(DynamicTag::PLTGOT, 0x2000);
  r.binary().shift_got_entries64(0x800, 0x1000);
  // A plain addition would wrap the marker to 0xfff, so it must be recognised and left alone.
  EXPECT_EQ(read_word(r.binary(), 0x2000, 8), UINT64_MAX);

  BinaryFactory h = image(ElfClass::ELF32, MachineType::ARM);
  // Two 4-byte words from 0x2ff5 would end at 0x2ffd and still fit. A third would end at 0x3001,
  // one byte past the 0x3000 file bytes, and the shift is expected to report that it can't read
  // the entries.
  h.add_dynamic_entry(DynamicTag::PLTGOT, 0x2ff5);
  EXPECT_NE(captured_log([&] { h.binary().shift_got_entries32(0x800, 0x1000); }).find("Can't read got entries!"),
            std::string::npos);
}

}  // namespace
}  // namespace morv
