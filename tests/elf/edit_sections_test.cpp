// Adding and removing sections: the index renumbering, the lookups by identity and by
// equality, the node bookkeeping and the header fields kept in step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/captured_log.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"
#include "support/elf_invariants.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::captured_info_log;

// These are the ELF values as plain integers, so that they can be OR-ed straight into the flags
// field the factory takes.
constexpr uint64_t SHF_ALLOC = 0x2;
constexpr uint64_t SHF_WRITE = 0x1;
constexpr uint64_t SHF_EXECINSTR = 0x4;
constexpr uint64_t SHF_INFO_LINK = 0x40;
// A symbol with this index holds an absolute value. The number lies in the reserved range from
// 0xff00 up, so it is not a position in the section list and renumbering must leave it alone.
constexpr uint16_t SHN_ABS = 0xfff1;


// Collects the names in list order, so that one comparison checks both which sections are left and
// how they are ordered.
std::vector<std::string> names(const Binary& binary) {
  std::vector<std::string> out;
  for (const auto& section : binary.sections()) {
    out.push_back(section->name());
  }
  return out;
}

// Ten sections of a small shared object, with links, infos and symbols pointing at the
// sections around index 5 (.data) from both sides.
class EditSections : public testing::Test {
 protected:
  // The PT_LOAD spans file offsets 0 to 0x400. The six SHF_ALLOC sections lie inside it; .symtab
  // starts exactly at its end, and .strtab and .shstrtab follow without a gap up to 0x500, where
  // the section-header table begins. The tests derive their expected offsets from this layout, so
  // a changed size here shifts the numbers further down.
  void SetUp() override {
    f_.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x400, .address = 0, .flags = 5});
    f_.add_section({.name = "", .type = SectionType::SHT_NULL_});
    f_.add_section({.name = ".dynsym", .type = SectionType::DYNSYM, .offset = 0x200, .size = 0x48,
                    .address = 0x200, .flags = SHF_ALLOC, .link = 2, .info = 1, .alignment = 8, .entry_size = 24});
    f_.add_section({.name = ".dynstr", .type = SectionType::STRTAB, .offset = 0x248, .size = 0x18,
                    .address = 0x248, .flags = SHF_ALLOC});
    // Link-ordered to .data, with an info that names .strtab under SHF_INFO_LINK.
    f_.add_section({.name = ".exidx", .type = SectionType::PROGBITS, .offset = 0x260, .size = 0x10,
                    .address = 0x260, .flags = SHF_ALLOC | SHF_INFO_LINK, .link = 5, .info = 8});
    // Link 7 is .symtab and info 6 is .text. Both lie behind .data, so removing index 5 must lower
    // both, to 6 and 5.
    f_.add_section({.name = ".rela.text", .type = SectionType::RELA, .offset = 0x270, .size = 0x18,
                    .address = 0x270, .flags = SHF_ALLOC | SHF_INFO_LINK, .link = 7, .info = 6, .alignment = 8,
                    .entry_size = 24});
    f_.add_section({.name = ".data", .type = SectionType::PROGBITS, .offset = 0x290, .size = 0x20,
                    .address = 0x290, .flags = SHF_ALLOC | SHF_WRITE});
    f_.add_section({.name = ".text", .type = SectionType::PROGBITS, .offset = 0x2b0, .size = 0x40,
                    .address = 0x2b0, .flags = SHF_ALLOC | SHF_EXECINSTR});
    // The info is a symbol count, but 9 is also the index of .shstrtab. Renumbering it by mistake
    // would therefore show up as 8 after a removal and as 10 after an insertion.
    f_.add_section({.name = ".symtab", .type = SectionType::SYMTAB, .offset = 0x400, .size = 0x90, .link = 8,
                    .info = 9, .alignment = 8, .entry_size = 24});
    f_.add_section({.name = ".strtab", .type = SectionType::STRTAB, .offset = 0x490, .size = 0x30});
    f_.add_section({.name = ".shstrtab", .type = SectionType::STRTAB, .offset = 0x4c0, .size = 0x40});
    binary().header().set_section_name_table_idx(9);
    binary().header().set_section_headers_offset(0x500);
    // Ten section headers of 64 bytes each follow offset 0x500, so the file has to reach 0x780.
    f_.reserve(0x500 + 10 * 64);
    // These raw pointers stay usable while the list shifts, because the list holds pointers to the
    // sections and not the sections themselves. No test reads through data_ once it has removed
    // that section.
    data_ = binary().sections()[5].get();
    text_ = binary().sections()[6].get();
    // The symbols cover each case of the renumbering: an index in front of the removed one (2),
    // the removed one itself (5), two behind it (6 and 9), the undefined index 0 and a reserved
    // index.
    in_data_ = &f_.add_dynamic_symbol({.name = "in_data", .type = SymbolType::OBJECT, .value = 0x290, .shndx = 5});
    in_text_ = &f_.add_dynamic_symbol({.name = "in_text", .value = 0x2b0, .shndx = 6});
    absolute_ = &f_.add_dynamic_symbol({.name = "absolute", .value = 0x1234, .shndx = SHN_ABS});
    undefined_ = &f_.add_dynamic_symbol({.name = "undefined", .shndx = 0});
    in_dynstr_ = &f_.add_symtab_symbol({.name = "low", .value = 0x248, .shndx = 2});
    in_shstrtab_ = &f_.add_symtab_symbol({.name = "high", .shndx = 9});
    relocation_ = &f_.add_relocation(0x290, 1, RelocationPurpose::NONE);
    // The relocation refers to sections by pointer, not by index. Removing .data has to clear this
    // pointer, while the one to .symtab must survive the shift.
    relocation_->set_section(data_);
    relocation_->set_symbol_table(binary().sections()[7].get());
  }

  Binary& binary() { return f_.binary(); }
  // Looks the position up anew on each call, so after an edit the same number may give a different
  // section. The index is not checked.
  const Section& section(size_t i) { return *binary().sections()[i]; }
  // What Binary::write logs, whether or not the build succeeds; the file is removed.
  std::string write_and_log() {
    // The test's name is part of the path, so tests running at the same time do not write to the
    // same file.
    const std::string path = testing::TempDir() + "edit_sections_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name();
    // The result of the write is dropped on purpose: the callers look at the log alone, and a
    // failed build may still have logged the line they search for.
    const std::string log = captured_info_log([&] { (void)binary().write(path); });
    std::remove(path.c_str());
    return log;
  }

  BinaryFactory f_{ElfClass::ELF64, false, FileType::DYN};
  Section* data_ = nullptr;
  Section* text_ = nullptr;
  Symbol* in_data_ = nullptr;
  Symbol* in_text_ = nullptr;
  Symbol* absolute_ = nullptr;
  Symbol* undefined_ = nullptr;
  Symbol* in_dynstr_ = nullptr;
  Symbol* in_shstrtab_ = nullptr;
  Relocation* relocation_ = nullptr;
};

