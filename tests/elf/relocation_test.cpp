/*
 * Checks how a relocation type packs a machine group and a raw number into one 32-bit value, and
 * how Relocation decodes file records into such types. The first tests go from raw numbers and
 * machines to types, names and sizes; the later ones build Relocation objects from 32-bit and
 * 64-bit records or from a bare type, then read, order, visit and print them. Reports about
 * machines without a group go to the log once per process, so tests that may cause one capture the
 * log and allow for what ran before.
 */
#include "support/captured_log.hpp"
#include "elf/relocation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>

#include "core/visitor.hpp"
#include "elf/relocation_type.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

using G = RelocationGroup;

// Machine numbers as they stand in the e_machine field of an ELF header. Each has a relocation
// group except EM_IA_64, which serves as the known machine without one.
constexpr uint32_t EM_SPARC = 2, EM_386 = 3, EM_MIPS = 8, EM_PPC = 20, EM_PPC64 = 21, EM_S390 = 22,
                   EM_ARM = 40, EM_SH = 42, EM_IA_64 = 50, EM_X86_64 = 62, EM_HEXAGON = 164,
                   EM_AARCH64 = 183, EM_RISCV = 243, EM_BPF = 247, EM_LOONGARCH = 258;

using test::captured_log;

// The group sits above the low 27 bits and the raw number below: X86_64 is group 1, so raw 7
// becomes (1 << 27) | 7 = 0x08000007, and SH is group 14, so raw 165 (0xa5) becomes 0x700000a5.
// These values are fixed numbers, so renumbering the groups fails here.
TEST(RelocationType, FromRawTagsEveryGroupedMachine) {
  struct Case {
    uint32_t machine;
    uint32_t raw;
    uint32_t expected;
    const char* name;
  };
  const Case cases[] = {
      {EM_X86_64, 7, 0x08000007, "X86_64_JUMP_SLOT"},
      {EM_AARCH64, 1027, 0x10000403, "AARCH64_RELATIVE"},
      {EM_ARM, 23, 0x18000017, "ARM_RELATIVE"},
      {EM_HEXAGON, 35, 0x20000023, "HEX_RELATIVE"},
      {EM_386, 8, 0x28000008, "X86_RELATIVE"},
      {EM_LOONGARCH, 3, 0x30000003, "LARCH_RELATIVE"},
      {EM_MIPS, 248, 0x380000f8, "MIPS_PC32"},
      {EM_PPC, 22, 0x40000016, "PPC_RELATIVE"},
      {EM_PPC64, 22, 0x48000016, "PPC64_RELATIVE"},
      {EM_SPARC, 22, 0x50000016, "SPARC_RELATIVE"},
      {EM_S390, 1, 0x58000001, "SYSZ_8"},
      {EM_RISCV, 3, 0x60000003, "RISCV_RELATIVE"},
      {EM_BPF, 10, 0x6800000a, "BPF_64_32"},
      {EM_SH, 165, 0x700000a5, "SH_RELATIVE"},
      // A raw type without a row keeps its group but has no name.
      {EM_X86_64, 39 + 100, 0x0800008b, "UNKNOWN"},
  };
  // Each case goes both ways: the raw number and the machine must come back out of the type alone,
  // even for the type that has no name.
  for (const auto& c : cases) {
    const RelocationType type = relocation_type_from_raw(c.raw, c.machine);
    EXPECT_EQ(static_cast<uint32_t>(type), c.expected) << c.name;
    EXPECT_STREQ(relocation_type_name(type), c.name);
    EXPECT_EQ(relocation_type_to_raw(type), c.raw);
    EXPECT_EQ(relocation_group_machine(relocation_group(type)), c.machine);
  }
}

TEST(RelocationType, GroupReadBack) {
  struct Case {
    uint32_t value;
    G group;
  };
  // Values at the edges of the groups' ranges. 0x07ffffff is the last one with no group bits,
  // 0x77ffffff the last one of SH, and 0x78000000 would be group 15, which does not exist and must
  // read as NONE.
  const Case cases[] = {
      {0x00000000, G::NONE},   {0x07ffffff, G::NONE},  {0x08000000, G::X86_64},
      {0x0fffffff, G::X86_64}, {0x10000000, G::AARCH64}, {0x77ffffff, G::SH},
      {0x78000000, G::NONE},   {0xffffffff, G::NONE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relocation_group(static_cast<RelocationType>(c.value)), c.group) << std::hex << c.value;
  }
  EXPECT_EQ(relocation_group(RelocationType::UNKNOWN), G::NONE);
  EXPECT_EQ(relocation_group_machine(G::NONE), 0u);
  EXPECT_EQ(relocation_group_of_machine(EM_IA_64), G::NONE);
}

