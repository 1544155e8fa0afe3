/*
 * Exercises the ELF header object through its setters, its processor flag test, its printed form
 * and its visitor dispatch. Most tests fill a Header by hand, with no file or parser involved, and
 * then compare answers or whole output strings. The flag tests depend on a pairing: the machine
 * type decides which group of flags can hold, and the raw e_flags word decides which members of
 * that group do. The print tests show the same flag test at work, since the Flags line lists the
 * names that hold.
 */
#include "elf/header.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/logger.hpp"
#include "core/visitor.hpp"

namespace morv {
namespace {

Header make_header(MachineType machine, uint32_t e_flags) {
  Header h;
  h.set_machine_type(machine);
  h.set_processor_flags(e_flags);
  return h;
}

// gtest allows one stderr capture at a time, so run must not start another. The text returned is
// all that was written while run executed, which lets callers also assert silence by comparing
// with an empty string.
std::string captured_stderr_of(const std::function<void()>& run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

// e_flags is the raw word from the header, without a group; flag carries its group in the high
// bits.
struct FlagCase {
  MachineType machine;
  uint32_t e_flags;
  ProcessorFlag flag;
  bool holds;
};

// In 0x70001007 the low 7 sets three single bits, 0x1000 is the ABI field and the top nibble 7 is
// the architecture field. Fields need whole comparison for two reasons: MIPS_ARCH_1 is the zero
// value of its field, which no bit test could detect, and one value can contain another's bits, as
// 0x87 contains 0x83 in the machine field.
TEST(Header, ProcessorFlagTests) {
  using P = ProcessorFlag;
  using M = MachineType;
  // For RISC-V, 5 & 6 is 4, the double ABI, and the leftover bit 1 is RVC; 6 & 6 is 6, so quad
  // holds and single, 2, does not. The last two rows show how a name changes the rule: 0x3 lies
  // within 0xb, but being a named architecture it is compared as a field and fails, while the
  // unnamed 0xb gets the bit test and passes.
  const FlagCase cases[] = {
      // MIPS: fields compare whole, single bits test set.
      {M::MIPS, 0x70001007, P::MIPS_NOREORDER, true},
      {M::MIPS, 0x70001007, P::MIPS_PIC, true},
      {M::MIPS, 0x70001007, P::MIPS_CPIC, true},
      {M::MIPS, 0x70001007, P::MIPS_ABI_O32, true},
      {M::MIPS, 0x70001007, P::MIPS_ARCH_32R2, true},
      {M::MIPS, 0x70001007, P::MIPS_ARCH_1, false},
      {M::MIPS, 0x70001007, P::MIPS_ABI_O64, false},
      {M::MIPS, 0x70001007, P::MIPS_ARCH_3, false},  // 0x3 is a subset of 0x7 but not the field
      {M::MIPS, 0x00000000, P::MIPS_ARCH_1, true},
      {M::MIPS, 0x00000000, P::MIPS_NOREORDER, false},
      {M::MIPS, 0x00870000, P::MIPS_MACH_4120, true},
      {M::MIPS, 0x00870000, P::MIPS_MACH_4100, false},
      {M::MIPS, 0x06000000, P::MIPS_ARCH_ASE_M16, false},  // the nibble is 6, not 4
      {M::MIPS, 0x04000000, P::MIPS_ARCH_ASE_M16, true},
      {M::MIPS_RS3_LE, 0x1, P::MIPS_NOREORDER, true},
      {M::MIPS_X, 0x1, P::MIPS_NOREORDER, true},
      // RISC-V: the float ABI is the field (F & 6).
      {M::RISCV, 0x0, P::RISCV_FLOAT_ABI_SOFT, true},
      {M::RISCV, 0x0, P::RISCV_RVC, false},
      {M::RISCV, 0x5, P::RISCV_FLOAT_ABI_DOUBLE, true},
      {M::RISCV, 0x5, P::RISCV_RVC, true},
      {M::RISCV, 0x6, P::RISCV_FLOAT_ABI_SINGLE, false},
      {M::RISCV, 0x6, P::RISCV_FLOAT_ABI_QUAD, true},
      // ARM: the EABI version is the top byte.
      {M::ARM, 0x05000400, P::ARM_EABI_VER5, true},
      {M::ARM, 0x05000400, P::ARM_VFP_FLOAT, true},
      {M::ARM, 0x05000400, P::ARM_EABI_VER4, false},
      {M::ARM, 0x05000400, P::ARM_SOFT_FLOAT, false},
      {M::ARM, 0x0, P::ARM_EABI_UNKNOWN, false},
      {M::ARM, 0x05000400, P::MIPS_PIC, false},
      // HEXAGON and LOONGARCH: a bit test even for two-bit values.
      {M::HEXAGON, 0x3, P::HEXAGON_MACH_V2, true},
      {M::HEXAGON, 0x3, P::HEXAGON_MACH_V3, true},
      {M::HEXAGON, 0x3, P::HEXAGON_MACH_V4, true},
      {M::HEXAGON, 0x3, P::HEXAGON_MACH_V5, false},
      {M::LOONGARCH, 0x1, P::LOONGARCH_ABI_DOUBLE_FLOAT, true},
      // Another machine never holds a flag.
      {M::X86_64, 0xffffffff, P::MIPS_NOREORDER, false},
      {M::X86_64, 0xffffffff, P::ARM_SOFT_FLOAT, false},
      // Values of a known group without a name get the bit test.
      {M::MIPS, 0x5800, static_cast<P>((uint64_t{4} << 43) | 0x800), true},
      {M::MIPS, 0x5000, static_cast<P>((uint64_t{4} << 43) | 0x800), false},
      {M::MIPS, 0xb0000000, static_cast<P>((uint64_t{4} << 43) | 0x30000000), false},  // named: field
      {M::MIPS, 0xb0000000, static_cast<P>((uint64_t{4} << 43) | 0xb0000000), true},   // unnamed: bits
  };
  for (const FlagCase& c : cases) {
    const Header h = make_header(c.machine, c.e_flags);
    // The message identifies the failing row; a flag value without a name shows up there as
    // UNKNOWN.
    EXPECT_EQ(h.has_processor_flag(c.flag), c.holds)
        << machine_name(c.machine) << " 0x" << std::hex << c.e_flags << " " << processor_flag_name(c.flag);
  }
}

TEST(Header, ZeroFlagsHoldOnlyTheZeroFields) {
  const auto held = [](MachineType m) {
    std::vector<std::string> names;
    const Header h = make_header(m, 0);
    // Walks the flags of all groups, so a flag from another machine's group that wrongly held
    // would appear in the result too.
    for (ProcessorFlag f : processor_flag_print_order()) {
      if (h.has_processor_flag(f)) names.emplace_back(processor_flag_name(f));
    }
    return names;
  };
  EXPECT_EQ(held(MachineType::MIPS), std::vector<std::string>{"MIPS_ARCH_1"});
  EXPECT_EQ(held(MachineType::RISCV), std::vector<std::string>{"RISCV_FLOAT_ABI_SOFT"});
  // ARM_EABI_UNKNOWN also has zero low bits, yet it does not hold for a zero word, unlike the MIPS
  // and RISC-V zero fields.
  EXPECT_TRUE(held(MachineType::ARM).empty());
}

TEST(Header, UngroupedFlagWarnsOnlyAboveKnownGroups) {
  // With all e_flags bits set, a false answer can only come from the flag's group. Group 6 is past
  // the last group in the name table and warns, whereas group 0 and the ARM group on a MIPS header
  // are refused silently.
  const Header h = make_header(MachineType::MIPS, 0xffffffff);
  std::string out = captured_stderr_of([&] {
    EXPECT_FALSE(h.has_processor_flag(static_cast<ProcessorFlag>(uint64_t{6} << 43 | 1)));
  });
  EXPECT_EQ(out, "Architecture MIPS is not yet supported for this flag\n");
  out = captured_stderr_of([&] { EXPECT_FALSE(h.has_processor_flag(static_cast<ProcessorFlag>(0x1))); });
  EXPECT_EQ(out, "");
  out = captured_stderr_of([&] { EXPECT_FALSE(h.has_processor_flag(ProcessorFlag::ARM_SOFT_FLOAT)); });
  EXPECT_EQ(out, "");
}

TEST(Header, IdentityBytesAliasTheIdentity) {
  Header h;
  h.set_identity_class(ElfClass::ELF32);
  h.set_identity_data(ElfData::MSB);
  h.set_identity_version(1);
  h.set_os_abi(0x61);
  h.set_abi_version(2);
  const Header::identity_t& id = h.identity();
  // Bytes 4 to 8 hold class, data encoding, version, OS/ABI and ABI version in that order, so
  // ELF32 reads back as 1 and MSB as 2.
  EXPECT_EQ(id[4], 1);
  EXPECT_EQ(id[5], 2);
  EXPECT_EQ(id[6], 1);
  EXPECT_EQ(id[7], 0x61);
  EXPECT_EQ(id[8], 2);
  EXPECT_EQ(h.identity_class(), ElfClass::ELF32);
  EXPECT_EQ(h.os_abi(), 0x61);
}

// Base header for two print tests; a change here alters the exact text expected in PrintX86_64.
// The identity bytes after the magic read 2, 1, 1, 0: 64-bit, little-endian, current version,
// SYSTEMV.
Header x86_64_header() {
  Header h;
  h.set_identity({0x7f, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  h.set_file_type(FileType::DYN);
  h.set_machine_type(MachineType::X86_64);
  h.set_object_file_version(1);
  h.set_entrypoint(0x1040);
  h.set_program_headers_offset(64);
  h.set_section_headers_offset(13976);
  h.set_processor_flags(0);
  h.set_header_size(64);
  h.set_program_header_size(56);
  h.set_numberof_segments(13);
  h.set_section_header_size(64);
  h.set_numberof_sections(31);
  h.set_section_name_table_idx(30);
  return h;
}

TEST(Header, PrintX86_64) {
  std::ostringstream os;
  os << x86_64_header();
  // The entry point is padded to eight hex digits while offsets and sizes print in decimal. With
  // no flag held, the Flags line still ends in the space that follows the number.
  EXPECT_EQ(os.str(),
      "ELF Header:\n"
      "Magic:                              7f 45 4c 46 02 01 01 00 00 00 00 00 00 00 00 00\n"
      "Class:                              ELF64\n"
      "Data:                               LSB\n"
      "Version:                            CURRENT\n"
      "OS/ABI:                             SYSTEMV\n"
      "ABI Version:                        0\n"
      "Type:                               DYN\n"
      "Machine:                            X86_64\n"
      "Version:                            CURRENT\n"
      "Entry point address:                0x00001040\n"
      "Start of program headers:           64 (bytes into file)\n"
      "Start of section headers:           13976 (bytes into file)\n"
      "Flags:                              0x0 \n"
      "Size of this header:                64 (bytes)\n"
      "Size of program headers:            56 (bytes)\n"
      "Number of program headers:          13\n"
      "Size of section headers:            64 (bytes)\n"
      "Number of section headers:          31\n"
      "Section header string table index:  30\n");
}

TEST(Header, PrintMips) {
  Header h;
  h.set_identity({0x7f, 'E', 'L', 'F', 1, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0});
  h.set_file_type(FileType::EXEC);
  h.set_machine_type(MachineType::MIPS);
  h.set_object_file_version(1);
  h.set_entrypoint(0x400630);
  h.set_program_headers_offset(52);
  h.set_section_headers_offset(6000);
  h.set_processor_flags(0x70001007);
  h.set_header_size(52);
  h.set_program_header_size(32);
  h.set_numberof_segments(9);
  h.set_section_header_size(40);
  h.set_numberof_sections(35);
  h.set_section_name_table_idx(34);
  std::ostringstream os;
  h.print(os);
  // The five flag names follow the print order, joined by a comma and a space, and are the same
  // five that hold for this word in ProcessorFlagTests.
  EXPECT_EQ(os.str(),
      "ELF Header:\n"
      "Magic:                              7f 45 4c 46 01 02 01 03 00 00 00 00 00 00 00 00\n"
      "Class:                              ELF32\n"
      "Data:                               MSB\n"
      "Version:                            CURRENT\n"
      "OS/ABI:                             LINUX\n"
      "ABI Version:                        0\n"
      "Type:                               EXEC\n"
      "Machine:                            MIPS\n"
      "Version:                            CURRENT\n"
      "Entry point address:                0x00400630\n"
      "Start of program headers:           52 (bytes into file)\n"
      "Start of section headers:           6000 (bytes into file)\n"
      "Flags:                              0x70001007 MIPS_NOREORDER, MIPS_PIC, MIPS_CPIC, MIPS_ABI_O32, MIPS_ARCH_32R2\n"
      "Size of this header:                52 (bytes)\n"
      "Size of program headers:            32 (bytes)\n"
      "Number of program headers:          9\n"
      "Size of section headers:            40 (bytes)\n"
      "Number of section headers:          35\n"
      "Section header string table index:  34\n");
}

// Unknown identity bytes and field values print their fallbacks.
TEST(Header, PrintUnknownValues) {
  Header h = x86_64_header();
  // The ABI version 200 must print as a number, not as a character, and OS/ABI 0x40 is known, so
  // only class, data and version fall back here.
  h.set_identity({0x7f, 'E', 'L', 'F', 3, 7, 9, 0x40, 200, 0, 0, 0, 0, 0, 0, 0});
  h.set_file_type(static_cast<FileType>(0xff00));
  h.set_machine_type(static_cast<MachineType>(11));
  h.set_object_file_version(2);
  // Nine hex digits show that the width of eight is a minimum and that nothing is cut off.
  h.set_entrypoint(0x123456789);
  std::ostringstream os;
  os << h;
  const std::string out = os.str();
  for (const char* line : {"Class:                              UNKNOWN\n",
                           "Data:                               UNKNOWN\n",
                           "Version:                            UNKNOWN\n",
                           "OS/ABI:                             AMDGPU_HSA\n",
                           "ABI Version:                        200\n",
                           "Type:                               UNKNOWN\n",
                           "Machine:                            UNDEFINED\n",
                           "Entry point address:                0x123456789\n"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  // The search above stops at the first Version line, so this check is what covers the second, fed
  // by the object file version 2.
  EXPECT_EQ(out.find("CURRENT"), std::string::npos);
}

TEST(Header, AcceptVisitsHeader) {
  struct Seen : Visitor {
    using Visitor::visit;
    int headers = 0;
    void visit(const Header&) override { ++headers; }
  } seen;
  const Header h;
  // Passing the header as an Object makes the base visit overload find the Header type; the using
  // declaration keeps that overload visible beside the override.
  seen.visit(static_cast<const Object&>(h));
  EXPECT_EQ(seen.headers, 1);
}

}  // namespace
}  // namespace morv
