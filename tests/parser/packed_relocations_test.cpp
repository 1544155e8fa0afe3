/*
 * Encodes RELR tables and Android APS2 tables by hand, decodes them into a Binary and compares the
 * relocations that come out. Helpers turn words or numbers into bytes, pair them with a Binary of
 * the wanted class and machine, and choose the ELF32 or ELF64 reader. RELR words depend on class
 * and byte order, so those tests run in both orders, while APS2 numbers are SLEB128 and have none.
 * The stream starts at an odd position, and several tests check that the readers put it back
 * there.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "elf/binary.hpp"
#include "elf/note.hpp"
#include "elf/parser/parse_packed_relocations.hpp"
#include "elf/relocation.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"
#include "support/sleb.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::sleb;

// Words of a RELR table in one class and byte order.
std::vector<uint8_t> relr_words(bool is64, bool big, const std::vector<uint64_t>& words) {
  const unsigned width = is64 ? 8 : 4;
  std::vector<uint8_t> bytes;
  for (uint64_t word : words) {
    for (unsigned i = 0; i < width; ++i) {
      // In big-endian order the highest byte comes first: with a width of 4, byte 0 is taken from
      // bit 24.
      bytes.push_back(static_cast<uint8_t>(word >> 8 * (big ? width - 1 - i : i)));
    }
  }
  return bytes;
}

// Four magic bytes and then each number as signed LEB128, whose length varies with the value: 8
// takes one byte, 1027 takes two.
std::vector<uint8_t> packed(const std::vector<int64_t>& numbers, const char* magic = "APS2") {
  std::vector<uint8_t> bytes(magic, magic + 4);
  for (int64_t n : numbers) {
    sleb(bytes, n);
  }
  return bytes;
}

struct Table {
  // Held by pointer, so moving a Table does not change the address of the Binary, which its
  // relocations point back to.
  std::unique_ptr<Binary> binary;
  std::unique_ptr<VectorStream> stream;
};

// A Binary of the class and machine, with dynamic symbols {"", "a", "b"}, and a stream whose
// bytes are the table.
Table table_of(bool is64, bool big, MachineType machine, std::vector<uint8_t> bytes) {
  BinaryFactory factory(is64 ? ElfClass::ELF64 : ElfClass::ELF32, big, FileType::DYN, machine);
  for (const char* name : {"", "a", "b"}) {
    factory.add_dynamic_symbol({.name = name});
  }
  Table t{factory.release(), std::make_unique<VectorStream>(std::move(bytes))};
  t.stream->set_swap(big != HOST_IS_BIG_ENDIAN);
  // An arbitrary place other than the start; a reader that leaves the stream where it stopped, or
  // rewinds it to 0, is noticed.
  t.stream->set_position(3);
  return t;
}

std::vector<uint64_t> addresses(const Binary& binary) {
  std::vector<uint64_t> out;
  for (const auto& r : binary.relocations()) {
    out.push_back(r->address());
  }
  return out;
}

Status relr(Table& t, bool is64, uint64_t offset, uint64_t size) {
  return is64 ? parse_relr_relocations<ELF64>(*t.stream, *t.binary, offset, size)
              : parse_relr_relocations<ELF32>(*t.stream, *t.binary, offset, size);
}

// Without link the relocations are kept but get no symbol, even when their index names one.
Status android(Table& t, bool is64, uint64_t size, bool link = true) {
  return is64 ? parse_packed_relocations<ELF64>(*t.stream, *t.binary, 0, size, link)
              : parse_packed_relocations<ELF32>(*t.stream, *t.binary, 0, size, link);
}

class RelrTable : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(ByteOrders, RelrTable, ::testing::Bool());

TEST_P(RelrTable, ExpandsAddressAndBitmapWordsInEitherClass) {
  const bool big = GetParam();
  constexpr uint64_t A = 0x10000;
  Table t32 = table_of(false, big, MachineType::I386, relr_words(false, big, {A, 0b111, 0b11, A + 0x1000}));
  EXPECT_TRUE(relr(t32, false, 0, 16).ok());
  // An even word is an address, and the slot after it becomes the base A + 4. In an odd word bit 0
  // is only the mark and bit n stands for base + 4 * (n - 1), so 0b111 gives A + 4 and A + 8. Each
  // bitmap then moves the base by 31 * 4 = 124, whichever bits are set.
  EXPECT_EQ(addresses(*t32.binary), (std::vector<uint64_t>{A, A + 4, A + 8, A + 4 + 124, A + 0x1000}));
  EXPECT_EQ(t32.stream->position(), 3u) << "the position is kept";

  Table t64 = table_of(true, big, MachineType::X86_64, relr_words(true, big, {A, 0b1001, 0b11}));
  relr(t64, true, 0, 24);
  // With 8-byte words, bit 3 of 0b1001 is A + 8 + 2 * 8 = A + 24, and a bitmap covers 63 * 8 = 504
  // bytes.
  EXPECT_EQ(addresses(*t64.binary), (std::vector<uint64_t>{A, A + 8 * 3, A + 8 + 504}));
  for (const auto& r : t64.binary->relocations()) {
    EXPECT_EQ(r->type(), relocation_type(RelocationGroup::X86_64, 8));
    EXPECT_EQ(r->purpose(), RelocationPurpose::DYNAMIC);
    EXPECT_EQ(r->encoding(), RelocationEncoding::RELR);
    EXPECT_EQ(r->addend(), 0);
    EXPECT_EQ(r->info(), 0u);
    EXPECT_FALSE(r->has_symbol());
    EXPECT_EQ(r->binary(), t64.binary.get());
  }
}

TEST_P(RelrTable, BoundsAndAddressWidths) {
  const bool big = GetParam();
  // A first bitmap counts from address 0; 32-bit addresses wrap in 32 bits.
  Table first = table_of(false, big, MachineType::ARM, relr_words(false, big, {0b111, 0xfffffffc, 0b11}));
  relr(first, false, 0, 12);
  // After 0xfffffffc the base wraps to 0, so bit 1 of the last word names address 0 again.
  EXPECT_EQ(addresses(*first.binary), (std::vector<uint64_t>{0, 4, 0xfffffffc, 0}));

  Table empty = table_of(true, big, MachineType::AARCH64, relr_words(true, big, {0x100}));
  relr(empty, true, 0, 0);
  // The end would be 8 + UINT64_MAX, which wraps to 7 and lies before the start.
  relr(empty, true, 8, UINT64_MAX);  // wraps: no table
  EXPECT_TRUE(empty.binary->relocations().empty());

  Table cut = table_of(true, big, MachineType::AARCH64, relr_words(true, big, {0x100, 0x200}));
  // 13 bytes remain: one whole word and five bytes of the second, which must not become an
  // address. The claimed size of 1000 is cut to what the stream holds.
  cut.stream = std::make_unique<VectorStream>(std::vector<uint8_t>(cut.stream->content().begin(),
                                                                   cut.stream->content().end() - 3));
  // The swap setting belonged to the stream just replaced, so it has to be made again.
  cut.stream->set_swap(big != HOST_IS_BIG_ENDIAN);
  EXPECT_TRUE(relr(cut, true, 0, 1000).ok());
  EXPECT_EQ(addresses(*cut.binary), (std::vector<uint64_t>{0x100}));
}

TEST(RelrType, IsTheMachinesRelativeType) {
  struct Case {
    uint32_t machine;
    uint32_t value;
  };
  // The low bits are the ELF type number, such as 0x403 = 1027 for AArch64 (183), and the high
  // bits keep equal numbers of different machines apart. The last two machines have no type here
  // and give all ones.
  const Case cases[] = {{3, 0x28000008},  {6, 0x28000008},  {20, 0x40000016},  {21, 0x48000016},
                        {40, 0x18000017}, {62, 0x08000008}, {164, 0x20000023}, {183, 0x10000403},
                        {243, 0xffffffff}, {8, 0xffffffff}};
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(relr_relocation_type(c.machine)), c.value) << "e_machine " << c.machine;
  }
}

TEST(RelrType, ARiscVTableGivesUnknownTypes) {
  Table t = table_of(true, false, MachineType::RISCV, relr_words(true, false, {0x100}));
  relr(t, true, 0, 8);
  ASSERT_EQ(t.binary->relocations().size(), 1u);
  EXPECT_EQ(t.binary->relocations()[0]->type(), RelocationType::UNKNOWN);
}

TEST(AndroidPacked, RejectsABadHeaderWithItsMessage) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint64_t size;
    std::string message;
  };
  // In turn: a size smaller than the magic itself, a wrong last magic byte, nothing behind the
  // magic, and a count without the first offset.
  const Case cases[] = {
      {packed({1, 0, 1, 0, 8}), 3, "Invalid Android packed relocation header\n"},
      {packed({1, 0}, "APS1"), 16, "Invalid Android packed relocation magic header: A P S 1\n"},
      {packed({}), 16, "Can't read number of relocations\n"},
      {packed({1}), 16, "Can't read offset\n"},
  };
  for (const Case& c : cases) {
    Table t = table_of(true, false, MachineType::AARCH64, c.bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(android(t, true, c.size).error(), ErrorCode::READ_FAILED);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_TRUE(t.binary->relocations().empty());
    // The position is restored on the failing paths too.
    EXPECT_EQ(t.stream->position(), 3u);
  }
}

TEST(AndroidPacked, DecodesGroupsByTheirFlags) {
  constexpr int64_t INFO = (int64_t{1} << 32) | 257;  // symbol "a", R_AARCH64_ABS64
  const std::vector<int64_t> numbers = {
      7, 0x1000,                    // count, first r_offset
      2, 0x1 | 0x2 | 0x8, 8, INFO, 5, -2,  // delta and info grouped, an addend per relocation
      2, 0x4 | 0x8, 100, 16, INFO, 16, INFO,  // one addend for the group, delta and info each
      1, 0x1 | 0x2, 8, 1027,        // no addend: 0, and the running addend is reset
      2, 0x1 | 0x2 | 0x8, 8, 1027, 1, 1,  // the reset addend counts from 0 again
  };
  Table t = table_of(true, false, MachineType::AARCH64, packed(numbers));
  EXPECT_TRUE(android(t, true, 100).ok());
  const auto& list = t.binary->relocations();
  ASSERT_EQ(list.size(), 7u);
  // Offsets are running sums over all groups: 0x1000 plus 8 and 8, then 16 and 16, then 8 for each
  // of the last three.
  EXPECT_EQ(addresses(*t.binary), (std::vector<uint64_t>{0x1008, 0x1010, 0x1020, 0x1030, 0x1038, 0x1040, 0x1048}));
  // Addends are running sums as well: 5, then 5 - 2 = 3, then 3 + 100 = 103 once for the whole
  // group. The group without addends sets the sum to 0, so the last two are 1 and 2 and not 104
  // and 105.
  const std::vector<int64_t> addends = {5, 3, 103, 103, 0, 1, 2};
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i]->addend(), addends[i]) << i;
    EXPECT_EQ(list[i]->purpose(), RelocationPurpose::DYNAMIC);
    EXPECT_EQ(list[i]->encoding(), RelocationEncoding::ANDROID_PACKED);
  }
  EXPECT_EQ(list[0]->symbol()->name(), "a");
  EXPECT_EQ(list[0]->type(), relocation_type(RelocationGroup::AARCH64, 257));
  // The upper 32 bits of this info are 0, and symbol 0 exists with an empty name, so a symbol is
  // linked here.
  EXPECT_EQ(list[4]->symbol()->name(), "") << "info 1027 names symbol 0";
  EXPECT_EQ(list[4]->type(), relocation_type(RelocationGroup::AARCH64, 1027));
  EXPECT_EQ(t.stream->position(), 3u);
}

TEST(AndroidPacked, EndsQuietlyAtAGroupThatDoesNotFitOrCannotBeRead) {
  // Three relocations announced; the second group of two no longer fits.
  Table over = table_of(true, false, MachineType::AARCH64,
                        packed({3, 0, 2, 0x1 | 0x2, 8, 1027, 2, 0x1 | 0x2, 8, 1027}));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(android(over, true, 100, false).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The first group leaves room for one relocation, and the second is dropped whole instead of
  // being cut to one.
  EXPECT_EQ(addresses(*over.binary), (std::vector<uint64_t>{8, 16}));
  EXPECT_FALSE(over.binary->relocations()[0]->has_symbol()) << "no symbol without the dynamic-symbol switch";

  Table zero = table_of(true, false, MachineType::AARCH64, packed({0, 0x1000}));
  EXPECT_TRUE(android(zero, true, 8).ok());
  EXPECT_TRUE(zero.binary->relocations().empty());

  // The data ends after the group size of 2. This is logged, yet the status stays ok, unlike a
  // header that cannot be read.
  Table no_flag = table_of(true, false, MachineType::AARCH64, packed({4, 0, 2}));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(android(no_flag, true, 8).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't read group flag\n");

  // A group cut by the end of the stream keeps the relocations whose numbers could be read.
  std::vector<uint8_t> bytes = packed({5, 0, 5, 0x1, 1027, 8, 8, 8});
  Table cut = table_of(true, false, MachineType::AARCH64, bytes);
  EXPECT_TRUE(android(cut, true, 8).ok());
  // Only the info is shared, so each relocation reads its own offset delta; the stream has three
  // of the five.
  EXPECT_EQ(addresses(*cut.binary), (std::vector<uint64_t>{8, 16, 24}));
}

TEST(AndroidPacked, KeepsTheLowHalvesInElf32) {
  const std::vector<int64_t> numbers = {2, 0xfffffff0, 2, 0x1 | 0x2 | 0x8, 0x10, (3 << 8) | 23, int64_t{1} << 33, 1};
  Table t = table_of(false, true, MachineType::ARM, packed(numbers));
  EXPECT_TRUE(android(t, false, 100).ok());
  ASSERT_EQ(t.binary->relocations().size(), 2u);
  // 0xfffffff0 + 0x10 is 2^32, which is 0 in 32 bits, and the next delta gives 0x10.
  EXPECT_EQ(addresses(*t.binary), (std::vector<uint64_t>{0, 0x10}));
  EXPECT_EQ(t.binary->relocations()[0]->addend(), 0) << "2^33 keeps its low 32 bits";
  // The running sum is 2^33 + 1, whose low 32 bits are 1.
  EXPECT_EQ(t.binary->relocations()[1]->addend(), 1);
  // ELF32 keeps the symbol index above the low 8 bits, so (3 << 8) | 23 names symbol 3, while the
  // table has only 0 to 2.
  EXPECT_EQ(t.binary->relocations()[0]->info(), 3u);
  EXPECT_FALSE(t.binary->relocations()[0]->has_symbol()) << "3 is beyond the dynamic symbols";
}

}  // namespace
}  // namespace morv
