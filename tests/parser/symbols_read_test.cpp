// The static and dynamic symbol readers over hand-built tables of every record layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "elf/binary.hpp"
#include "elf/parser/parse_symbols.hpp"
#include "elf/symbol.hpp"
#include "parser/symbols_test_image.hpp"

namespace morv::test {
namespace {

// The reader's template argument travels as the type of an empty-handed tag: the callable gets
// ELF64{} or ELF32{} and recovers the type with decltype. Both branches of the conditional must
// give the same type, which is Status for the calls here.
template <class F>
auto with_class(SymbolImage& image, F&& read) {
  return image.is64() ? read(ELF64{}) : read(ELF32{});
}

// Each test instance builds its own image for one record size and byte order, so sections and
// symbols put by one test are not seen by the next.
class SymbolsRead : public testing::TestWithParam<Layout> {
 protected:
  SymbolImage image{GetParam().elf_class, GetParam().big_endian};
};

// The names take 12 bytes with their terminators (1 + 6 + 5), from 0x100 to 0x10b, well below the
// symbol table. That 12 is the string table size the tests below state.
constexpr uint64_t STRTAB = 0x100;
constexpr uint64_t SYMTAB = 0x200;

// Names at STRTAB: "" at 0, "alpha" at 1, "beta" at 7.
void put_names(SymbolImage& image) {
  image.put_text(STRTAB, "");
  image.put_text(STRTAB + 1, "alpha");
  image.put_text(STRTAB + 7, "beta");
}

TEST_P(SymbolsRead, StaticSymbolsKeepEveryFieldAndLinkTheirSection) {
  put_names(image);
  image.section({.name = "", .type = SectionType::SHT_NULL_});
  Section& text = image.section({.name = ".text", .offset = 0x800, .size = 0x10});
  const Section& strings = image.section({.name = ".strtab", .type = SectionType::STRTAB, .offset = STRTAB, .size = 12});
  const uint64_t n = image.symbol_size();
  image.put_symbol(SYMTAB, 0, 0, 0, 0, 0, 0);
  // After the offset come name, value, size, information, other and section index. Information
  // 0x12 holds binding 1 in its high four bits and type 2 in its low four.
  image.put_symbol(SYMTAB + n, 1, 0x1234, 0x20, 0x12, 2, 1);
  // 0x21 splits into binding 2, which is WEAK, and type 1. The index 0xfff1 is SHN_ABS, a reserved
  // value and not a position in the section table.
  image.put_symbol(SYMTAB + 2 * n, 7, 0x99, 4, 0x21, 0, 0xfff1);
  image.put_symbol(SYMTAB + 3 * n, 1, 0, 0, 0x11, 0, 0xfff2);
  // The image has three sections, so index 9 is out of range: the symbol must keep the raw 9 and
  // get no section.
  image.put_symbol(SYMTAB + 4 * n, 7, 0, 0, 0x11, 0, 9);

  Status status = with_class(image, [&](auto elf) {
    return read_symtab_symbols<decltype(elf)>(image.context(), SYMTAB, 5, strings);
  });
  ASSERT_TRUE(status.ok());
  const auto& symbols = image.binary().symtab_symbols();
  ASSERT_EQ(symbols.size(), 5u);
  EXPECT_EQ(symbols[0]->name(), "");
  EXPECT_EQ(symbols[1]->name(), "alpha");
  EXPECT_EQ(symbols[1]->value(), 0x1234u);
  EXPECT_EQ(symbols[1]->size(), 0x20u);
  EXPECT_EQ(symbols[1]->information(), 0x12);
  EXPECT_EQ(symbols[1]->other(), 2);
  EXPECT_EQ(symbols[1]->shndx(), 1);
  // Compares addresses: the symbol has to point at the very section object in the binary, not at
  // an equal copy.
  EXPECT_EQ(symbols[1]->section(), &text);
  EXPECT_EQ(symbols[2]->name(), "beta");
  EXPECT_EQ(symbols[2]->binding(), SymbolBinding::WEAK);
  // SHN_ABS and SHN_UNDEF never name a section; other indices only when the table has them.
  EXPECT_EQ(symbols[2]->section(), nullptr);
  EXPECT_EQ(symbols[0]->section(), nullptr);
  EXPECT_EQ(symbols[3]->section(), nullptr);
  EXPECT_EQ(symbols[4]->section(), nullptr);
  EXPECT_EQ(symbols[4]->shndx(), 9);
}

TEST_P(SymbolsRead, StaticTableCutByTheEndOfTheFileKeepsItsWholeRecords) {
  put_names(image);
  const Section& strings = image.section({.name = ".strtab", .type = SectionType::STRTAB, .offset = STRTAB, .size = 12});
  const uint64_t n = image.symbol_size();
  const uint64_t end = image.binary().data_handler()->size();
  // Two records start 2 * n + 3 bytes before the end, which leaves 3 stray bytes, too few for a
  // third. The read asks for 1000 records and still has to succeed with two.
  image.put_symbol(end - 2 * n - 3, 1);
  image.put_symbol(end - n - 3, 7);
  Status status = with_class(image, [&](auto elf) {
    return read_symtab_symbols<decltype(elf)>(image.context(), end - 2 * n - 3, 1000, strings);
  });
  EXPECT_TRUE(status.ok());
  ASSERT_EQ(image.binary().symtab_symbols().size(), 2u);
  EXPECT_EQ(image.binary().symtab_symbols()[1]->name(), "beta");
}

TEST_P(SymbolsRead, DynamicSymbolsAreNamedFromTheDynamicStringTableAndSized) {
  put_names(image);
  image.dynstr = STRTAB;
  image.entry(DynamicTag::STRSZ, 12);
  const uint64_t n = image.symbol_size();
  // Relative to STRTAB, this offset lands 10 bytes behind the last byte of the file: STRTAB +
  // (size - STRTAB + 10) is size + 10.
  const uint64_t past_end = image.binary().data_handler()->size() - STRTAB + 10;
  image.put_symbol(SYMTAB, 0);
  image.put_symbol(SYMTAB + n, 7, 0x40, 8, 0x11, 0, 0);
  // A name past the end of the file reads as the empty name; the symbol stays and reading goes on.
  image.put_symbol(SYMTAB + 2 * n, static_cast<uint32_t>(past_end));
  image.put_symbol(SYMTAB + 3 * n, 1);
  // Without a hash table, relocations or a proven table, COUNT_FROM_SECTION is the simple way
  // to ask for four.
  image.section({.name = ".dynsym", .type = SectionType::DYNSYM, .offset = SYMTAB, .size = 4 * n});

  Status status = with_class(image, [&](auto elf) {
    return read_dynsym_symbols<decltype(elf)>(image.context(), SYMTAB, SymbolCountMethod::COUNT_FROM_SECTION);
  });
  ASSERT_TRUE(status.ok());
  const auto& symbols = image.binary().dynamic_symbols();
  ASSERT_EQ(symbols.size(), 4u);
  EXPECT_EQ(symbols[0]->name(), "");
  EXPECT_EQ(symbols[1]->name(), "beta");
  EXPECT_EQ(symbols[1]->value(), 0x40u);
  EXPECT_EQ(symbols[2]->name(), "");
  EXPECT_EQ(symbols[3]->name(), "alpha");
  // The sizes come from different places: dynsym_size is the four records read, dynstr_size is the
  // 12 given by DT_STRSZ.
  EXPECT_EQ(image.binary().parsed_sizes().dynsym_size, 4 * n);
  EXPECT_EQ(image.binary().parsed_sizes().dynstr_size, 12u);

  // The symbols share one block of storage and are still owned one by one (the sanitizers see
  // a slot freed twice or a block never released).
  auto& owned = image.binary().dynamic_symbols();
  // Moving the pointer out leaves a null slot in the vector, and "alpha" then has to outlive the
  // other symbols of its block.
  std::unique_ptr<Symbol> kept = std::move(owned[3]);
  owned.erase(owned.begin() + 1);
  const Symbol copy = *owned[0];
  // Destroys what is left in the vector while `kept` still lives in the shared block, so the block
  // may be released only after its last symbol is gone.
  owned.clear();
  EXPECT_EQ(kept->name(), "alpha");
  EXPECT_EQ(copy.name(), "");
}

TEST_P(SymbolsRead, DynamicTableRunningPastTheFileEndKeepsItsWholeRecords) {
  image.dynstr = STRTAB;
  const uint64_t n = image.symbol_size();
  // From here 3 * n - 1 bytes remain, one short of three records, so two whole ones fit although
  // the section claims 40. The section's own offset differs from the start passed to the reader,
  // so the section supplies just the count.
  const uint64_t start = image.binary().data_handler()->size() - 3 * n + 1;
  image.section({.name = ".dynsym", .type = SectionType::DYNSYM, .offset = STRTAB, .size = 40 * n});
  Status status = with_class(image, [&](auto elf) {
    return read_dynsym_symbols<decltype(elf)>(image.context(), start, SymbolCountMethod::COUNT_FROM_SECTION);
  });
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(image.binary().dynamic_symbols().size(), 2u);
  EXPECT_EQ(image.binary().parsed_sizes().dynsym_size, 2 * n);
  // No DT_STRSZ entry was added, so the string table's size stays 0 even though its offset is
  // known.
  EXPECT_EQ(image.binary().parsed_sizes().dynstr_size, 0u);
}

TEST_P(SymbolsRead, DynamicSymbolsNeedADynamicStringTable) {
  // The section would give a count of two, but image.dynstr is left unset, so the missing string
  // table is what stops the read.
  image.section({.name = ".dynsym", .type = SectionType::DYNSYM, .offset = SYMTAB, .size = 2 * image.symbol_size()});
  testing::internal::CaptureStderr();
  Status status = with_class(image, [&](auto elf) {
    return read_dynsym_symbols<decltype(elf)>(image.context(), SYMTAB, SymbolCountMethod::COUNT_FROM_SECTION);
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status.error(), ErrorCode::PARSE_FAILED);
  EXPECT_EQ(err, "Unable to find the .dynstr section\n");
  EXPECT_TRUE(image.binary().dynamic_symbols().empty());
  EXPECT_EQ(image.binary().parsed_sizes().dynsym_size, 0u);
}

TEST_P(SymbolsRead, AFailedCountReadsNothing) {
  // With the string table present, the failure below can come only from the count.
  image.dynstr = STRTAB;
  // A DT_HASH whose address no loadable segment maps makes the hash count fail.
  image.entry(DynamicTag::HASH, 0x900000);
  image.entry(DynamicTag::STRSZ, 12);
  testing::internal::CaptureStderr();
  Status status = with_class(image, [&](auto elf) {
    return read_dynsym_symbols<decltype(elf)>(image.context(), SYMTAB, SymbolCountMethod::COUNT_FROM_HASH);
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status.error(), ErrorCode::PARSE_FAILED);
  EXPECT_EQ(err, "Fail to get the number of dynamic symbols with the current counting method\n");
  // DT_STRSZ says 12, yet the recorded size is still 0: a failed count must return before the
  // sizes are stored.
  EXPECT_EQ(image.binary().parsed_sizes().dynstr_size, 0u);
}

// ELF32 section offsets cannot reach the end of the 64-bit range.
class SymbolsRead64 : public SymbolsRead {};
// Tests written for SymbolsRead do not run again for the derived suite, so these two byte orders
// apply just to the tests of SymbolsRead64.
const Layout LAYOUTS_64[] = {{ElfClass::ELF64, false}, {ElfClass::ELF64, true}};
INSTANTIATE_TEST_SUITE_P(Layouts, SymbolsRead64, testing::ValuesIn(LAYOUTS_64),
                         [](const auto& info) { return layout_name(info.param); });

TEST_P(SymbolsRead64, ANameOffsetThatLeavesTheAddressRangeReadsAsEmpty) {
  // A real name is planted where the wrapped sum points, so a reader that adds without an overflow
  // check would return "wrapped" instead of the empty name.
  image.put_text(0x30, "wrapped");
  // The section below starts at 0xfffffffffffffff0, and adding 0x40 to that leaves 0x30 once the
  // carry is lost.
  image.put_symbol(SYMTAB, 0x40);
  // strtab offset + st_name wraps around to 0x30 in 64 bits; that is not a name in the file.
  image.section({.name = ".strtab", .type = SectionType::NOBITS, .offset = ~uint64_t{0} - 0xf, .size = 0});
  const Section& strings = *image.binary().sections().back();
  with_class(image, [&](auto elf) { return read_symtab_symbols<decltype(elf)>(image.context(), SYMTAB, 1, strings); });
  ASSERT_EQ(image.binary().symtab_symbols().size(), 1u);
  EXPECT_EQ(image.binary().symtab_symbols()[0]->name(), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, SymbolsRead, testing::ValuesIn(ALL_LAYOUTS),
                         [](const auto& info) { return layout_name(info.param); });

}  // namespace
}  // namespace morv::test