// Sizes count bits. 0 is a stored size, while -1 means that no size is known, be it that the group
// has no size table, as with S390, or that the type has no row in it, as with LARCH_MARK_LA.
TEST(RelocationType, SizeAndNameOfTellingRows) {
  struct Case {
    G group;
    uint32_t raw;
    const char* name;
    int32_t size;
  };
  const Case cases[] = {
      {G::X86_64, 0, "X86_64_NONE", 0},
      {G::X86_64, 1, "X86_64_64", 64},
      {G::X86_64, 6, "X86_64_GLOB_DAT", 64},
      {G::X86_64, 7, "X86_64_JUMP_SLOT", 64},
      {G::X86_64, 8, "X86_64_RELATIVE", 64},
      {G::X86_64, 2, "X86_64_PC32", 32},
      {G::X86_64, 5, "X86_64_COPY", 32},
      {G::X86_64, 12, "X86_64_16", 16},
      {G::X86_64, 14, "X86_64_8", 8},
      {G::X86_64, 35, "X86_64_TLSDESC_CALL", 0},
      {G::I386, 0, "X86_NONE", 0},
      {G::I386, 1, "X86_32", 32},
      {G::I386, 7, "X86_JUMP_SLOT", 32},
      {G::I386, 20, "X86_16", 16},
      {G::I386, 21, "X86_PC16", 16},
      {G::I386, 22, "X86_8", 8},
      {G::I386, 23, "X86_PC8", 8},
      {G::I386, 26, "X86_TLS_GD_CALL", 32},
      {G::I386, 30, "X86_TLS_LDM_CALL", 0},
      {G::I386, 35, "X86_TLS_DTPMOD32", 32},
      {G::I386, 36, "X86_TLS_DTPOFF32", 32},
      {G::I386, 42, "X86_IRELATIVE", 32},
      {G::RISCV, 0, "RISCV_NONE", 0},
      {G::RISCV, 26, "RISCV_HI20", 20},
      {G::RISCV, 27, "RISCV_LO12_I", 12},
      {G::RISCV, 58, "RISCV_IRELATIVE", 0},
      {G::AARCH64, 257, "AARCH64_ABS64", 64},
      {G::AARCH64, 1032, "AARCH64_IRELATIVE", 64},
      {G::ARM, 160, "ARM_IRELATIVE", 32},
      {G::MIPS, 218, "MIPS_NUM", 0},
      {G::S390, 1, "SYSZ_8", -1},
      {G::HEXAGON, 93, "HEX_LD_GOT_11_X", -1},
      {G::SPARC, 84, "SPARC_GOTDATA_OP", -1},
      {G::BPF, 1, "BPF_64_64", -1},
      // Named types without a size row.
      {G::LOONGARCH, 20, "LARCH_MARK_LA", -1},
      {G::SH, 254, "SH_64", -1},
      {G::SH, 1, "SH_DIR32", 32},
  };
  for (const auto& c : cases) {
    const RelocationType type = relocation_type(c.group, c.raw);
    EXPECT_STREQ(relocation_type_name(type), c.name);
    EXPECT_EQ(relocation_size(type), c.size) << c.name;
  }
}

// The list must match the table in both directions: a row storing -1 has to be listed, and a
// listed type has to store -1.
TEST(RelocationType, RiscvTypesStoringMinusOne) {
  const char* names[] = {"RISCV_RELATIVE",   "RISCV_COPY",        "RISCV_JUMP_SLOT",
                         "RISCV_TLSDESC",    "RISCV_BRANCH",      "RISCV_JAL",
                         "RISCV_CALL",       "RISCV_CALL_PLT",    "RISCV_TPREL_ADD",
                         "RISCV_ALIGN",      "RISCV_RVC_BRANCH",  "RISCV_RVC_JUMP",
                         "RISCV_RVC_LUI",    "RISCV_RELAX",       "RISCV_SET_ULEB128",
                         "RISCV_SUB_ULEB128", "RISCV_TLSDESC_CALL"};
  size_t found = 0;
  for (const auto& row : relocation_size_table(G::RISCV)) {
    const char* name = relocation_type_name(relocation_type(G::RISCV, row.type));
    bool listed = false;
    for (const char* n : names) {
      // One side is made a std::string so that the characters are compared and not the two
      // pointers.
      listed = listed || std::string(n) == name;
    }
    EXPECT_EQ(row.size == -1, listed) << name;
    found += listed ? 1 : 0;
  }
  // Catches a listed name that matches no row, which the loop over the rows alone would pass over.
  EXPECT_EQ(found, std::size(names));
}

