// Hand-made hostile inputs, one per bound of the relocation readers: each must finish quickly,
// with one warning, and without making more objects than the bound allows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/data_handler_stream.hpp"
#include "elf/parser/parse_packed_relocations.hpp"
#include "elf/parser/parse_relocations.hpp"
#include "elf/relocation.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

size_t count_lines(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

void sleb(std::vector<uint8_t>& out, int64_t value) {
  bool more = true;
  while (more) {
    uint8_t byte = value & 0x7f;
    value >>= 7;
    more = !((value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0));
    out.push_back(static_cast<uint8_t>(byte | (more ? 0x80 : 0)));
  }
}

TEST(HostileRelocations, ManySectionsOverTheSameRecordsStayWithinTheByteBudget) {
  // 65,535 SHT_RELA section headers over one 64 KiB run of distinct records.
  BinaryFactory factory(ElfClass::ELF64, false, FileType::REL);
  constexpr uint64_t RECORDS = 0x10000 / 24;
  std::vector<uint8_t> bytes;
  for (uint64_t i = 0; i < RECORDS; ++i) {
    details::Elf64_Rela r{i * 8, 1, static_cast<int64_t>(i)};
    const auto* p = reinterpret_cast<const uint8_t*>(&r);
    bytes.insert(bytes.end(), p, p + sizeof r);
  }
  factory.write_bytes(0x1000, bytes);
  factory.add_section({.name = ""});
  for (int i = 1; i < 65535; ++i) {
    factory.add_section({.name = ".rela.x", .type = SectionType::RELA, .offset = 0x1000, .size = bytes.size()});
  }
  DataHandlerStream stream(*factory.binary().data_handler());
  const auto start = Clock::now();
  testing::internal::CaptureStderr();
  parse_relocation_sections<ELF64>(stream, factory.binary());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_EQ(count_lines(log, "Too many relocation bytes"), 1u) << log.substr(0, 300);
  const uint64_t bound = stream.size() / sizeof(details::Elf64_Rela);
  EXPECT_LE(factory.binary().relocations().size(), bound);
  EXPECT_GE(factory.binary().relocations().size(), RECORDS) << "the first sections are read whole";
}

TEST(HostileRelocations, ARelrTableOfFullBitmapsStopsAtTheCap) {
  // Every bitmap word stands for 63 relocations: 100,000 of them would make 6,300,000, in an
  // image of 100,000 words.
  BinaryFactory factory(ElfClass::ELF64, false, FileType::DYN, MachineType::AARCH64);
  std::unique_ptr<Binary> binary = factory.release();
  std::vector<uint8_t> bytes(8 * 100'000, 0xff);
  VectorStream stream(bytes);
  const auto start = Clock::now();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(parse_relr_relocations<ELF64>(stream, *binary, 0, bytes.size()).ok());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_EQ(count_lines(log, "makes more than 100000 relocations"), 1u) << log;
  EXPECT_EQ(binary->relocations().size(), 100'000u);
}

TEST(HostileRelocations, APackedGroupThatReadsNoBytesStopsAtTheCap) {
  // One group of 2^62 relocations whose offset delta and info are both grouped: it reads no
  // byte per relocation, so only the cap ends it.
  BinaryFactory factory(ElfClass::ELF64, false, FileType::DYN, MachineType::AARCH64);
  std::unique_ptr<Binary> binary = factory.release();
  std::vector<uint8_t> bytes = {'A', 'P', 'S', '2'};
  for (int64_t n : {int64_t{1} << 62, int64_t{0}, int64_t{1} << 62, int64_t{0x1 | 0x2}, int64_t{8}, int64_t{1027}}) {
    sleb(bytes, n);
  }
  bytes.resize(bytes.size() + 16);  // the stream goes on behind the group
  VectorStream stream(bytes);
  const auto start = Clock::now();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(parse_packed_relocations<ELF64>(stream, *binary, 0, bytes.size(), true).ok());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_EQ(count_lines(log, "makes more than 65536 relocations"), 1u) << log;
  EXPECT_EQ(binary->relocations().size(), 65'536u) << "a tiny image gets the floor";
}

TEST(HostileRelocations, TheCapFollowsTheImageUpToItsMaximum) {
  BinaryFactory factory(ElfClass::ELF64, false);
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 4096, 8, false), 65'536u);
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 8'000'000, 8, false), 1'000'000u);
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 8'000'000, 4, true), 2'000'000u);
  factory.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x100, .memory_size = 16'000'000});
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 4096, 8, false), 2'000'000u);
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 4096, 8, true), 65'536u) << "RELR targets lie in the file";
  factory.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x100, .memory_size = UINT64_MAX});
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 4096, 8, false), MAX_PACKED_RELOCATIONS);
}

TEST(HostileRelocations, PackedNumbersAtTheEdgesOfInt64WrapWithoutOverflow) {
  // Deltas and addends of INT64_MAX and INT64_MIN add up far past the signed range; the sums
  // wrap as unsigned numbers (UBSan would stop a signed overflow). A negative group size reads
  // as a huge unsigned one and ends the table.
  BinaryFactory factory(ElfClass::ELF64, false, FileType::DYN, MachineType::AARCH64);
  std::unique_ptr<Binary> binary = factory.release();
  std::vector<uint8_t> bytes = {'A', 'P', 'S', '2'};
  const int64_t MAX = INT64_MAX;
  const int64_t MIN = INT64_MIN;
  for (int64_t n : {int64_t{5}, MAX, int64_t{4}, int64_t{0x8}, MAX, int64_t{1027}, MAX, MAX, int64_t{1027}, MAX,
                    MIN, int64_t{1027}, MIN, MIN, int64_t{1027}, MIN, int64_t{-1}}) {
    sleb(bytes, n);
  }
  VectorStream stream(bytes);
  EXPECT_TRUE(parse_packed_relocations<ELF64>(stream, *binary, 0, bytes.size(), false).ok());
  ASSERT_EQ(binary->relocations().size(), 4u);
  EXPECT_EQ(binary->relocations()[1]->address(), static_cast<uint64_t>(MAX) * 3);
  EXPECT_EQ(binary->relocations()[1]->addend(), static_cast<int64_t>(static_cast<uint64_t>(MAX) * 2));
}

TEST(HostileRelocations, ATableSizeOfBillionsReservesOnlyWhatTheFileHolds) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.reserve(0x1000);
  DataHandlerStream stream(*factory.binary().data_handler());
  parse_dt_relocations<ELF64, ELF64::Rela>(stream, factory.binary(), 0x100, UINT64_MAX, true);
  EXPECT_LE(factory.binary().relocations().capacity(), (0x1000 - 0x100) / 24);
}

}  // namespace
}  // namespace morv
