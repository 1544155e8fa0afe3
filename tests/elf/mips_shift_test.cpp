// Moving a MIPS image behind its program headers: the GOT the loader relocates without
// relocation records, the gp values, the relocated words, and the forms that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/mips_got.hpp"
#include "elf/relocation.hpp"
#include "elf/relocation_patchers.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"
#include "support/image_words.hpp"
#include "support/captured_log.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::read_word;
using test::word_bytes;
using test::SymbolDesc;
using test::captured_log;

constexpr uint16_t SHN_ABS = 0xfff1;
constexpr uint64_t GOT = 0x2000;

// One PT_LOAD at address 0 holding everything, with the four tags that describe a GOT at 0x2000.
BinaryFactory mips_image(ElfClass elf_class, bool big_endian, uint64_t local_count, uint64_t gotsym,
                         uint64_t symtabno) {
  BinaryFactory f(elf_class, big_endian, FileType::DYN, MachineType::MIPS);
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x3000, .address = 0, .flags = 7});
  f.add_dynamic_entry(DynamicTag::PLTGOT, GOT);
  f.add_dynamic_entry(DynamicTag::MIPS_LOCAL_GOTNO, local_count);
  f.add_dynamic_entry(DynamicTag::MIPS_GOTSYM, gotsym);
  f.add_dynamic_entry(DynamicTag::MIPS_SYMTABNO, symtabno);
  return f;
}

struct GotWord {
  uint64_t value;
  uint64_t expected;
};

// GOT[0] is the resolver slot and GOT[1] the module-pointer flag; the other local entries
// are addresses or 64 KiB page bases that the code adds an address's low half to.
TEST(MipsShift, LocalAndGlobalGotEntries) {
  for (ElfClass elf_class : {ElfClass::ELF32, ElfClass::ELF64}) {
    const bool big_endian = elf_class == ElfClass::ELF32;
    const size_t width = elf_class == ElfClass::ELF64 ? 8 : 4;
    const uint64_t module_flag = uint64_t{1} << (8 * width - 1);
    SCOPED_TRACE(width);
    const GotWord local[] = {
        {0, 0},                         // lazy resolver
        {module_flag, module_flag},     // GNU module pointer
        {0x900, 0x1900},                // an address behind the threshold
        {0x1000, 0x2000},               // the page at 0x10000 and up: address and page alike
        {0x10000, 0x11000},             // page base 0x10000
        {0, 0x1000},                    // page base 0: code and data behind the headers use it
        {0x40, 0x40},                   // an address in the headers
    };
    // Dynamic symbols 0 and 1 are outside the GOT; 2 to 5 have one global entry each.
    const SymbolDesc symbols[] = {
        {.name = ""},
        {.name = "local", .value = 0x880, .shndx = 1},
        {.name = "defined", .type = SymbolType::OBJECT, .value = 0x2800, .shndx = 1},
        {.name = "stub", .value = 0x940},
        {.name = "undefined", .type = SymbolType::NOTYPE},
        {.name = "number", .type = SymbolType::NOTYPE, .value = 0x900, .shndx = SHN_ABS},
    };
    const GotWord global[] = {{0x2800, 0x3800}, {0x940, 0x1940}, {0, 0}, {0x900, 0x900}};
    BinaryFactory f = mips_image(elf_class, big_endian, std::size(local), 2, std::size(symbols));
    for (const SymbolDesc& symbol : symbols) {
      f.add_dynamic_symbol(symbol);
    }
    uint64_t at = GOT;
    for (const GotWord& word : local) {
      f.write_bytes(at, word_bytes(word.value, width, big_endian));
      at += width;
    }
    for (const GotWord& word : global) {
      f.write_bytes(at, word_bytes(word.value, width, big_endian));
      at += width;
    }
    // One word behind the GOT: a TLS entry or a secondary GOT, relocated by records.
    f.write_bytes(at, word_bytes(0x900, width, big_endian));
    Binary& binary = f.binary();
    if (width == 8) {
      binary.shift_got_entries64(0x800, 0x1000);
    } else {
      binary.shift_got_entries32(0x800, 0x1000);
    }
    at = GOT;
    for (const GotWord& word : local) {
      EXPECT_EQ(read_word(binary, at, width), word.expected) << "local entry " << (at - GOT) / width;
      at += width;
    }
    for (const GotWord& word : global) {
      EXPECT_EQ(read_word(binary, at, width), word.expected) << "global entry " << (at - GOT) / width;
      at += width;
    }
    EXPECT_EQ(read_word(binary, at, width), 0x900u);
  }
}