// Checks the untouched layout, so that a violation reported by another test can be put down to its
// edit.
TEST_F(EditSections, FixtureKeepsTheInvariants) { EXPECT_ELF_INVARIANTS(binary()); }

TEST_F(EditSections, RemovingSectionFiveRenumbersLinksInfosAndSymbolIndexes) {
  // The lowest reserved index (SHN_LOPROC, MIPS's SHN_MIPS_ACOMMON) is no position either.
  Symbol& acommon = f_.add_symtab_symbol({.name = "acommon", .shndx = 0xff00});
  binary().remove_section(*data_, false);
  EXPECT_EQ(acommon.shndx(), 0xff00u);

  EXPECT_ELF_INVARIANTS(binary());
  ASSERT_EQ(binary().sections().size(), 9u);
  EXPECT_EQ(names(binary()), (std::vector<std::string>{"", ".dynsym", ".dynstr", ".exidx", ".rela.text", ".text",
                                                        ".symtab", ".strtab", ".shstrtab"}));
  EXPECT_EQ(binary().header().numberof_sections(), 9u);
  EXPECT_EQ(binary().header().section_name_table_idx(), 8u);
  // Links: below 5 stay, 5 becomes 0, behind 5 move down by one.
  EXPECT_EQ(section(1).link(), 2u);
  // .exidx was linked to .data itself, and with the target gone no index is right any more.
  EXPECT_EQ(section(3).link(), 0u);
  EXPECT_EQ(section(4).link(), 6u);
  EXPECT_EQ(section(6).link(), 7u);
  // Infos that name sections (relocation sections, SHF_INFO_LINK) follow; a symbol table's
  // info is a symbol count and stays.
  EXPECT_EQ(section(3).information(), 7u);
  EXPECT_EQ(section(4).information(), 5u);
  EXPECT_EQ(section(6).information(), 9u);
  EXPECT_EQ(section(1).information(), 1u);
  // Symbols: the removed section's index and pointer are cleared; reserved indexes stay.
  EXPECT_EQ(in_data_->shndx(), 0u);
  EXPECT_EQ(in_data_->section(), nullptr);
  // The index drops from 6 to 5 but the symbol still points at the same Section object; number and
  // pointer have to be kept in step.
  EXPECT_EQ(in_text_->shndx(), 5u);
  EXPECT_EQ(in_text_->section(), text_);
  EXPECT_EQ(absolute_->shndx(), SHN_ABS);
  EXPECT_EQ(undefined_->shndx(), 0u);
  EXPECT_EQ(in_dynstr_->shndx(), 2u);
  EXPECT_EQ(in_shstrtab_->shndx(), 8u);
  EXPECT_EQ(relocation_->section(), nullptr);
  EXPECT_EQ(relocation_->symbol_table(), binary().sections()[6].get());
}

