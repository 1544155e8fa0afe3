// The parse entry and the checks before the phases: which files give a Binary, byte order and
// class, and the phase driver's own messages.
#include <gtest/gtest.h>

#include <fstream>

#include "core/binary_stream.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/parser/parser.hpp"
#include "parser/elf_image.hpp"
#include "parser/log_capture.hpp"
#include "support/fixtures.hpp"

namespace morv::test {
namespace {

// Builds the 64 bytes of a header in which only the magic, class, data encoding, e_type and
// e_machine are set. The two-byte fields are taken as raw bytes in file order, so a test can store
// a machine in one byte order while ei_data claims the other: {0x00, 0x14} is 20 stored
// big-endian.
std::vector<uint8_t> header_bytes(uint8_t ei_class, uint8_t ei_data, std::array<uint8_t, 2> e_type,
                                  std::array<uint8_t, 2> e_machine) {
  std::vector<uint8_t> bytes(64, 0);
  bytes[0] = 0x7f;
  bytes[1] = 'E';
  bytes[2] = 'L';
  bytes[3] = 'F';
  bytes[4] = ei_class;
  bytes[5] = ei_data;
  // e_type at 16 and e_machine at 18 lie at the same offsets in ELF32 and ELF64, so one buffer
  // serves both classes.
  bytes[16] = e_type[0];
  bytes[17] = e_type[1];
  bytes[18] = e_machine[0];
  bytes[19] = e_machine[1];
  return bytes;
}

// The boundary is the four magic bytes: a missing file, three bytes and a wrong fourth byte all
// give nullptr, while the magic alone already gives a Binary.
TEST(ParserEntry, NoBinaryOnlyForFilesThatAreNotElf) {
  EXPECT_EQ(Parser::parse("/nonexistent/morv/file"), nullptr);
  EXPECT_EQ(Parser::parse(write_temp_file("three", {0x7f, 'E', 'L'})), nullptr);
  EXPECT_EQ(Parser::parse(write_temp_file("notf", {0x7f, 'E', 'L', 'G', 1, 1, 1, 0})), nullptr);

  LogCapture log;
  // Parsing stops at the identity here, so the Binary has no class and no tables, but it still
  // holds the file's four bytes in its data handler.
  std::unique_ptr<Binary> magic_only = Parser::parse(write_temp_file("magic", {0x7f, 'E', 'L', 'F'}));
  ASSERT_NE(magic_only, nullptr);
  EXPECT_TRUE(log.contains("Can't read ELF identity. Nothing to parse"));
  EXPECT_EQ(magic_only->elf_class(), ElfClass::NONE);
  EXPECT_TRUE(magic_only->sections().empty());
  EXPECT_TRUE(magic_only->segments().empty());
  EXPECT_TRUE(magic_only->dynamic_entries().empty());
  // ASSERT rather than EXPECT, because the next line dereferences the handler.
  ASSERT_NE(magic_only->data_handler(), nullptr);
  EXPECT_EQ(magic_only->data_handler()->size(), 4u);
  EXPECT_EQ(magic_only->input_file_size(), 4u);
}

TEST(ParserEntry, StoresTheConfiguredPageSizeAndTheInputSize) {
  ElfImage image(true, false);
  ParserConfig config;
  config.page_size = 0x4000;
  // The written file and the expected sizes come from this one vector, so the test doesn't depend
  // on how long the image happens to be.
  const std::vector<uint8_t> bytes = image.bytes();
  std::unique_ptr<Binary> binary = Parser::parse(write_temp_file("page", bytes), config);
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->configured_page_size(), 0x4000u);
  EXPECT_EQ(binary->input_file_size(), bytes.size());
  EXPECT_EQ(binary->data_handler()->size(), bytes.size());
}

// The machine is given as the two bytes in file order, not as a number, because the order they are
// stored in is part of what each case tests.
struct OrderCase {
  const char* what;
  uint8_t ei_data;
  std::array<uint8_t, 2> machine;
  ElfData expected;
};

// A machine that is recognised in either byte order decides, and EI_DATA counts only for an
// unknown one. {0x00, 0x14} is 20 (PPC) read big-endian but 0x1400 read little-endian, so the
// result is MSB although EI_DATA says 1. Machines with one fixed order give that order however the
// field is stored: {0x00, 0x3e} still gives LSB.
TEST(ParserIdentity, ByteOrderFromTheMachineBeforeEiData) {
  const OrderCase cases[] = {
      {"PPC stored big-endian against EI_DATA 1", 1, {0x00, 0x14}, ElfData::MSB},
      {"x86-64 stored little-endian against EI_DATA 2", 2, {0x3e, 0x00}, ElfData::LSB},
      {"x86-64 stored big-endian: a fixed order wins", 2, {0x00, 0x3e}, ElfData::LSB},
      {"SPARC: big-endian only", 1, {0x02, 0x00}, ElfData::MSB},
      {"ARM stored little-endian", 2, {0x28, 0x00}, ElfData::LSB},
      {"AArch64 stored big-endian", 1, {0x00, 0xb7}, ElfData::MSB},
      {"unknown machine takes EI_DATA 2", 2, {0x34, 0x12}, ElfData::MSB},
      {"unknown machine takes EI_DATA 1", 1, {0x34, 0x12}, ElfData::LSB},
      {"unknown machine with EI_DATA 3", 3, {0x34, 0x12}, ElfData::NONE},
  };
  for (const OrderCase& c : cases) {
    VectorStream stream(header_bytes(2, c.ei_data, {3, 0}, c.machine));
    // A non-zero start shows that the guess puts the position back where it was, rather than
    // rewinding to 0. It must also leave the swap setting off, since the caller decides on that
    // from the result.
    stream.set_position(7);
    EXPECT_EQ(guess_endianness(stream), c.expected) << c.what;
    EXPECT_EQ(stream.position(), 7u) << c.what;
    EXPECT_FALSE(stream.should_swap()) << c.what;
  }
}

// Unlike in OrderCase, type and machine are plain numbers here; the test stores them low byte
// first.
struct ClassCase {
  const char* what;
  uint8_t ei_class;
  uint16_t e_type;
  uint16_t machine;
  ElfClass expected;
  bool warns;
};

// A mismatch warns and follows the machine for an I386 executable, but an I386 object keeps its
// EI_CLASS in silence. 64-bit machines with EI_CLASS 1 stay ELF32 without a warning. With EI_CLASS
// 0 or 3 the machine alone decides, and an unknown machine then leaves NONE.
TEST(ParserIdentity, ClassFromEiClassAndMachine) {
  const ClassCase cases[] = {
      {"ELF64 identity on I386 executable", 2, 2, 3, ElfClass::ELF32, true},
      {"ELF64 identity on I386 object", 2, 1, 3, ElfClass::ELF64, false},
      {"x32", 1, 2, 62, ElfClass::ELF32, false},
      {"AArch64 ILP32", 1, 3, 183, ElfClass::ELF32, false},
      {"no EI_CLASS on ARM", 0, 2, 40, ElfClass::ELF32, false},
      {"EI_CLASS 3 on PPC64", 3, 2, 21, ElfClass::ELF64, false},
      {"no EI_CLASS on unknown machine", 0, 2, 0x1234, ElfClass::NONE, false},
      {"ELF32 identity on MIPS", 1, 2, 8, ElfClass::ELF32, false},
  };
  for (const ClassCase& c : cases) {
    // 0x1234 becomes the bytes 0x34, 0x12, matching EI_DATA 1. The high byte of e_type is fixed at
    // 0, so a case can only use types below 256.
    VectorStream stream(header_bytes(c.ei_class, 1, {static_cast<uint8_t>(c.e_type), 0},
                                     {static_cast<uint8_t>(c.machine), static_cast<uint8_t>(c.machine >> 8)}));
    LogCapture log;
    const auto [elf_class, machine] = guess_elf_class(stream);
    EXPECT_EQ(elf_class, c.expected) << c.what;
    EXPECT_EQ(machine, c.machine) << c.what;
    // Comparing with the flag checks both directions: the message must appear in the warning case
    // and must be absent from the others.
    EXPECT_EQ(log.contains("does not match ELF class from e_ident"), c.warns) << c.what;
  }
}

// Runs the I386 mismatch through the whole parser and pins the order of the two class names in the
// message, which a swap of the arguments would break.
TEST(ParserIdentity, ClassMismatchNamesTheMachineClassFirst) {
  ElfImage image(true, false, 2, 3);
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(image.write("mismatch"));
  ASSERT_NE(binary, nullptr);
  EXPECT_TRUE(log.contains("ELF class from machine type ('ELF32') does not match ELF class from e_ident "
                           "('ELF64'). The binary has been likely modified."));
  EXPECT_EQ(binary->elf_class(), ElfClass::ELF32);
}

TEST(ParserIdentity, UndecidableClassIsMalformed) {
  ElfImage image(true, false, 2, 0x1234);
  // Machine 0x1234 implies no class, so clearing the identity class removes the last source for
  // one. The parse must then stop before the rest of the header, yet still return a Binary.
  image.ident_class = 0;
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(image.write("noclass"));
  ASSERT_NE(binary, nullptr);
  EXPECT_TRUE(log.contains("Can't determine the ELF class (0)"));
  EXPECT_EQ(binary->elf_class(), ElfClass::NONE);
  EXPECT_EQ(binary->header().numberof_sections(), 0u);
}

TEST(ParserIdentity, BigEndianFilesAreSwapped) {
  ElfImage image(false, true, 2, 20);
  // The value reads differently when swapped: without swapping it would come out as 0x74000010,
  // and machine 20 as 0x1400.
  image.e_entry = 0x10000074;
  std::unique_ptr<Binary> binary = Parser::parse(image.write("ppc"));
  ASSERT_NE(binary, nullptr);
  EXPECT_TRUE(binary->is_big_endian());
  EXPECT_EQ(binary->header().entrypoint(), 0x10000074u);
  EXPECT_EQ(static_cast<uint32_t>(binary->header().machine_type()), 20u);
}

// The image has neither segments nor sections. An object file (type 1) normally has no program
// headers, so only type 2 gets that warning, while the section header message appears for both.
TEST(ParserDriver, ProgramHeaderWarningOnlyOutsideObjects) {
  for (const auto& [type, warns] : {std::pair<uint16_t, bool>{1, false}, {2, true}}) {
    ElfImage image(true, false, type);
    LogCapture log;
    ASSERT_NE(Parser::parse(image.write("nophdr")), nullptr);
    EXPECT_EQ(log.contains("Binary doesn't have a program header"), warns) << type;
    EXPECT_TRUE(log.contains("The current binary doesn't have a section header"));
  }
}

TEST(ParserDriver, SymtabLinkCheckedEvenWithStaticSymbolsOff) {
  ElfImage image(true, false, 1);
  image.e_shoff = 0x100;
  // Index 0 stays the null section, so the symbol table is section 1 and its sh_link of 0 names no
  // string table.
  image.sections.resize(2);
  image.sections[1].type = 2;  // SHT_SYMTAB, sh_link 0
  ParserConfig config;
  config.with_static_symbols = false;
  LogCapture log;
  ASSERT_NE(Parser::parse(image.write("symtab"), config), nullptr);
  EXPECT_TRUE(log.contains("section->link() is not valid !"));
}

// Headers, segments and dynamic entries have no switch in the config, so they must still be
// filled; the empty dynamic symbols show that the switches took effect.
TEST(ParserDriver, EverySwitchOffStillReadsHeadersAndDynamicEntries) {
  ParserConfig off;
  off.with_relocations = off.with_dynamic_symbols = off.with_static_symbols = false;
  off.with_symbol_versions = off.with_notes = off.with_overlay = false;
  std::unique_ptr<Binary> binary = Parser::parse(fixture_path("x86_64/pie"), off);
  ASSERT_NE(binary, nullptr);
  EXPECT_FALSE(binary->sections().empty());
  EXPECT_FALSE(binary->segments().empty());
  EXPECT_FALSE(binary->dynamic_entries().empty());
  EXPECT_TRUE(binary->dynamic_symbols().empty());
}

// Every truncation of a real file still gives a Binary, with no sanitizer report.
TEST(ParserDriver, TruncationsOfARealFileGiveABinary) {
  for (const char* name : {"x86_64/pie", "ppc/lld_lib.so", "aarch64_be/clang_obj.o", "mips/gcc_prog"}) {
    std::ifstream in(fixture_path(name), std::ios::binary);
    ASSERT_TRUE(in) << name;
    const std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LogCapture log;
    for (size_t k = 1; k <= 64; ++k) {
      // k / 65 with k up to 64 keeps each cut shorter than the file, in even steps: 6500 bytes
      // give 100, 200 and so on up to 6400. The minimum of 4 keeps the magic whole, without which
      // parse would return nullptr.
      const size_t length = std::max<size_t>(4, whole.size() * k / 65);
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
      std::unique_ptr<Binary> binary = Parser::parse(write_temp_file("cut", cut));
      ASSERT_NE(binary, nullptr) << name << " cut at " << length;
      EXPECT_EQ(binary->input_file_size(), length);
    }
  }
}

}  // namespace
}  // namespace morv::test