// Without the GNU flag GOT[1] is an ordinary local entry.
TEST(MipsShift, SecondGotWordWithoutTheModuleFlagIsALocalEntry) {
  BinaryFactory f = mips_image(ElfClass::ELF32, true, 2, 0, 0);
  f.write_bytes(GOT, word_bytes(0x900, 4, true));
  f.write_bytes(GOT + 4, word_bytes(0x900, 4, true));
  f.binary().shift_got_entries32(0x800, 0x1000);
  EXPECT_EQ(read_word(f.binary(), GOT, 4), 0x900u);
  EXPECT_EQ(read_word(f.binary(), GOT + 4, 4), 0x1900u);
}

TEST(MipsShift, UnreadableGotIsLoggedAndLeftAlone) {
  BinaryFactory f = mips_image(ElfClass::ELF32, true, 0x401, 0, 0);
  f.write_bytes(GOT, word_bytes(0x900, 4, true));
  const std::string log = captured_log([&] { f.binary().shift_got_entries32(0x800, 0x1000); });
  EXPECT_NE(log.find("Can't read got entries!"), std::string::npos) << log;
  EXPECT_EQ(read_word(f.binary(), GOT, 4), 0x900u);
  EXPECT_FALSE(can_shift_stored_addresses(f.binary()));
}

// The linker records gp (the GOT + 0x7ff0) as the last word of the register record: in
// .reginfo and in each ODK_REGINFO descriptor of .MIPS.options.
TEST(MipsShift, GpValuesOfTheRegisterRecordsMove) {
  {
    BinaryFactory f = mips_image(ElfClass::ELF32, true, 0, 0, 0);
    f.add_section({.name = ".reginfo", .type = SectionType::MIPS_REGINFO, .offset = 0x400, .size = 24,
                   .address = 0x400, .flags = 2});
    f.write_bytes(0x400 + 20, word_bytes(0x9ff0, 4, true));
    f.binary().shift_got_entries32(0x800, 0x1000);
    EXPECT_EQ(read_word(f.binary(), 0x400 + 20, 4), 0xaff0u);
  }
  BinaryFactory f = mips_image(ElfClass::ELF64, false, 0, 0, 0);
  f.add_section({.name = ".MIPS.options", .type = SectionType::MIPS_OPTIONS, .offset = 0x400, .size = 0x60,
                 .address = 0x400, .flags = 2});
  // ODK_REGINFO (40 bytes), an ODK_EXCEPTIONS descriptor of 16 bytes, ODK_REGINFO again, and
  // a descriptor of size 0 that ends the walk before the last record.
  f.write_bytes(0x400, {1, 40});
  f.write_bytes(0x400 + 32, word_bytes(0x9ff0, 8, false));
  f.write_bytes(0x428, {2, 16});
  f.write_bytes(0x428 + 8, word_bytes(0x9ff0, 8, false));
  f.write_bytes(0x438, {1, 0});
  f.write_bytes(0x438 + 32, word_bytes(0x9ff0, 8, false));
  f.binary().shift_got_entries64(0x800, 0x1000);
  EXPECT_EQ(read_word(f.binary(), 0x400 + 32, 8), 0xaff0u);
  EXPECT_EQ(read_word(f.binary(), 0x428 + 8, 8), 0x9ff0u);
  EXPECT_EQ(read_word(f.binary(), 0x438 + 32, 8), 0x9ff0u);
}

// REL32 without a symbol holds the address the loader adds the bias to; with a symbol it holds
// the offset from that symbol, whose value moves by itself. TLS words are offsets.
TEST(MipsShift, RelocatedWordsMove) {
  for (ElfClass elf_class : {ElfClass::ELF32, ElfClass::ELF64}) {
    const size_t width = elf_class == ElfClass::ELF64 ? 8 : 4;
    const bool big_endian = elf_class == ElfClass::ELF64;
    SCOPED_TRACE(width);
    // REL32 composed with R_MIPS_64 in ELF64.
    const uint32_t rel32 = elf_class == ElfClass::ELF64 ? 0x1203 : 3;
    BinaryFactory f = mips_image(elf_class, big_endian, 0, 0, 0);
    f.add_dynamic_symbol({.name = ""});
    Symbol& big = f.add_dynamic_symbol({.name = "big", .type = SymbolType::OBJECT, .value = 0x2400, .shndx = 1});
    for (uint64_t address : {0x2100, 0x2200, 0x2300}) {
      f.write_bytes(address, word_bytes(0x2900, width, big_endian));
    }
    Relocation& plain = f.add_relocation(0x2100, rel32, RelocationPurpose::DYNAMIC, RelocationEncoding::REL);
    f.add_relocation(0x2200, rel32, RelocationPurpose::DYNAMIC, RelocationEncoding::REL, &big);
    f.add_relocation(0x2300, 47, RelocationPurpose::DYNAMIC, RelocationEncoding::REL);  // TLS_TPREL32
    ASSERT_EQ(plain.r_type2(), elf_class == ElfClass::ELF64 ? 18 : 0);
    EXPECT_TRUE(can_shift_stored_addresses(f.binary()));
    f.binary().shift_relocations(0x2800, 0x1000);
    EXPECT_EQ(read_word(f.binary(), 0x2100, width), 0x3900u);
    EXPECT_EQ(read_word(f.binary(), 0x2200, width), 0x2900u);
    EXPECT_EQ(read_word(f.binary(), 0x2300, width), 0x2900u);
  }
}