TEST_F(EditSections, RemovingDropsTheNodeAndTheSegmentLinkAndClearsOnRequest) {
  Segment& load = *binary().segments()[0];
  ASSERT_EQ(load.sections().size(), 6u);
  // .data covers 0x290 up to but not including 0x2b0, where .text begins. Different fill bytes on
  // the two sides show whether clearing stops at the boundary: 0x2af is the last byte to be zeroed
  // and 0x2b0 must keep its 0xbb.
  f_.write_bytes(0x290, std::vector<uint8_t>(0x20, 0xaa));
  f_.write_bytes(0x2b0, std::vector<uint8_t>(0x40, 0xbb));

  binary().remove_section(*data_, true);

  EXPECT_ELF_INVARIANTS(binary());
  EXPECT_EQ(load.sections().size(), 5u);
  // Nodes are looked up by offset, size and kind. One left behind would still describe a section
  // that is no longer in the list.
  EXPECT_FALSE(binary().data_handler()->get_node(0x290, 0x20, DataNodeKind::NODE_SECTION));
  EXPECT_EQ(f_.bytes()[0x290], 0);
  EXPECT_EQ(f_.bytes()[0x2af], 0);
  EXPECT_EQ(f_.bytes()[0x2b0], 0xbb);
  // Without clear the bytes stay where they were.
  binary().remove_section(*text_, false);
  EXPECT_EQ(f_.bytes()[0x2b0], 0xbb);
  EXPECT_FALSE(binary().data_handler()->get_node(0x2b0, 0x40, DataNodeKind::NODE_SECTION));
}

// The name table may be replaced (the builder removes it and adds a new one), so only a write
// that finds none says so.
TEST_F(EditSections, RemovingTheSectionNameTableSetsShstrndxToZero) {
  // The removal itself has to log nothing; the message is expected from the write further down.
  EXPECT_EQ(captured_info_log([&] { binary().remove_section(section(9), false); }), "");
  EXPECT_EQ(binary().header().section_name_table_idx(), 0u);
  EXPECT_EQ(in_shstrtab_->shndx(), 0u);
  EXPECT_ELF_INVARIANTS(binary());
  const std::string log = write_and_log();
  EXPECT_NE(log.find("The section-name table was removed: e_shstrndx is set to 0"), std::string::npos) << log;
}

TEST_F(EditSections, ReplacedSectionNameTableIsNamedByTheHeader) {
  // The name is read while the table is still in the list. The new section must carry it to be
  // taken as the name table.
  const std::string name = binary().shstrtab_name();
  binary().remove_section(section(9), true);
  Section table(name, SectionType::STRTAB);
  table.set_content(std::vector<uint8_t>(0x50, 0));
  const Section* added = binary().add_section(table, false, SectionInsertPosition::POSITION_AFTER_CONTENT);
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(binary().sections().back().get(), added);
  // The removal leaves nine sections and set the header field to 0; the new table is the tenth, so
  // the field has to come back as 9.
  EXPECT_EQ(binary().header().section_name_table_idx(), binary().sections().size() - 1);
  EXPECT_ELF_INVARIANTS(binary());
  EXPECT_EQ(write_and_log().find("The section-name table was removed"), std::string::npos);
}

