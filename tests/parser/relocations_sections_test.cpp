/*
 * Checks how relocation sections, as opposed to the dynamic tables, are turned into relocations. A
 * test adds sections built with Records to a prepared Binary, runs the phase once over all of
 * them, and looks at the resulting list, which follows the order of the sections. The cases cover
 * the choice of symbol table, repeated and cut-off records, allocated sections, and the purpose
 * given in object files. Sections must be added before the phase runs, as it reads the bytes and
 * headers present at that time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/elf_records.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/data_handler_stream.hpp"
#include "elf/note.hpp"
#include "elf/parser/parse_relocations.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::SectionDesc;

// Records of one class and byte order, field by field.
class Records {
 public:
  Records(bool is64, bool big) : is64_(is64), big_(big) {}

  // Returns the object so that the fields of a record, and several records, can be chained into
  // one expression.
  Records& word(uint64_t value) {
    const unsigned width = is64_ ? 8 : 4;
    for (unsigned i = 0; i < width; ++i) {
      bytes.push_back(static_cast<uint8_t>(value >> 8 * (big_ ? width - 1 - i : i)));
    }
    return *this;
  }
  // In ELF32 the type shares a word with the symbol and is not masked here, so it must stay below
  // 256; 0x101 would change the symbol index.
  Records& rel(uint64_t offset, uint32_t symbol, uint32_t type) {
    return word(offset).word(is64_ ? (uint64_t{symbol} << 32 | type) : (uint64_t{symbol} << 8 | type));
  }
  Records& rela(uint64_t offset, uint32_t symbol, uint32_t type, int64_t addend) {
    return rel(offset, symbol, type).word(static_cast<uint64_t>(addend));
  }

  // Public so that a test can cut or extend the content into a partial record.
  std::vector<uint8_t> bytes;

 private:
  bool is64_;
  bool big_;
};

// A Binary with dynamic symbols {"", "d1", "d2", "d3"}, static symbols {"", "s1", ..., "s5"},
// a .dynsym and a .symtab section, and relocation sections added by the tests.
class SectionRelocations : public ::testing::TestWithParam<std::tuple<bool, bool>> {
 protected:
  // The order of sections fixes the indices used as link and info: 0 is the null section, 1
  // .dynsym, 2 .symtab and 3 .text. The symbol counts differ deliberately, four dynamic and six
  // static, so that indices 4 and 5 exist in the static table alone.
  SectionRelocations()
      : is64(std::get<0>(GetParam())),
        big(std::get<1>(GetParam())),
        factory(is64 ? ElfClass::ELF64 : ElfClass::ELF32, big) {
    factory.add_section({.name = "", .type = SectionType::SHT_NULL_});
    factory.add_section({.name = ".dynsym", .type = SectionType::DYNSYM, .offset = 0x100, .size = 0x60});
    factory.add_section({.name = ".symtab", .type = SectionType::SYMTAB, .offset = 0x200, .size = 0x90});
    factory.add_section({.name = ".text", .type = SectionType::PROGBITS, .offset = 0x300, .size = 0x100});
    for (const char* name : {"", "d1", "d2", "d3"}) {
      factory.add_dynamic_symbol({.name = name});
    }
    for (const char* name : {"", "s1", "s2", "s3", "s4", "s5"}) {
      factory.add_symtab_symbol({.name = name});
    }
  }

  Records records() const { return Records(is64, big); }

  Section& add(const std::string& name, SectionType type, const Records& content, uint32_t link, uint32_t info,
               uint64_t flags = 0) {
    const uint64_t offset = next_offset;
    // Rounds up to the next 0x100 so that contents cannot overlap: 48 bytes at 0x1000 move the
    // next section to 0x1100. Empty content does not advance the offset.
    next_offset += (content.bytes.size() + 0xff) & ~uint64_t{0xff};
    factory.write_bytes(offset, content.bytes);
    return factory.add_section({.name = name, .type = type, .offset = offset, .size = content.bytes.size(),
                                .flags = flags, .link = link, .info = info});
  }

  // The class is a runtime parameter but a template argument of the parser, hence the choice
  // between two instantiations.
  Status run_phase() {
    DataHandlerStream stream(*factory.binary().data_handler());
    stream.set_swap(big != HOST_IS_BIG_ENDIAN);
    return is64 ? parse_relocation_sections<ELF64>(stream, factory.binary())
                : parse_relocation_sections<ELF32>(stream, factory.binary());
  }

  const Binary::relocations_t& relocations() { return factory.binary().relocations(); }
  // "-" stands for no symbol at all, which keeps it apart from the unnamed symbol at index 0,
  // whose name is empty.
  std::string symbol_name(size_t i) {
    const Relocation& r = *relocations().at(i);
    return r.has_symbol() ? r.symbol()->name() : "-";
  }

  // These two must stay declared before `factory`: members are initialised in declaration order,
  // and the factory's arguments use them.
  bool is64;
  bool big;
  BinaryFactory factory;
  uint64_t next_offset = 0x1000;
};

INSTANTIATE_TEST_SUITE_P(ClassesAndOrders, SectionRelocations,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

// The link field picks the symbol table and the info field the section the relocations apply to.
// Link 2 with info 3 gives s1 and .text; link 1 with info 0 gives d3 and no section.
TEST_P(SectionRelocations, ReadsRelAndRelaSectionsWithTheirLinks) {
  add(".rela.text", SectionType::RELA, records().rela(0x10, 1, 2, -4).rela(0x20, 2, 2, 12), 2, 3);
  add(".rel.text", SectionType::REL, records().rel(0x30, 3, 1), 1, 0);
  EXPECT_TRUE(run_phase().ok());
  ASSERT_EQ(relocations().size(), 3u);
  const Relocation& first = *relocations()[0];
  EXPECT_EQ(first.address(), 0x10u);
  EXPECT_EQ(first.addend(), -4);
  EXPECT_EQ(first.encoding(), RelocationEncoding::RELA);
  EXPECT_EQ(first.purpose(), RelocationPurpose::NONE);
  EXPECT_EQ(first.section(), factory.binary().sections()[3].get());
  EXPECT_EQ(first.symbol_table(), factory.binary().sections()[2].get());
  EXPECT_EQ(first.binary(), &factory.binary());
  EXPECT_EQ(symbol_name(0), "s1") << "sh_link names .symtab";
  EXPECT_EQ(symbol_name(1), "s2");
  const Relocation& last = *relocations()[2];
  EXPECT_EQ(last.encoding(), RelocationEncoding::REL);
  EXPECT_EQ(last.addend(), 0);
  EXPECT_EQ(last.section(), nullptr) << "sh_info 0 applies to no section";
  EXPECT_EQ(symbol_name(2), "d3") << "sh_link names .dynsym";
}

// A link to .dynsym or .symtab looks in that table alone, so index 5 has no symbol through
// .dynsym. Without a usable link the dynamic symbols come first and the static ones after: index 2
// gives d2, while 5 is past the four dynamic symbols and gives s5. Index 0 gives no symbol through
// .dynsym but the unnamed one through .symtab. A link to .text gives none.
TEST_P(SectionRelocations, TakesTheSymbolByTheTableTheSectionLinks) {
  struct Case {
    uint32_t index;
    uint32_t link;  // 0 none, 1 .dynsym, 2 .symtab, 3 .text, 99 beyond the sections
    const char* symbol;
  };
  const Case cases[] = {
      {2, 0, "d2"}, {2, 1, "d2"},  {2, 2, "s2"}, {2, 3, "-"},  {2, 99, "d2"},
      {0, 0, ""},   {0, 1, "-"},   {0, 2, ""},   {5, 0, "s5"}, {5, 1, "-"},
      {5, 2, "s5"}, {5, 99, "s5"}, {6, 2, "-"},  {3, 2, "s3"}, {4, 3, "-"},
  };
  for (const Case& c : cases) {
    add(".rela.x", SectionType::RELA, records().rela(0x40, c.index, 1, 0), c.link, 0);
  }
  run_phase();
  ASSERT_EQ(relocations().size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(symbol_name(i), cases[i].symbol) << "index " << cases[i].index << ", link " << cases[i].link;
    // The linked section is recorded even when it is no symbol table: link 3 yields .text here
    // although no symbol is taken from it.
    EXPECT_EQ(relocations()[i]->symbol_table() == nullptr, cases[i].link == 0 || cases[i].link == 99);
  }
}

TEST_P(SectionRelocations, DropsRecordsRepeatedInOneSectionOnly) {
  // The second record equals the first in all fields and is dropped. The third differs in its
  // addend and the fourth in its symbol, so three stay; the record from .rela.b makes four.
  Records twice = records().rela(0x50, 1, 1, 7).rela(0x50, 1, 1, 7).rela(0x50, 1, 1, 8).rela(0x50, 2, 1, 7);
  add(".rela.a", SectionType::RELA, twice, 2, 0);
  add(".rela.b", SectionType::RELA, records().rela(0x50, 1, 1, 7), 2, 0);
  run_phase();
  ASSERT_EQ(relocations().size(), 4u);
  EXPECT_EQ(relocations()[1]->addend(), 8);
  EXPECT_EQ(symbol_name(2), "s2");
  EXPECT_EQ(relocations()[3]->address(), 0x50u) << "the same record in another section is kept";
}

// 32-bit fields have no upper half.
class SectionRelocations64 : public SectionRelocations {};
// The class is fixed to ELF64 and only the byte order varies.
INSTANTIATE_TEST_SUITE_P(ByteOrders, SectionRelocations64,
                         ::testing::Combine(::testing::Values(true), ::testing::Bool()));

TEST_P(SectionRelocations64, KeepsRecordsThatDifferOnlyInTheUpperHalves) {
  Records wide = records();
  // The low 32 bits of each field are the same in all 64 records. A comparison that shortened
  // address or addend to 32 bits would take them for repeats and keep one.
  for (uint64_t high = 0; high < 64; ++high) {
    wide.rela(high << 32 | 0x1000, 0, 1, static_cast<int64_t>(high << 40));
  }
  add(".rela.wide", SectionType::RELA, wide, 0, 0);
  run_phase();
  ASSERT_EQ(relocations().size(), 64u);
  EXPECT_EQ(relocations()[63]->address(), uint64_t{63} << 32 | 0x1000);
  EXPECT_EQ(relocations()[63]->addend(), int64_t{63} << 40);
}

TEST_P(SectionRelocations, APartialRecordEndsTheSectionWithAWarning) {
  Records cut = records().rel(0x60, 1, 1);
  // Appends two bytes, giving 18 in ELF64 and 10 in ELF32: one whole record and the start of a
  // second.
  cut.bytes.resize(cut.bytes.size() + 2);
  add(".rel.cut", SectionType::REL, cut, 2, 0);
  testing::internal::CaptureStderr();
  run_phase();
  // The warning counts from the start of the section, not of the file, so it names the size of the
  // one whole record.
  const std::string offset = is64 ? "0x0010" : "0x0008";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't parse relocation at offset: " + offset + " in .rel.cut\n");
  EXPECT_EQ(relocations().size(), 1u);
}

TEST_P(SectionRelocations, SkipsAllocatedSectionsOnceTheTablesGaveRelocations) {
  constexpr uint64_t SHF_ALLOC = 2;
  add(".rela.dyn", SectionType::RELA, records().rela(0x70, 1, 1, 0), 1, 0, SHF_ALLOC);
  add(".rela.debug", SectionType::RELA, records().rela(0x80, 1, 1, 0), 2, 0);
  // Acts as a relocation already read from the dynamic tables. With it in the list, .rela.dyn is
  // skipped because of its SHF_ALLOC flag, while .rela.debug, which lacks the flag, is still read
  // and comes second.
  factory.add_relocation(0x90, 1, RelocationPurpose::DYNAMIC);
  run_phase();
  ASSERT_EQ(relocations().size(), 2u);
  EXPECT_EQ(relocations()[1]->address(), 0x80u);
}

TEST_P(SectionRelocations, ARelocatableFileWithoutSegmentsGivesObjectRelocations) {
  for (bool with_segment : {false, true}) {
    BinaryFactory object(is64 ? ElfClass::ELF64 : ElfClass::ELF32, big, FileType::REL);
    Records content = records().rela(0x8, 0, 1, 0);
    object.write_bytes(0x400, content.bytes);
    object.add_section({.name = ""});
    object.add_section({.name = ".rela.text", .type = SectionType::RELA, .offset = 0x400, .size = content.bytes.size()});
    // The segment does not cover the records at 0x400; that one exists is enough to change the
    // purpose from OBJECT to NONE, even though the file type stays REL.
    if (with_segment) {
      object.add_segment({.offset = 0, .file_size = 0x100});
    }
    DataHandlerStream stream(*object.binary().data_handler());
    stream.set_swap(big != HOST_IS_BIG_ENDIAN);
    is64 ? parse_relocation_sections<ELF64>(stream, object.binary())
         : parse_relocation_sections<ELF32>(stream, object.binary());
    ASSERT_EQ(object.binary().relocations().size(), 1u);
    EXPECT_EQ(object.binary().relocations()[0]->purpose(),
              with_segment ? RelocationPurpose::NONE : RelocationPurpose::OBJECT);
  }
}

}  // namespace
}  // namespace morv