TEST(RelocationType, I386SizesAre32ButTheListedOnes) {
  for (const auto& row : relocation_size_table(G::I386)) {
    const std::string name = relocation_type_name(relocation_type(G::I386, row.type));
    // 32 is the default, and the names below are the complete set of exceptions; a new row of
    // another size needs a line here.
    int32_t expected = 32;
    if (name == "X86_16" || name == "X86_PC16") expected = 16;
    if (name == "X86_8" || name == "X86_PC8") expected = 8;
    if (name == "X86_NONE" || name == "X86_TLS_LDM_CALL") expected = 0;
    EXPECT_EQ(row.size, expected) << name;
  }
}

TEST(RelocationType, TypesOutsideEveryGroup) {
  // These values have either no group bits or a group number past the last one. The 8 shows that a
  // raw number without its tag is not taken for X86_64_RELATIVE, which is 0x08000008.
  for (uint32_t value : {0u, 8u, 0x07ffffffu, 0x78000000u, 0xfffffffeu, 0xffffffffu}) {
    const auto type = static_cast<RelocationType>(value);
    EXPECT_STREQ(relocation_type_name(type), "UNKNOWN") << value;
    EXPECT_EQ(relocation_size(type), -1) << value;
  }
}

// Each case takes a machine no other test uses, since the set of reported machines lives as
// long as the process.
TEST(RelocationType, UnknownMachineReportedOncePerProcess) {
  // A machine that has a name for the log but no relocation group.
  constexpr uint32_t EM_MMIX = 80;
  std::string first = captured_log([&] {
    // The raw number is kept so that a rewrite writes the type back unchanged.
    EXPECT_EQ(static_cast<uint32_t>(relocation_type_from_raw(7, EM_MMIX)), 7u);
  });
  EXPECT_EQ(first, "MORV does not support relocation for 'MMIX'\n");
  // Neither a new raw number nor the earlier one logs again, since what is remembered is the
  // machine and not the type.
  std::string later = captured_log([&] {
    EXPECT_EQ(static_cast<uint32_t>(relocation_type_from_raw(8, EM_MMIX)), 8u);
    EXPECT_EQ(static_cast<uint32_t>(relocation_type_from_raw(7, EM_MMIX)), 7u);
  });
  EXPECT_EQ(later, "");

  // A machine without a name reads "UNDEFINED"; a number that would look grouped is dropped.
  constexpr uint32_t EM_UNNAMED = 0x7e57;
  // 0x08000007 would read back as X86_64_JUMP_SLOT, so it turns into UNKNOWN, while 0x07ffffff is
  // the largest number that still fits below the group bits and is kept. Two calls for one machine
  // give a single log line.
  EXPECT_EQ(captured_log([&] {
              EXPECT_EQ(relocation_type_from_raw(0x08000007, EM_UNNAMED), RelocationType::UNKNOWN);
              EXPECT_EQ(static_cast<uint32_t>(relocation_type_from_raw(0x07ffffff, EM_UNNAMED)),
                        0x07ffffffu);
            }),
            "MORV does not support relocation for 'UNDEFINED'\n");
}

TEST(Relocation, UnknownMachineRelocationHasNoNameAndNoSize) {
  const details::Elf64_Rela record{0x1000, (uint64_t{5} << 32) | 0x51, 16};
  // Optional, so that the relocation can be built inside the captured call and still be examined
  // after it.
  std::optional<Relocation> made;
  const std::string log = captured_log([&] {
    made.emplace(record, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, EM_IA_64);
    Relocation again(record, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, EM_IA_64);
  });
  // Other tests of this process may have reported IA_64 already; never twice.
  EXPECT_TRUE(log.empty() || log == "MORV does not support relocation for 'IA_64'\n") << log;
  // The low 32 bits of r_info are the raw type, kept without a group, and the high 32 bits are the
  // symbol index 5 read by info().
  EXPECT_EQ(static_cast<uint32_t>(made->type()), 0x51u);
  EXPECT_STREQ(relocation_type_name(made->type()), "UNKNOWN");
  EXPECT_EQ(made->size(), -1);
  EXPECT_EQ(made->info(), 5u);
  EXPECT_EQ(made->addend(), 16);
  EXPECT_EQ(made->machine(), EM_IA_64);
}