TEST_F(EditSections, RemoveFindsTheVerySectionBeforeAnEqualOne) {
  // Two empty sections alike in every field: removing the second must not take the first.
  const Section& first = f_.add_section({.name = ".note.twin", .type = SectionType::NOTE, .offset = 0x500});
  const Section& second = f_.add_section({.name = ".note.twin", .type = SectionType::NOTE, .offset = 0x500});
  // Without this equality the test would prove nothing: a search by equality stops at index 10,
  // and just the comparison of addresses leads to the twin at index 11.
  ASSERT_TRUE(first == second);

  binary().remove_section(second, false);

  ASSERT_EQ(binary().sections().size(), 11u);
  EXPECT_EQ(binary().sections()[10].get(), &first);
  EXPECT_ELF_INVARIANTS(binary());
}

TEST_F(EditSections, RemoveTakesAnEqualCopyForTheSectionItMatches) {
  Section copy(*data_);
  // The copy has an address of its own, so the search by identity fails and the match rests on
  // equality. The bytes are given to it here for that comparison.
  copy.set_content(std::vector<uint8_t>(data_->content().begin(), data_->content().end()));
  ASSERT_TRUE(copy == *data_);

  binary().remove_section(copy, false);

  EXPECT_EQ(binary().get_section(".data"), nullptr);
  EXPECT_EQ(binary().sections().size(), 9u);
  EXPECT_EQ(in_text_->shndx(), 5u);
}

TEST_F(EditSections, RemovingAnUnknownSectionWarnsAndChangesNothing) {
  const Section fresh(".fresh", SectionType::PROGBITS);
  const std::string log = captured_info_log([&] { binary().remove_section(fresh, false); });
  EXPECT_NE(log.find("Can't find the section '.fresh'. It can't be removed!"), std::string::npos) << log;
  EXPECT_EQ(binary().sections().size(), 10u);
  EXPECT_EQ(binary().header().section_name_table_idx(), 9u);

  // A name that matches nothing is passed over silently, unlike an unknown Section object, which
  // is reported.
  const std::string quiet = captured_info_log([&] { binary().remove_section_by_name(".nothing", false); });
  EXPECT_EQ(quiet, "");
  EXPECT_EQ(binary().sections().size(), 10u);
}

TEST_F(EditSections, RemoveByNameTakesTheFirstOfThatName) {
  binary().remove_section_by_name(".text", true);
  EXPECT_EQ(binary().get_section(".text"), nullptr);
  EXPECT_EQ(binary().sections().size(), 9u);
  EXPECT_EQ(in_text_->shndx(), 0u);
  // .symtab moved from index 7 to 6, and its link to .strtab went from 8 to 7.
  EXPECT_EQ(section(6).link(), 7u);
  EXPECT_ELF_INVARIANTS(binary());
}

TEST_F(EditSections, ContentDisabledSectionIsAppendedWithoutBytes) {
  Section disabled(".placeholder", SectionType::PROGBITS);
  disabled.set_offset(0x100);
  disabled.set_content_disabled(true);
  // The size is taken before the add, because a section without content must leave both the file
  // length and the place of the section-header table unchanged.
  const uint64_t size = f_.bytes().size();

  Section* added = binary().add_section(disabled, false, SectionInsertPosition::POSITION_AFTER_CONTENT);

  ASSERT_NE(added, nullptr);
  // The binary keeps an object of its own. Later changes have to go through the returned pointer,
  // not through the argument.
  EXPECT_NE(added, &disabled);
  EXPECT_EQ(binary().sections().back().get(), added);
  EXPECT_EQ(binary().header().numberof_sections(), 11u);
  EXPECT_EQ(binary().header().section_name_table_idx(), 9u);
  EXPECT_EQ(binary().header().section_headers_offset(), 0x500u);
  EXPECT_EQ(f_.bytes().size(), size);
  EXPECT_EQ(added->data_handler(), nullptr);
  EXPECT_ELF_INVARIANTS(binary());
}