// The forms of loader relocation whose words the shift knows; anything else refuses it.
TEST(MipsShift, RelocationForms) {
  struct Case {
    ElfClass elf_class;
    uint32_t raw;  // r_type, then r_type2 and r_type3 in the higher bytes (ELF64)
    bool shifts;
  };
  const Case cases[] = {
      {ElfClass::ELF32, 0, true},         {ElfClass::ELF32, 3, true},          {ElfClass::ELF32, 126, true},
      {ElfClass::ELF32, 127, true},       {ElfClass::ELF32, 128, true},        {ElfClass::ELF32, 38, true},
      {ElfClass::ELF32, 47, true},        {ElfClass::ELF32, 2, false},         {ElfClass::ELF32, 51, false},
      {ElfClass::ELF64, 0x1203, true},    {ElfClass::ELF64, 0, true},          {ElfClass::ELF64, 40, true},
      {ElfClass::ELF64, 127, true},       {ElfClass::ELF64, 3, false},         {ElfClass::ELF64, 0x1212, false},
      {ElfClass::ELF64, 0x121203, false}, {ElfClass::ELF64, 0x1d1203, false},  {ElfClass::ELF64, 0x1200, false},
      {ElfClass::ELF64, 18, false},       {ElfClass::ELF64, 0x01001203, false},
  };
  for (const Case& c : cases) {
    BinaryFactory f = mips_image(c.elf_class, false, 0, 0, 0);
    Relocation& relocation = f.add_relocation(0x2100, c.raw, RelocationPurpose::DYNAMIC, RelocationEncoding::REL);
    EXPECT_EQ(mips_relocation_can_shift(relocation, c.elf_class), c.shifts) << std::hex << c.raw;
    EXPECT_EQ(can_shift_stored_addresses(f.binary()), c.shifts) << std::hex << c.raw;
    // Relocation sections a linked file keeps describe the same words again and refuse nothing.
    relocation.set_purpose(RelocationPurpose::NONE);
    EXPECT_TRUE(can_shift_stored_addresses(f.binary())) << std::hex << c.raw;
  }
}

// Images whose stored addresses the shift could not all find take another strategy.
TEST(MipsShift, ImagesThatRefuseTheShift) {
  EXPECT_TRUE(can_shift_stored_addresses(mips_image(ElfClass::ELF32, true, 2, 0, 0).binary()));
  {
    BinaryFactory f(ElfClass::ELF32, true, FileType::DYN, MachineType::MIPS);
    f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x3000, .address = 0});
    f.add_dynamic_entry(DynamicTag::PLTGOT, GOT);
    EXPECT_FALSE(can_shift_stored_addresses(f.binary())) << "no DT_MIPS_LOCAL_GOTNO";
  }
  {
    BinaryFactory f = mips_image(ElfClass::ELF32, true, 2, 1, 3);
    f.add_dynamic_symbol({.name = ""});
    EXPECT_FALSE(can_shift_stored_addresses(f.binary())) << "DT_MIPS_SYMTABNO beyond the symbols";
  }
  {
    BinaryFactory f = mips_image(ElfClass::ELF32, true, 2, 1, 0);
    EXPECT_FALSE(can_shift_stored_addresses(f.binary())) << "DT_MIPS_GOTSYM above DT_MIPS_SYMTABNO";
  }
  {
    BinaryFactory f = mips_image(ElfClass::ELF32, true, 2, 0, 0);
    f.add_dynamic_entry(DynamicTag::MIPS_PLTGOT, 0x2800);
    EXPECT_FALSE(can_shift_stored_addresses(f.binary())) << "a PLT";
  }
}

// Code that reads its own ELF header would find it 0x1000 bytes too far, on every machine.
TEST(MipsShift, ImagesThatNameTheirElfHeaderRefuseTheShift) {
  for (MachineType machine : {MachineType::MIPS, MachineType::X86_64, MachineType::AARCH64}) {
    BinaryFactory f = mips_image(ElfClass::ELF64, false, 2, 0, 0);
    f.binary().header().set_machine_type(machine);
    EXPECT_TRUE(can_shift_stored_addresses(f.binary()));
    Symbol& start = f.add_symtab_symbol({.name = "__ehdr_start", .type = SymbolType::NOTYPE});
    EXPECT_TRUE(can_shift_stored_addresses(f.binary())) << "an undefined __ehdr_start";
    start.set_shndx(1);
    EXPECT_FALSE(can_shift_stored_addresses(f.binary()));
  }
}

}  // namespace
}  // namespace morv