TEST(Relocation, FromElf32Records) {
  // A 32-bit r_info keeps the type in its low 8 bits and the symbol index in the upper 24: (3 <<
  // 8) | 7 is index 3 and type 7, X86_JUMP_SLOT.
  const details::Elf32_Rel rel{0x8049ffc, (3u << 8) | 7};
  Relocation a(rel, RelocationPurpose::PLTGOT, RelocationEncoding::REL, EM_386);
  EXPECT_EQ(a.address(), 0x8049ffcu);
  EXPECT_EQ(a.type(), relocation_type(G::I386, 7));
  EXPECT_EQ(a.info(), 3u);
  EXPECT_EQ(a.addend(), 0);
  EXPECT_EQ(a.purpose(), RelocationPurpose::PLTGOT);
  EXPECT_EQ(a.encoding(), RelocationEncoding::REL);
  EXPECT_EQ(a.machine(), EM_386);
  EXPECT_EQ(a.size(), 32);
  // info() is just the index from the record. Building a relocation binds no symbol, section or
  // binary, so these stay empty although the index is 3.
  EXPECT_FALSE(a.has_symbol());
  EXPECT_EQ(a.section(), nullptr);
  EXPECT_EQ(a.symbol_table(), nullptr);
  EXPECT_EQ(a.binary(), nullptr);

  // r_addend is signed: 0xfffffff8 is -8, not 4294967288.
  details::Elf32_Rela rela{0x2000, (0xffffffu << 8) | 23, 0};
  rela.r_addend = static_cast<int32_t>(0xfffffff8u);
  Relocation b(rela, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, EM_ARM);
  EXPECT_EQ(b.addend(), -8);
  EXPECT_EQ(b.type(), relocation_type(G::ARM, 23));
  // The largest index that 24 bits can hold comes back whole.
  EXPECT_EQ(b.info(), 0xffffffu);
}

TEST(Relocation, FromElf64Records) {
  // A 64-bit r_info splits at bit 32. Type 1026 (0x402) does not fit in 8 bits, and the index uses
  // its upper bits too, so splitting the way a 32-bit record does would fail on both.
  const details::Elf64_Rel rel{0x3ff8, (uint64_t{0x12345678} << 32) | 1026};
  Relocation a(rel, RelocationPurpose::OBJECT, RelocationEncoding::REL, EM_AARCH64);
  EXPECT_EQ(a.type(), relocation_type(G::AARCH64, 1026));
  EXPECT_STREQ(relocation_type_name(a.type()), "AARCH64_JUMP_SLOT");
  EXPECT_EQ(a.info(), 0x12345678u);
  EXPECT_EQ(a.addend(), 0);

  // The high address must not be cut or change its value, and the negative addend must keep its
  // sign. The encoding is the one passed in, not one derived from the kind of record.
  const details::Elf64_Rela rela{0xffffffff00001000, (uint64_t{2} << 32) | 8, -0x10};
  Relocation b(rela, RelocationPurpose::DYNAMIC, RelocationEncoding::ANDROID_PACKED, EM_X86_64);
  EXPECT_EQ(b.address(), 0xffffffff00001000u);
  EXPECT_EQ(b.type(), relocation_type(G::X86_64, 8));
  EXPECT_EQ(b.addend(), -0x10);
  EXPECT_EQ(b.info(), 2u);
  EXPECT_EQ(b.encoding(), RelocationEncoding::ANDROID_PACKED);
  EXPECT_EQ(b.size(), 64);
}