TEST_F(EditSections, SectionBehindAllContentMovesOnlyTheSectionTable) {
  Section wanted(".gnu_debuglink", SectionType::PROGBITS);
  wanted.set_content(std::vector<uint8_t>(0x14, 0x3c));

  Section* added = binary().add_section(wanted, false, SectionInsertPosition::POSITION_AFTER_CONTENT);

  ASSERT_NE(added, nullptr);
  // The content ends at 0x500, so the 0x14 new bytes take the place of the section-header table,
  // which moves to 0x514.
  EXPECT_EQ(added->offset(), 0x500u);
  EXPECT_EQ(added->size(), 0x14u);
  EXPECT_EQ(added->content()[0x13], 0x3c);
  EXPECT_EQ(binary().sections().back().get(), added);
  EXPECT_EQ(binary().header().section_headers_offset(), 0x514u);
  EXPECT_EQ(binary().header().section_name_table_idx(), 9u);
  EXPECT_EQ(section(9).offset(), 0x4c0u);
  EXPECT_ELF_INVARIANTS(binary());
}

TEST_F(EditSections, SectionBehindTheSegmentsRenumbersWhatFollowsIt) {
  Section wanted(".note.extra", SectionType::NOTE);
  wanted.set_content(std::vector<uint8_t>(0x20, 0x6e));

  Section* added = binary().add_section(wanted, false, SectionInsertPosition::POSITION_DEFAULT);

  ASSERT_NE(added, nullptr);
  // The default position is the end of the segments, 0x400. What lay there moves back by the 0x20
  // new bytes: .symtab to 0x420, .shstrtab to 0x4e0 and the section-header table to 0x520.
  EXPECT_EQ(added->offset(), 0x400u);
  ASSERT_EQ(binary().sections()[7].get(), added);
  EXPECT_EQ(section(8).name(), ".symtab");
  EXPECT_EQ(section(8).offset(), 0x420u);
  EXPECT_EQ(section(10).offset(), 0x4e0u);
  EXPECT_EQ(binary().header().section_name_table_idx(), 10u);
  EXPECT_EQ(binary().header().section_headers_offset(), 0x520u);
  // Links and section infos at or behind index 7 grow by one; the symbol count does not.
  EXPECT_EQ(section(4).link(), 8u);
  EXPECT_EQ(section(8).link(), 9u);
  EXPECT_EQ(section(8).information(), 9u);
  EXPECT_EQ(section(3).information(), 9u);
  EXPECT_EQ(section(3).link(), 5u);
  EXPECT_EQ(in_shstrtab_->shndx(), 10u);
  EXPECT_EQ(in_text_->shndx(), 6u);
  EXPECT_EQ(absolute_->shndx(), SHN_ABS);
  EXPECT_EQ(section(8).content().size(), 0x90u);
  EXPECT_ELF_INVARIANTS(binary());
}

TEST_F(EditSections, SectionTableInFrontOfTheInsertionStays) {
  binary().header().set_section_headers_offset(0x2f0 + 0x10);
  // The load is cut back to the end of .text, 0x2b0 + 0x40, since at its old size of 0x400 it
  // would overlap the table now placed at 0x300.
  binary().segments()[0]->set_physical_size(0x2f0);
  binary().segments()[0]->set_virtual_size(0x2f0);
  // The section-header table goes in front of the tail sections, which move behind it.
  for (size_t i = 7; i < 10; ++i) {
    binary().sections()[i]->set_offset(binary().sections()[i]->offset() + 0x300);
  }
  f_.reserve(0x900);
  // The layout was changed by hand, so it is checked before the add as well. The table fills 0x300
  // to 0x580 and the tail sections now run from 0x700 to 0x800.
  EXPECT_ELF_INVARIANTS(binary());
  Section wanted(".late", SectionType::PROGBITS);
  wanted.set_content(std::vector<uint8_t>(0x8, 1));

  ASSERT_NE(binary().add_section(wanted, false, SectionInsertPosition::POSITION_AFTER_CONTENT), nullptr);

  EXPECT_EQ(binary().header().section_headers_offset(), 0x300u);
  EXPECT_ELF_INVARIANTS(binary());
}

}  // namespace
}  // namespace morv
