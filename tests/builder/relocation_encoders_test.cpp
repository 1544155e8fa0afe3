/*
 * Relocation lists are encoded as REL/RELA records, RELR words and Android packed tables, then
 * checked in two ways. Golden tests compare the bytes with tables written out by hand. Round trips
 * feed the bytes to the parser through a Reader and compare what it adds to the Binary with the
 * input, both sides sorted because the order of a list is not under test. The Encoders fixture
 * repeats tests for both ELF classes and byte orders, and the random inputs use fixed seeds so
 * that a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <tuple>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "elf/binary.hpp"
#include "elf/note.hpp"
#include "elf/builder/android_packed_encoder.hpp"
#include "elf/builder/relocation_records.hpp"
#include "elf/builder/relr_encoder.hpp"
#include "elf/parser/parse_packed_relocations.hpp"
#include "elf/parser/parse_relocations.hpp"
#include "elf/relocation.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;

// A relocation as a decoded table gives it back, comparable as a multiset.
using Decoded = std::tuple<uint64_t, uint32_t, uint32_t, int64_t>;  // address, raw type, index, addend

// A REL table has no room for the addend, so the expected addend becomes 0 there, whatever the
// input record held.
Decoded decoded(const RelocationRecord& r, bool with_addend) {
  return {r.address, relocation_type_to_raw(r.type), r.symbol_index, with_addend ? r.addend : 0};
}

// Takes its list by value, so the caller's order is untouched. Duplicates stay: {a, a, b} does not
// compare equal to {a, b}, so a lost or doubled relocation shows.
std::vector<Decoded> sorted(std::vector<Decoded> list) {
  std::sort(list.begin(), list.end());
  return list;
}

// The parser's view of a table: a Binary of the class, byte order and machine whose stream
// holds only the table's bytes.
struct Reader {
  // The parse functions take both: they read from the stream and append what they find to the
  // binary.
  std::unique_ptr<Binary> binary;
  std::unique_ptr<VectorStream> stream;

  Reader(bool is64, bool big, MachineType machine, std::vector<uint8_t> bytes) {
    BinaryFactory factory(is64 ? ElfClass::ELF64 : ElfClass::ELF32, big, FileType::DYN, machine);
    binary = factory.release();
    stream = std::make_unique<VectorStream>(std::move(bytes));
    // Swapping is relative to the host: on a little-endian host a big-endian table needs it and a
    // little-endian one does not.
    stream->set_swap(big != HOST_IS_BIG_ENDIAN);
  }

  std::vector<Decoded> relocations() const {
    std::vector<Decoded> out;
    for (const auto& r : binary->relocations()) {
      // The fields must stand in the order decoded() uses, with info() in the place of the
      // record's symbol_index.
      out.emplace_back(r->address(), relocation_type_to_raw(r->type()), r->info(), r->addend());
    }
    return sorted(out);
  }
  // For RELR tables, whose words carry addresses and nothing else that could be compared.
  std::vector<uint64_t> addresses() const {
    std::vector<uint64_t> out;
    for (const auto& r : binary->relocations()) {
      out.push_back(r->address());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Turns the class of a template argument into the bool that Reader takes.
template <class ELF_T>
constexpr bool is64_v = sizeof(typename ELF_T::uint) == 8;

template <class ELF_T>
std::vector<uint8_t> words(bool big, std::initializer_list<uint64_t> values) {
  std::vector<uint8_t> out;
  for (uint64_t v : values) {
    for (size_t i = 0; i < sizeof(typename ELF_T::uint); ++i) {
      // The first byte written is the highest one for big-endian and the lowest for little-endian.
      // 0x1000 as an ELF32 word becomes 00 00 10 00 with shifts 24, 16, 8, 0, or 00 10 00 00 with
      // the shifts reversed.
      const size_t shift = 8 * (big ? sizeof(typename ELF_T::uint) - 1 - i : i);
      out.push_back(static_cast<uint8_t>(v >> shift));
    }
  }
  return out;
}

// Random relocations of one machine: runs of relative relocations one word apart, scattered
// relative ones, duplicates, and relocations of a few symbols with a few addends.
template <class ELF_T>
std::vector<RelocationRecord> random_relocations(std::mt19937_64& rng, RelocationGroup group, uint32_t relative) {
  // Addresses start at a multiple of the word size and advance by whole words, so none is odd and
  // a RELR table can hold them.
  constexpr uint64_t w = sizeof(typename ELF_T::uint);
  std::vector<RelocationRecord> out;
  uint64_t address = 0x1000 + w * (rng() % 64);
  // Zero stands twice to make it more frequent. The others cover a negative value and a large one
  // that still fits the 32-bit addend of ELF32.
  const int64_t addends[] = {0, 0, 0x10, -8, 0x7fff0000};
  // The size is tested only between rounds, so the last run may overshoot: from 299 entries a run
  // of 19 gives 318.
  while (out.size() < 300) {
    switch (rng() % 4) {
      case 0:  // a run of relative relocations
        for (uint64_t n = rng() % 20; n > 0; --n, address += w) {
          out.push_back({address, relocation_type(group, relative), 0, addends[rng() % 5]});
        }
        break;
      case 1:  // a duplicate of an earlier relocation
        if (!out.empty()) {
          // push_back may be given an element of the same vector, even when it has to reallocate.
          out.push_back(out[rng() % out.size()]);
        }
        break;
      // Takes cases 2 and 3, half of the rounds. Symbol index 0, a relocation without a symbol, is
      // among the four possible ones.
      default:
        out.push_back({address, relocation_type(group, 1 + rng() % 3), static_cast<uint32_t>(rng() % 4),
                       addends[rng() % 5]});
        address += w;
    }
    // About one round in three leaves a gap of up to 199 words, more than one RELR bitmap covers
    // (31 or 63), so encoders must also start afresh.
    address += w * (rng() % 3 == 0 ? rng() % 200 : 0);
  }
  // Encoders get the list out of address order and have to cope with that themselves.
  std::shuffle(out.begin(), out.end(), rng);
  return out;
}

// The parameters are (64-bit, big-endian), which makes four runs of each TEST_P.
class Encoders : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  bool is64() const { return std::get<0>(GetParam()); }
  bool big() const { return std::get<1>(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(ClassesAndByteOrders, Encoders, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           // Gives names such as ELF64Big. They have to differ between the
                           // instances and may hold no punctuation.
                           return std::string(std::get<0>(info.param) ? "ELF64" : "ELF32") +
                                  (std::get<1>(info.param) ? "Big" : "Little");
                         });

TEST(RelocationInfo, PacksIndexAndTypeByClass) {
  const RelocationType type = relocation_type(RelocationGroup::X86_64, 7);
  // ELF32 keeps the type in the low 8 bits and the index above them: (3 << 8) | 7 = 0x307. ELF64
  // gives each half 32 bits: (3 << 32) | 7.
  EXPECT_EQ(pack_r_info<ELF32>({.type = type, .symbol_index = 3}), 0x307u);
  EXPECT_EQ(pack_r_info<ELF64>({.type = type, .symbol_index = 3}), 0x0000000300000007u);
  // The largest index of each class must fill its field without touching the type: 32 bits here,
  // 24 bits for ELF32 below.
  EXPECT_EQ(pack_r_info<ELF64>({.type = relocation_type(RelocationGroup::AARCH64, 1027), .symbol_index = 0xffffffff}),
            0xffffffff00000403u);
  EXPECT_EQ(pack_r_info<ELF32>({.type = relocation_type(RelocationGroup::I386, 8), .symbol_index = 0xffffff}),
            0xffffff08u);
  // MIPS64: r_ssym, r_type3, r_type2, r_type in the low half, in file order of a big-endian file.
  EXPECT_EQ(pack_r_info<ELF64>({.type = relocation_type(RelocationGroup::MIPS, 3), .symbol_index = 5, .r_ssym = 1,
                                .r_type2 = 0x12, .r_type3 = 0x34}),
            0x0000000501341203u);
}

TEST(RelocationInfo, Mips64RecordsReadBackWithTheirFourTypeBytes) {
  for (bool big : {false, true}) {
    // The first record leaves the extra MIPS bytes at their defaults. The second sets different
    // values, so that two exchanged bytes would show.
    const std::vector<RelocationRecord> input = {
        {.address = 0x120000, .type = relocation_type(RelocationGroup::MIPS, 3), .symbol_index = 7},
        {.address = 0x120008, .type = relocation_type(RelocationGroup::MIPS, 18), .symbol_index = 2, .r_ssym = 0,
         .r_type2 = 0x16, .r_type3 = 0x05},
    };
    Result<std::vector<uint8_t>> bytes = encode_relocation_records<ELF64>(input, false, big, 8);
    ASSERT_TRUE(bytes);
    // The symbol index comes first in the file whatever the byte order.
    EXPECT_EQ((*bytes)[8 + (big ? 3 : 0)], 7);
    // A 16-byte REL record is 8 bytes of address and 8 of info, so its last byte is at 8 + 7 in
    // both byte orders.
    EXPECT_EQ((*bytes)[8 + 7], 3) << "r_type is the record's last byte";
    // Taken before the vector is moved into the Reader, which leaves it without usable content.
    const uint64_t size = bytes->size();
    Reader reader(true, big, MachineType::MIPS, std::move(*bytes));
    read_plt_relocations<ELF64, ELF64::Rel>(*reader.stream, *reader.binary, 0, size, false);
    ASSERT_EQ(reader.binary->relocations().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      // Compares by position, so this also checks that records are read in the order they were
      // given.
      EXPECT_EQ(reader.binary->relocations()[i]->r_info64(), pack_r_info<ELF64>(input[i])) << i << " big " << big;
    }
  }
}

template <class ELF_T>
void check_records_round_trip(bool big, MachineType machine, RelocationGroup group) {
  // Both record forms are made from one input list, so REL and RELA differ in nothing but the
  // addend.
  std::mt19937_64 rng(42);
  const std::vector<RelocationRecord> input = random_relocations<ELF_T>(rng, group, 8);
  for (bool rela : {false, true}) {
    Result<std::vector<uint8_t>> bytes = encode_relocation_records<ELF_T>(input, rela, big, static_cast<uint32_t>(machine));
    ASSERT_TRUE(bytes);
    // Records are packed without header or filler: 8 or 12 bytes for ELF32 REL and RELA, 16 or 24
    // for ELF64.
    ASSERT_EQ(bytes->size(), input.size() * relocation_record_size<ELF_T>(rela));
    const uint64_t size = bytes->size();
    Reader reader(is64_v<ELF_T>, big, machine, std::move(*bytes));
    // The record layout is a template argument of the parser, so the runtime flag has to choose
    // between two instantiations.
    if (rela) {
      read_plt_relocations<ELF_T, typename ELF_T::Rela>(*reader.stream, *reader.binary, 0, size, false);
    } else {
      read_plt_relocations<ELF_T, typename ELF_T::Rel>(*reader.stream, *reader.binary, 0, size, false);
    }
    std::vector<Decoded> expected;
    for (const RelocationRecord& r : input) {
      expected.push_back(decoded(r, rela));
    }
    EXPECT_EQ(reader.relocations(), sorted(expected)) << (rela ? "RELA" : "REL");
  }
}

TEST_P(Encoders, RelAndRelaRecordsReadBackThroughTheParser) {
  // Byte order is independent of the machine here: the x86 types are also encoded big-endian, a
  // combination no real file has.
  if (is64()) {
    check_records_round_trip<ELF64>(big(), MachineType::X86_64, RelocationGroup::X86_64);
  } else {
    check_records_round_trip<ELF32>(big(), MachineType::I386, RelocationGroup::I386);
  }
}

TEST_P(Encoders, RecordsAreInTheTargetByteOrder) {
  const RelocationRecord r{.address = 0x11223344, .type = relocation_type(RelocationGroup::ARM, 2), .symbol_index = 5,
                           .addend = -2};
  Result<std::vector<uint8_t>> rel32 = encode_relocation_records<ELF32>(std::span(&r, 1), true, big(), 40);
  ASSERT_TRUE(rel32);
  // The info word is (5 << 8) | 2 = 0x00000502 and the addend -2 is 0xfffffffe. The three words
  // are swapped one by one and stay in the order address, info, addend.
  const std::vector<uint8_t> expected = big() ? std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0, 0, 5, 2, 0xff, 0xff, 0xff, 0xfe}
                                              : std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 2, 5, 0, 0, 0xfe, 0xff, 0xff, 0xff};
  EXPECT_EQ(*rel32, expected);
}

// RELR

template <class ELF_T>
std::vector<uint8_t> relr(std::vector<uint64_t> addresses, bool big) {
  Result<std::vector<uint8_t>> bytes = encode_relr<ELF_T>(std::move(addresses), big);
  // ASSERT_TRUE cannot be used in a function that returns a value. After a failure the caller gets
  // an empty table and its comparison goes on without dereferencing an error.
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::vector<uint8_t>{};
}

std::vector<uint64_t> consecutive(uint64_t from, uint64_t count, uint64_t w) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < count; ++i) {
    out.push_back(from + i * w);
  }
  return out;
}

// An even word is an address; an odd word is a bitmap whose bit i stands for the i-th word after
// the range covered so far. 0x1000, 0x1004, 0x1008 thus give the address 0x1000 and the bitmap
// 0b111, with bit 0 as the marker. 0x2000 is out of reach and gets its own address word.
TEST_P(Encoders, RelrGoldenTables) {
  const bool b = big();
  constexpr uint64_t A = 0x1000;
  // ELF32 tables of the format's own examples.
  EXPECT_EQ(relr<ELF32>({0x1000, 0x1004, 0x1008, 0x2000}, b), words<ELF32>(b, {0x1000, 0x7, 0x2000}));
  EXPECT_EQ(relr<ELF32>({0x2000, 0x1008, 0x1000, 0x1004}, b), words<ELF32>(b, {0x1000, 0x7, 0x2000}))
      << "the order of the list plays no part";
  // One address word and 31 bitmap bits hold exactly 32 addresses; the 33rd below needs a second
  // bitmap with bit 1 and the marker, 0x3. For ELF64 the same step comes at 65 = 1 + 63 + 1.
  EXPECT_EQ(relr<ELF32>(consecutive(A, 32, 4), b), words<ELF32>(b, {A, 0xffffffff}));
  EXPECT_EQ(relr<ELF32>(consecutive(A, 33, 4), b), words<ELF32>(b, {A, 0xffffffff, 0x3}));
  EXPECT_EQ(relr<ELF64>(consecutive(A, 65, 8), b), words<ELF64>(b, {A, 0xffffffffffffffff, 0x3}));
  EXPECT_EQ(relr<ELF64>({A}, b), words<ELF64>(b, {A}));
  EXPECT_TRUE(relr<ELF64>({}, b).empty());
  // ELF64 words lie 8 apart: an address 4 bytes on starts a new address word.
  EXPECT_EQ(relr<ELF64>({A, A + 4, A + 12}, b), words<ELF64>(b, {A, A + 4, 0x3}));
  // A bitmap reaches 31 (63) words: one word further starts a new address word.
  EXPECT_EQ(relr<ELF32>({A, A + 4 + 124}, b), words<ELF32>(b, {A, A + 128}));
}

TEST_P(Encoders, RelrKeepsDuplicatesAndRefusesOddAddresses) {
  const bool b = big();
  constexpr uint64_t A = 0x1000;
  // A duplicate of an address word and one of a bitmap bit each get an address word of their own.
  EXPECT_EQ(relr<ELF32>({A, A}, b), words<ELF32>(b, {A, A}));
  // The first bitmap covers A + 4. Its duplicate cannot be a second bit, so it becomes an address
  // word, and A + 8 is then bit 1 of the bitmap behind it.
  EXPECT_EQ(relr<ELF32>({A, A + 4, A + 4, A + 8}, b), words<ELF32>(b, {A, 0x3, A + 4, 0x3}));
  // Bit 0 marks a bitmap, so an odd address would be read as one; the encoder returns an error
  // instead.
  EXPECT_FALSE(encode_relr<ELF64>({A, A + 3}, b));
}

template <class ELF_T>
void check_relr_round_trip(bool big, MachineType machine) {
  // Seeded once outside the loop, so the 20 rounds see different lists.
  std::mt19937_64 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint64_t> addresses;
    // Only the addresses are used, so group and relative type do not matter.
    for (const RelocationRecord& r : random_relocations<ELF_T>(rng, RelocationGroup::NONE, 0)) {
      addresses.push_back(r.address);
    }
    // Passes a copy: the list is still needed as the expected result and is sorted only after
    // encoding.
    Result<std::vector<uint8_t>> bytes = encode_relr<ELF_T>(addresses, big);
    ASSERT_TRUE(bytes);
    const uint64_t size = bytes->size();
    Reader reader(is64_v<ELF_T>, big, machine, std::move(*bytes));
    parse_relr_relocations<ELF_T>(*reader.stream, *reader.binary, 0, size);
    std::sort(addresses.begin(), addresses.end());
    ASSERT_EQ(reader.addresses(), addresses) << "round " << round;
  }
}

TEST_P(Encoders, RelrReadsBackThroughTheParser) {
  if (is64()) {
    check_relr_round_trip<ELF64>(big(), MachineType::AARCH64);
  } else {
    check_relr_round_trip<ELF32>(big(), MachineType::ARM);
  }
}

// Android packed

template <class ELF_T>
std::vector<uint8_t> packed(const std::vector<RelocationRecord>& relocations, bool rela, MachineType machine) {
  // There is no byte order parameter: the table is a byte signature followed by variable-length
  // numbers, the same for either order.
  Result<std::vector<uint8_t>> bytes = encode_android_packed<ELF_T>(relocations, rela, static_cast<uint32_t>(machine));
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : std::vector<uint8_t>{};
}

// Every packed table starts with these four bytes; aps2() puts them before the expected rest.
const std::vector<uint8_t> APS2 = {0x41, 0x50, 0x53, 0x32};

std::vector<uint8_t> aps2(std::initializer_list<uint8_t> rest) {
  std::vector<uint8_t> out = APS2;
  out.insert(out.end(), rest);
  return out;
}

TEST(AndroidPacked, GoldenTables) {
  const RelocationType x86_relative = relocation_type(RelocationGroup::X86_64, 8);
  // After the signature: 1 relocation, start offset 0, a group of 1, flags 9 (shared info 1 + has
  // addend 8), info 8, offset delta 0x1000 as the two bytes 0x80 0x20, addend 0x20.
  EXPECT_EQ(packed<ELF64>({{0x1000, x86_relative, 0, 0x20}}, true, MachineType::X86_64),
            aps2({0x01, 0x00, 0x01, 0x09, 0x08, 0x80, 0x20, 0x20}));
  for (bool rela : {false, true}) {
    EXPECT_EQ(packed<ELF64>({}, rela, MachineType::X86_64), aps2({0, 0}));
    EXPECT_EQ(packed<ELF32>({}, rela, MachineType::ARM), aps2({0, 0}));
  }
  // Eight relative relocations one word apart: two groups; seven stay ungrouped.
  const RelocationType arm_relative = relocation_type(RelocationGroup::ARM, 23);
  // The first of eight forms a group of its own with delta 0x100 (0x80 0x02). The other seven
  // share delta 4 and info 23, so flags 3 (info 1 + offset delta 2) store them without a byte per
  // relocation.
  std::vector<RelocationRecord> run;
  for (uint64_t i = 0; i < 8; ++i) {
    run.push_back({0x100 + 4 * i, arm_relative, 0, 0});
  }
  EXPECT_EQ(packed<ELF32>(run, false, MachineType::ARM),
            aps2({8, 0, 1, 3, 0x80, 0x02, 23, 7, 3, 4, 23}));
  // With seven left, one group with flags 1 shares only the info, and each relocation writes its
  // own delta: 0x100, then six times 4.
  run.pop_back();
  EXPECT_EQ(packed<ELF32>(run, false, MachineType::ARM),
            aps2({7, 0, 7, 1, 23, 0x80, 0x02, 4, 4, 4, 4, 4, 4}));
}

TEST(AndroidPacked, GroupsByInfoOnlyWithoutAddend) {
  const RelocationType glob_dat = relocation_type(RelocationGroup::AARCH64, 1025);
  const uint8_t info[] = {0x81, 0x88, 0x80, 0x80, 0x20};  // (2 << 32) | 1025 as SLEB128
  // Equal type and symbol with addend 0: even in RELA form they are grouped by info with flags 1
  // and no addend is stored.
  std::vector<RelocationRecord> three = {{0x10, glob_dat, 2, 0}, {0x18, glob_dat, 2, 0}, {0x20, glob_dat, 2, 0}};
  std::vector<uint8_t> grouped = aps2({3, 0, 3, 1});
  grouped.insert(grouped.end(), std::begin(info), std::end(info));
  grouped.insert(grouped.end(), {0x10, 8, 8});
  EXPECT_EQ(packed<ELF64>(three, true, MachineType::AARCH64), grouped);

  for (RelocationRecord& r : three) {
    r.addend = 0x10;
  }
  EXPECT_EQ(packed<ELF64>(three, false, MachineType::AARCH64), grouped) << "addends play no part without RELA";
  std::vector<uint8_t> ungrouped = aps2({3, 0, 3, 8});
  for (uint8_t delta : {0x10, 8, 8}) {
    ungrouped.push_back(delta);
    ungrouped.insert(ungrouped.end(), std::begin(info), std::end(info));
    // Addends are stored as differences from the one before: 0x10 for the first record, then 0 for
    // the two that repeat it. The delta 0x10 occurs only in the first record and so identifies it.
    ungrouped.push_back(delta == 0x10 ? 0x10 : 0);
  }
  EXPECT_EQ(packed<ELF64>(three, true, MachineType::AARCH64), ungrouped);
}

template <class ELF_T>
void check_packed_round_trip(bool big, MachineType machine, RelocationGroup group, uint32_t relative) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 20; ++round) {
    const std::vector<RelocationRecord> input = random_relocations<ELF_T>(rng, group, relative);
    for (bool rela : {false, true}) {
      Result<std::vector<uint8_t>> bytes = encode_android_packed<ELF_T>(input, rela, static_cast<uint32_t>(machine));
      ASSERT_TRUE(bytes);
      const uint64_t size = bytes->size();
      // The reader is given the byte order though the encoder was not: the packed bytes must
      // decode alike under both.
      Reader reader(is64_v<ELF_T>, big, machine, std::move(*bytes));
      ASSERT_TRUE(parse_packed_relocations<ELF_T>(*reader.stream, *reader.binary, 0, size, false).ok());
      std::vector<Decoded> expected;
      for (const RelocationRecord& r : input) {
        expected.push_back(decoded(r, rela));
      }
      ASSERT_EQ(reader.relocations(), sorted(expected)) << "round " << round << (rela ? " RELA" : " REL");
    }
  }
}

TEST_P(Encoders, AndroidPackedReadsBackThroughTheParser) {
  // 1027 and 23 are the relative types of the two machines, so the runs in the random lists can
  // use the grouped form.
  if (is64()) {
    check_packed_round_trip<ELF64>(big(), MachineType::AARCH64, RelocationGroup::AARCH64, 1027);
  } else {
    check_packed_round_trip<ELF32>(big(), MachineType::ARM, RelocationGroup::ARM, 23);
  }
}

}  // namespace
}  // namespace morv