// A MIPS64 r_info holds the symbol index, then r_ssym, r_type3, r_type2 and r_type, one byte each.
// The bytes 11 00 00 00 | 00 05 18 07 of a little-endian file (symbol 0x11, R_MIPS_GPREL16
// composed with R_MIPS_SUB and R_MIPS_HI16) read as one little-endian word, and back.
TEST(Relocation, Mips64InfoIsAnIndexAndFourTypeBytes) {
  // The low half of the file's word, 0x00000011, moves to the top, and the high half, 0x07180500,
  // has its bytes reversed into 0x00051807.
  constexpr uint64_t little_endian_word = 0x0718050000000011;
  constexpr uint64_t model_word = 0x0000001100051807;
  EXPECT_EQ(mips64_r_info_from_little_endian(little_endian_word), model_word);
  EXPECT_EQ(mips64_r_info_to_little_endian(model_word), little_endian_word);
  // Eight different bytes show that none is lost or doubled on the way. A round trip alone would
  // also pass if both functions shared a wrong layout, which is why the two fixed words are
  // compared first.
  EXPECT_EQ(mips64_r_info_to_little_endian(mips64_r_info_from_little_endian(0x8877665544332211)),
            0x8877665544332211u);

  // Puts 0x7f into the r_ssym byte, which is zero in the word above, so the low half is
  // 0x7f051807: r_ssym 0x7f, r_type3 5, r_type2 0x18 (24) and r_type 7.
  const details::Elf64_Rela rela{0x20, model_word | uint64_t{0x7f} << 24, 4};
  Relocation r(rela, RelocationPurpose::OBJECT, RelocationEncoding::RELA, EM_MIPS);
  EXPECT_EQ(r.info(), 0x11u);
  EXPECT_EQ(r.type(), relocation_type(G::MIPS, 7));
  EXPECT_STREQ(relocation_type_name(r.type()), "MIPS_GPREL16");
  EXPECT_EQ(r.r_type2(), 24u);
  EXPECT_EQ(r.r_type3(), 5u);
  EXPECT_EQ(r.r_ssym(), 0x7fu);
  // The word is put together again from all the parts, so the extra type bytes survive a rewrite.
  EXPECT_EQ(r.r_info64(), rela.r_info);

  // Every other machine keeps the generic layout and no extra bytes.
  Relocation x86(rela, RelocationPurpose::OBJECT, RelocationEncoding::RELA, EM_X86_64);
  // Here the whole low half is the type, less the bits that the group tag takes up.
  EXPECT_EQ(relocation_type_to_raw(x86.type()), 0x7f051807u & RELOCATION_RAW_MASK);
  EXPECT_EQ(x86.r_type2(), 0u);
  const details::Elf32_Rel rel{0x8049ffc, (3u << 8) | 7};
  // The four type bytes belong to 64-bit MIPS records only; a 32-bit one rebuilds the plain index
  // and type, here 0x307.
  EXPECT_EQ(Relocation(rel, RelocationPurpose::NONE, RelocationEncoding::REL, EM_MIPS).r_info32(), rel.r_info);
}

// This constructor is given no machine, so it has to come from the type's group. A type outside
// the groups gives machine 0, among them the untagged 8 and 0x78000000, one past the last group.
TEST(Relocation, RelrFormTakesTheMachineFromTheGroup) {
  struct Case {
    uint32_t type;
    uint32_t machine;
  };
  const Case cases[] = {
      {0x08000008, EM_X86_64}, {0x28000008, EM_386},  {0x40000016, EM_PPC},
      {0x48000016, EM_PPC64},  {0x18000017, EM_ARM},  {0x20000023, EM_HEXAGON},
      {0x10000403, EM_AARCH64}, {0x70000001, EM_SH},  {0xffffffff, 0},
      {0x00000008, 0},         {0x78000000, 0},
  };
  for (const auto& c : cases) {
    Relocation r(0x4000, static_cast<RelocationType>(c.type), RelocationEncoding::RELR);
    EXPECT_EQ(r.machine(), c.machine) << std::hex << c.type;
    EXPECT_EQ(r.address(), 0x4000u);
    EXPECT_EQ(r.purpose(), RelocationPurpose::NONE);
    EXPECT_EQ(r.encoding(), RelocationEncoding::RELR);
    EXPECT_EQ(r.addend(), 0);
    EXPECT_EQ(r.info(), 0u);
    EXPECT_FALSE(r.has_symbol());
  }
}

// Type 12 is X86_64_16, so size() stays 16 after set_size(64).
TEST(Relocation, SizeComesFromTheTypeNotTheBaseByte) {
  Relocation r(0x10, relocation_type(G::X86_64, 12), RelocationEncoding::RELR);
  r.set_size(64);
  EXPECT_EQ(r.size(), 16);
  // Through a reference to the base the answer must be the same, which needs size() to be
  // dispatched to Relocation.
  const AbstractRelocation& base = r;
  EXPECT_EQ(base.size(), 16);
  // The size follows the new type at once, so it must not be remembered from construction.
  r.set_type(RelocationType::UNKNOWN);
  EXPECT_EQ(r.size(), -1);
}

