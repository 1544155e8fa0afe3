// Hand-made hostile inputs for the symbol and hash-table readers: counts far beyond what the
// file holds, and names that all read one long text. Each must finish quickly and make no more
// objects than the file can hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/parser/parse_hash_tables.hpp"
#include "elf/parser/parse_symbols.hpp"
#include "elf/symbol.hpp"
#include "elf/sysv_hash.hpp"
#include "parser/symbols_test_image.hpp"
#include "support/cpu_time.hpp"

namespace morv::test {
namespace {

constexpr uint64_t KIB = 1024;
constexpr uint64_t FILE_SIZE = 256 * KIB;

TEST(HostileSymbols, NamesThatAllReadOneLongTextAreBoundedByTheNameBudget) {
  // 5,000 symbols whose names all start at 200 KiB without a NUL: a gigabyte of copies.
  const uint64_t file_size = 2 * FILE_SIZE;
  SymbolImage image(ElfClass::ELF64, false, file_size);
  image.factory().write_bytes(0x40000, std::vector<uint8_t>(200 * KIB, 'A'));
  const Section& strings = image.section({.name = ".strtab", .type = SectionType::STRTAB, .offset = 0x40000,
                                          .size = 200 * KIB + 1});
  for (uint64_t i = 0; i < 5000; ++i) {
    image.put_symbol(0x1000 + 24 * i, 0);
  }
  const CpuStopwatch watch;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(read_symtab_symbols<ELF64>(image.context(), 0x1000, 5000, strings).ok());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(watch.seconds(), 2.0);
  EXPECT_EQ(err, "The names of this file add up to more bytes than it can hold; the names read from now on are left empty\n");
  const auto& symbols = image.binary().symtab_symbols();
  ASSERT_EQ(symbols.size(), 5000u);
  uint64_t bytes = 0;
  for (const auto& symbol : symbols) {
    bytes += symbol->name().size();
  }
  EXPECT_LE(bytes, 4 * file_size + 1024 * KIB);
  EXPECT_EQ(symbols.back()->name(), "");
}

TEST(HostileSymbols, AHugeRelocationSymbolIndexReadsNoMoreThanTheFileHolds) {
  // One relocation naming symbol 0xffffffff: the relocation count is never refused, so the
  // symbols are read until the file ends.
  SymbolImage image(ElfClass::ELF64, false, FILE_SIZE);
  image.dynstr = 0x100;
  image.put_relocation(0x200, 0xffffffff, true);
  image.entry(DynamicTag::RELA, SymbolImage::address(0x200));
  image.entry(DynamicTag::RELASZ, 24);
  const CpuStopwatch watch;
  ASSERT_TRUE(read_dynsym_symbols<ELF64>(image.context(), 0x1000, SymbolCountMethod::COUNT_AUTO).ok());
  EXPECT_LT(watch.seconds(), 2.0);
  EXPECT_EQ(image.binary().dynamic_symbols().size(), (FILE_SIZE - 0x1000) / 24);
}

TEST(HostileSymbols, ASectionCountFarBeyondTheSegmentIsNotProven) {
  // An SHT_DYNSYM of 4 GiB in a file of 256 KiB: the proof looks at no record.
  SymbolImage image(ElfClass::ELF64, false, FILE_SIZE);
  image.entry(DynamicTag::SYMTAB, SymbolImage::address(0x1000));
  image.entry(DynamicTag::STRSZ, 0x100);
  image.section({.name = ".dynsym", .type = SectionType::NOBITS, .offset = 0x1000, .size = 0xfffffff0ull * 24});
  image.binary().sections().back()->set_type(SectionType::DYNSYM);
  const CpuStopwatch watch;
  EXPECT_EQ(*count_dynamic_symbols<ELF64>(image.context(), SymbolCountMethod::COUNT_AUTO), 0u);
  EXPECT_LT(watch.seconds(), 2.0);
}

TEST(HostileHashTables, CountsBeyondTheFileCostNoMoreThanTheFile) {
  // Every count of both tables at its greatest, and a GNU chain that never ends.
  SymbolImage image(ElfClass::ELF64, false, FILE_SIZE);
  image.put_words32(0x100, {0xffffffff, 0xffffffff});
  image.put_words32(0x200, {0xffffffff, 0, 0xffffffff, 6});
  // One bucket whose chain runs through zero words to the end of the file.
  image.put_words32(0x300, {1, 0, 0, 6, 1});
  image.entry(DynamicTag::GNU_HASH, SymbolImage::address(0x300));
  for (uint64_t i = 0; i < 2000; ++i) {
    image.factory().add_dynamic_symbol({.name = "s"});
  }
  const CpuStopwatch watch;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(read_sysv_hash_table(image.context(), 0x100).ok());
  ASSERT_TRUE(read_gnu_hash_table<ELF64>(image.context(), 0x200, true).ok());
  EXPECT_EQ(*count_dynamic_symbols<ELF64>(image.context(), SymbolCountMethod::COUNT_FROM_HASH), 0u);
  testing::internal::GetCapturedStderr();
  EXPECT_LT(watch.seconds(), 2.0);
  const uint64_t words = FILE_SIZE / 4;
  EXPECT_LE(image.binary().sysv_hash()->nbucket() + image.binary().sysv_hash()->nchain(), words);
  const GnuHash& gnu = *image.binary().gnu_hash();
  EXPECT_LE(gnu.maskwords() * 2 + gnu.nb_buckets() + gnu.hash_values().size(), words);
}

}  // namespace
}  // namespace morv::test
