// Tables large enough that the shift works them on several threads: the bytes, addresses and
// log must be those of one thread acting on the relocations in the table's order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/relocation.hpp"
#include "elf/segment.hpp"
#include "support/binary_factory.hpp"
#include "support/captured_log.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::captured_log;

constexpr uint64_t FROM = 0x800;
constexpr uint64_t SHIFT = 0x1000;
constexpr uint64_t WORDS_AT = 0x1000;
// Past what one thread takes alone.
constexpr uint64_t RECORDS = 140000;

struct Record {
  uint64_t address;
  uint32_t type;
};

struct Machine {
  MachineType machine;
  ElfClass elf_class;
  RelocationEncoding encoding;
  uint32_t relative;  // patches a word of the class
  uint32_t word32;    // patches a 32-bit word
  uint32_t unknown;   // a type the patcher reports, 0 when none
};

constexpr Machine X86_64{MachineType::X86_64, ElfClass::ELF64, RelocationEncoding::RELA, 8, 10, 0};
constexpr Machine I386{MachineType::I386, ElfClass::ELF32, RelocationEncoding::REL, 8, 1, 5};

size_t word_size(const Machine& m) { return m.elf_class == ElfClass::ELF64 ? 8 : 4; }

uint64_t load(const std::vector<uint8_t>& bytes, uint64_t at, size_t width) {
  uint64_t value = 0;
  std::memcpy(&value, bytes.data() + at, width);
  return value;
}

// One thread's shift, the table's records in order, over the bytes behind the hole: the
// image starts at address and offset 0.
std::vector<uint8_t> expected_bytes(std::vector<uint8_t> bytes, const Machine& m, const std::vector<Record>& table) {
  for (const Record& record : table) {
    const uint64_t address = record.address >= FROM ? record.address + SHIFT : record.address;
    const size_t width = record.type == m.relative ? word_size(m) : record.type == m.word32 ? 4 : 0;
    if (width == 0 || address + width > bytes.size()) {
      continue;
    }
    const uint64_t value = load(bytes, address, width);
    if (value >= FROM) {
      const uint64_t moved = value + SHIFT;
      std::memcpy(bytes.data() + address, &moved, width);
    }
  }
  return bytes;
}

// A table of words at WORDS_AT naming addresses on both sides of the hole, and the image that
// holds it after the hole was made. Returns the log of the shift.
std::string shift_table(const Machine& m, const std::vector<Record>& table) {
  BinaryFactory f(m.elf_class, false, FileType::DYN, m.machine);
  const uint64_t size = WORDS_AT + RECORDS * 8 + 0x100;
  f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = size, .address = 0, .memory_size = size,
                 .flags = 6});
  std::vector<uint8_t>& bytes = f.bytes();
  for (uint64_t i = 0; i < RECORDS; ++i) {
    // Every seventh word names the image's first bytes, in front of the hole; some low halves
    // overflow when shifted alone.
    const uint64_t value = i % 997 == 0 ? 0xfffff800 : i % 7 == 0 ? 0x100 + i % 0x700 : 0x2000 + i * 16;
    std::memcpy(bytes.data() + WORDS_AT + i * word_size(m), &value, word_size(m));
  }
  std::vector<Relocation*> relocations;
  for (const Record& record : table) {
    relocations.push_back(&f.add_relocation(record.address, record.type, RelocationPurpose::DYNAMIC, m.encoding,
                                            nullptr, static_cast<int64_t>(record.address)));
  }
  Binary& binary = f.binary();
  EXPECT_TRUE(binary.data_handler()->make_hole(FROM, SHIFT).ok());
  binary.segments()[0]->set_physical_size(size + SHIFT);
  binary.segments()[0]->set_virtual_size(size + SHIFT);
  const std::vector<uint8_t> expected = expected_bytes(binary.data_handler()->content(), m, table);
  const std::string log = captured_log([&] { binary.shift_relocations(FROM, SHIFT); });

  EXPECT_TRUE(binary.data_handler()->content() == expected) << "the words differ from one thread's";
  for (size_t i = 0; i < table.size(); ++i) {
    const uint64_t moved = table[i].address >= FROM ? table[i].address + SHIFT : table[i].address;
    EXPECT_EQ(relocations[i]->address(), moved) << i;
    // A RELA addend of a relocation without a symbol is an address like the word.
    const bool patched = table[i].type == m.relative || table[i].type == m.word32;
    const uint64_t addend = m.encoding == RelocationEncoding::REL ? 0 : patched ? moved : table[i].address;
    EXPECT_EQ(static_cast<uint64_t>(relocations[i]->addend()), addend) << i;
  }
  return log;
}

std::vector<Record> sorted_table(const Machine& m) {
  std::vector<Record> table;
  for (uint64_t i = 0; i < RECORDS; ++i) {
    table.push_back({WORDS_AT + i * word_size(m), m.relative});
  }
  return table;
}

TEST(ShiftLargeTable, WordsInAddressOrder) {
  for (const Machine& m : {X86_64, I386}) {
    EXPECT_EQ(shift_table(m, sorted_table(m)), "");
  }
}

// Words out of order, named twice far apart in the table, and 32-bit words over the low halves
// of words of the class: where the same bytes are patched twice, the table's order decides.
TEST(ShiftLargeTable, WordsOutOfOrderAndNamedTwice) {
  for (const Machine& m : {X86_64, I386}) {
    std::vector<Record> table = sorted_table(m);
    const size_t count = table.size();
    for (size_t i = 0; i < count; ++i) {
      table[i].address = WORDS_AT + (i * 7919 % count) * word_size(m);
    }
    for (size_t i = 0; i < count; i += 997) {
      const uint64_t address = WORDS_AT + i * word_size(m);
      table.push_back({address, m.relative});
      table.insert(table.begin() + static_cast<ptrdiff_t>(i / 3), Record{address, m.word32});
    }
    EXPECT_EQ(shift_table(m, table), "");
  }
}

// Records that log, or whose words no segment's bytes reach, or lie off their alignment: the
// calling thread takes the whole table in order, with each log line where one thread writes it.
TEST(ShiftLargeTable, RecordsLeftToOneThread) {
  {
    std::vector<Record> table = sorted_table(X86_64);
    table.insert(table.begin() + 90000, Record{0x10000000, X86_64.relative});
    const std::string log = shift_table(X86_64, table);
    EXPECT_NE(log.find("Can't find segment with the virtual address 0x10001000"), std::string::npos) << log;
    EXPECT_NE(log.find("Can't convert the virtual address 0x10001000 into an offset"), std::string::npos) << log;
  }
  {
    std::vector<Record> table = sorted_table(I386);
    table.insert(table.begin() + 100000, Record{0x20000000, I386.relative});
    table.insert(table.begin() + 50000, Record{WORDS_AT, I386.unknown});
    const std::string log = shift_table(I386, table);
    const size_t warned = log.find("Relocation X86_COPY not supported!");
    const size_t missing = log.find("Can't find segment with the virtual address 0x20001000");
    ASSERT_NE(warned, std::string::npos) << log;
    ASSERT_NE(missing, std::string::npos) << log;
    EXPECT_LT(warned, missing);
  }
  {
    std::vector<Record> table = sorted_table(X86_64);
    table[70000].address += 3;
    EXPECT_EQ(shift_table(X86_64, table), "");
  }
}

}  // namespace
}  // namespace morv