TEST(Relocation, AcceptVisitsAsRelocation) {
  // Overriding this one overload hides the other visit functions of Visitor in Recorder.
  struct Recorder : Visitor {
    const Relocation* seen = nullptr;
    void visit(const Relocation& r) override { seen = &r; }
  };
  Relocation r(0x10, relocation_type(G::X86_64, 8), RelocationEncoding::RELR);
  Recorder recorder;
  // The qualified call reaches the hidden overloads, and the cast selects the one for Object;
  // without it the overload for Relocation would match directly and the dispatch by the object's
  // own type would go untested.
  recorder.Visitor::visit(static_cast<const Object&>(r));
  EXPECT_EQ(recorder.seen, &r);
}

// Only the address counts: two relocations at 0x10 with different types are neither less nor
// greater than each other, so a sort leaves their relative order open unless it is stable.
TEST(Relocation, OrderedByAddress) {
  Relocation low(0x10, relocation_type(G::X86_64, 8), RelocationEncoding::RELR);
  Relocation same(0x10, relocation_type(G::X86_64, 1), RelocationEncoding::RELR);
  Relocation high(0x20, relocation_type(G::X86_64, 8), RelocationEncoding::RELR);
  EXPECT_TRUE(low < high);
  EXPECT_FALSE(low < same);
  EXPECT_TRUE(low <= same);
  EXPECT_TRUE(high > low);
  EXPECT_TRUE(low >= same);
}

std::string printed(const Relocation& relocation) {
  std::ostringstream os;
  relocation.print(os);
  return os.str();
}

TEST(RelocationPrint, Fields) {
  Symbol plain;
  plain.set_name("printf");
  Symbol mangled;
  mangled.set_name("_ZN3foo3barEv");

  // The fields are the address in at least six hex digits, the type name, the size in bits, the
  // addend in at least four digits, the symbol index in at least two, and the symbol's name.
  Relocation jump(details::Elf64_Rela{0x4018, (uint64_t{1} << 32) | 7, 0},
                  RelocationPurpose::PLTGOT, RelocationEncoding::RELA, EM_X86_64);
  jump.set_symbol(&plain);
  EXPECT_EQ(printed(jump), "0x004018 X86_64_JUMP_SLOT (64) 0x0000 0x01 printf");

  // The mangled name is printed demangled, and an addend wider than four digits is not cut.
  jump.set_symbol(&mangled);
  jump.set_addend(0x12345);
  EXPECT_EQ(printed(jump), "0x004018 X86_64_JUMP_SLOT (64) 0x12345 0x01 foo::bar()");

  // The sign of a negative addend comes after "0x" and counts towards the width of four, so -8
  // reads 0x-008. The index 0x1a is printed although no symbol is set.
  details::Elf32_Rela rela{0x1234567, (0x1au << 8) | 8, 0};
  rela.r_addend = static_cast<int32_t>(0xfffffff8u);
  Relocation relative(rela, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, EM_386);
  // No symbol: the line ends with the space before the empty name.
  EXPECT_EQ(printed(relative), "0x1234567 X86_RELATIVE (32) 0x-008 0x1a ");
}

// An unknown size of -1 shows up as 4294967295, which is 2^32 - 1. HEX_RELATIVE has a name but no
// size, while the IA_64 type has neither.
TEST(RelocationPrint, UnknownTypePrintsUnsignedSize) {
  Relocation hexagon(0x10, relocation_type(G::HEXAGON, 35), RelocationEncoding::RELR);
  EXPECT_EQ(printed(hexagon), "0x000010 HEX_RELATIVE (4294967295) 0x0000 0x00 ");

  std::optional<Relocation> ia64;
  // The log is captured only to keep a possible report about IA_64 out of the test output; whether
  // one appears depends on the tests that ran before.
  captured_log([&] {
    ia64.emplace(details::Elf64_Rel{0x20, 0x51}, RelocationPurpose::DYNAMIC,
                 RelocationEncoding::REL, EM_IA_64);
  });
  EXPECT_EQ(printed(*ia64), "0x000020 UNKNOWN (4294967295) 0x0000 0x00 ");
}

}  // namespace
}  // namespace morv
