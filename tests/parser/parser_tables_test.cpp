// The header, section-table and program-header phases over hand-made images of both classes and
// byte orders.
#include <gtest/gtest.h>

#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "parser/elf_image.hpp"
#include "parser/log_capture.hpp"
#include "support/layouts.hpp"

namespace morv::test {
namespace {

// Runs each TEST_P once for every layout. The suffix, such as "64le" or "32be", goes into the
// temporary file names so that the layouts do not write over each other's images.
class ParserTables : public testing::TestWithParam<Layout> {
 protected:
  ElfImage image() const { return ElfImage(GetParam().is64(), GetParam().big_endian); }
  std::string suffix() const {
    return std::string(GetParam().is64() ? "64" : "32") + (GetParam().big_endian ? "be" : "le");
  }
};

// Looks a node up by offset, size and kind together, so a test about clipping has to pass the
// clipped size and not the one in the header.
bool has_node(const Binary& binary, uint64_t offset, uint64_t size, DataNodeKind kind) {
  return static_cast<bool>(binary.data_handler()->get_node(offset, size, kind));
}

TEST_P(ParserTables, HeaderCutInsideEflagsKeepsTheFieldsBefore) {
  ElfImage img = image();
  img.e_entry = 0x1234;
  img.e_phoff = 0x40;
  img.e_shoff = 0x80;
  std::vector<uint8_t> bytes = img.bytes();
  // The fields before e_flags take 24 bytes plus three addresses or offsets: 24 + 3 * 8 = 48 in
  // the 64-bit class, 24 + 3 * 4 = 36 in the 32-bit one. Two of the four flag bytes remain, and a
  // field cut like this must read as 0, as must those behind it.
  const size_t flags_at = img.is64() ? 48 : 36;
  bytes.resize(flags_at + 2);
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(write_temp_file("eflags" + suffix(), bytes));
  ASSERT_NE(binary, nullptr);
  const Header& h = binary->header();
  EXPECT_EQ(h.entrypoint(), 0x1234u);
  EXPECT_EQ(h.program_headers_offset(), 0x40u);
  EXPECT_EQ(h.section_headers_offset(), 0x80u);
  EXPECT_EQ(h.processor_flags(), 0u);
  EXPECT_EQ(h.header_size(), 0u);
  EXPECT_TRUE(log.contains("Can't parse Elf_Ehdr.e_flags"));
  EXPECT_TRUE(log.contains("ELF Header parsed with errors"));
}

TEST_P(ParserTables, HeaderCutOneByteIntoPhnumTakesThatByte) {
  ElfImage img = image();
  // Both bytes are equal, so the one that survives is 5 in either byte order. The count must then
  // be 5, and not 0x500 for a big-endian file.
  img.e_phnum = 0x0505;
  std::vector<uint8_t> bytes = img.bytes();
  // e_phnum starts at 56 or 44, so exactly one of its two bytes is left. The error is expected at
  // the next field, e_shentsize.
  bytes.resize(img.is64() ? 57 : 45);
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(write_temp_file("phnum" + suffix(), bytes));
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->header().numberof_segments(), 5u);
  EXPECT_TRUE(log.contains("Can't parse Elf_Ehdr.e_shentsize"));
  EXPECT_FALSE(log.contains("Can't parse Elf_Ehdr.e_phnum"));
}

// A small image: ".shstrtab" names, a PROGBITS section and the section table behind them.
ElfImage named_sections(ElfImage img) {
  // Name indexes count from 0x100: 0 is the empty name, 1 is .text (6 bytes with its NUL) and 7 is
  // .shstrtab (10 bytes with its NUL). The table is therefore 7 + 10 = 0x11 bytes long, the size
  // given in section 2.
  img.put_text(0x100, "");
  img.put_text(0x101, ".text");
  img.put_text(0x107, ".shstrtab");
  img.put(0x120, std::vector<uint8_t>(0x20, 0xcc));
  img.e_shoff = 0x200;
  img.sections.resize(3);
  // The address is the offset plus 0x1000. The segment tests rely on this, and on .shstrtab having
  // address 0, to tell matching by address from matching by offset.
  img.sections[1] = {1, 1, 6, 0x1120, 0x120, 0x20};
  img.sections[2] = {7, 3, 0, 0, 0x100, 0x11};
  img.e_shstrndx = 2;
  return img;
}

TEST_P(ParserTables, SectionsAreReadNamedAndTiedToTheirBytes) {
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(named_sections(image()).write("named" + suffix()));
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(binary->sections().size(), 3u);
  const Section& text = *binary->sections()[1];
  EXPECT_EQ(binary->sections()[0]->name(), "");
  EXPECT_EQ(text.name(), ".text");
  EXPECT_EQ(binary->sections()[2]->name(), ".shstrtab");
  EXPECT_EQ(text.virtual_address(), 0x1120u);
  EXPECT_EQ(text.flags(), 6u);
  ASSERT_EQ(text.content().size(), 0x20u);
  EXPECT_EQ(text.content()[0], 0xcc);
  EXPECT_FALSE(has_node(*binary, 0, 0, DataNodeKind::NODE_SECTION));  // section 0 gets no node
  // Unrelated log lines are allowed; only one that mentions a section fails the test.
  EXPECT_TRUE(log.lines().empty() || !log.contains("section"));
}

TEST_P(ParserTables, ACutSectionTableKeepsAndNamesTheSectionsBefore) {
  ElfImage img = named_sections(image());
  std::vector<uint8_t> bytes = img.bytes();
  // Leaves two whole headers and 3 bytes of the third. The third describes .shstrtab, so the name
  // table is lost with it and .text stays without a name.
  bytes.resize(0x200 + 2 * img.shdr_size() + 3);
  img.e_shstrndx = 1;  // a name table that is read: .text's bytes
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(write_temp_file("cut" + suffix(), bytes));
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->sections().size(), 2u);
  EXPECT_TRUE(log.contains("  Can't parse section #02"));
  // e_shstrndx 2 is now out of range.
  EXPECT_TRUE(log.contains("The .shstr index is out of range of the section table"));
  EXPECT_EQ(binary->sections()[1]->name(), "");
}

// A NOBITS section past the end is passed over silently, since it has no bytes in the file, while
// a PROGBITS one is reported. Neither gets a node.
TEST_P(ParserTables, SectionsOutsideTheFile) {
  ElfImage img = named_sections(image());
  img.sections.push_back({0, 8, 3, 0x2000, 0x180, 0x100000});           // NOBITS past the end
  img.sections.push_back({1, 1, 0, 0, 0x100000, 0x10});                 // PROGBITS past the end
  img.sections.push_back({0, 1, 0, 0, ~uint64_t{0} - 8, 0x20});         // wrapping end
  img.sections.push_back({0, 8, 3, 0x3000, 0x120, 0x10});               // NOBITS inside
  if (!img.is64()) {
    // The 32-bit counterpart of the wrapping offset: 0xfffffff8 + 0x20 wraps to 0x18 in 32-bit
    // arithmetic.
    img.sections[5].offset = 0xfffffff8;
  }
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(img.write("outside" + suffix()));
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(binary->sections().size(), 7u);
  EXPECT_FALSE(log.contains("Can't access the content of section #3"));
  EXPECT_TRUE(log.contains("Can't access the content of section #4"));
  EXPECT_TRUE(log.contains("Can't access the content of section #5"));
  EXPECT_FALSE(has_node(*binary, 0x180, 0x100000, DataNodeKind::NODE_SECTION));
  EXPECT_FALSE(has_node(*binary, 0x100000, 0x10, DataNodeKind::NODE_SECTION));
  // .text starts at the same offset but is 0x20 bytes long, so size 0x10 can only match the NOBITS
  // section.
  EXPECT_TRUE(has_node(*binary, 0x120, 0x10, DataNodeKind::NODE_SECTION));
  EXPECT_EQ(binary->sections()[4]->name(), ".text");  // still named
}

TEST_P(ParserTables, NameIndexOutOfItsTableGivesAnEmptyName) {
  ElfImage img = named_sections(image());
  img.sections[1].name = 0x11;  // just past the name table's 0x11 bytes
  // Readable text right behind the table, at 0x100 + 0x11: a lookup that ignored the table's size
  // would return "beyond" instead of an empty name.
  img.put_text(0x111, "beyond");
  std::unique_ptr<Binary> binary = Parser::parse(img.write("index" + suffix()));
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->sections()[1]->name(), "");
}

TEST_P(ParserTables, SegmentsNodesInterpreterAndMembership) {
  ElfImage img = named_sections(image());
  img.put_text(0x140, "/lib/ld-test.so.1");  // 17 characters and the NUL
  // The three section headers end at 0x2c0 at most, so the two tables do not overlap.
  img.e_phoff = 0x300;
  img.segments.push_back({3, 4, 0x140, 0x1140, 0x1140, 18, 18, 1});           // PT_INTERP
  img.segments.push_back({1, 5, 0, 0x1000, 0x1000, 0x160, 0x160, 0x1000});    // holds .text by address
  img.segments.push_back({1, 6, 0x160, 0x2160, 0x2160, 0, 0x10, 0x1000});     // p_filesz 0
  img.segments.push_back({4, 4, 0x100, 0, 0, 0x11, 0x11, 4});                 // holds .shstrtab by offset
  img.segments.push_back({1, 4, 0x120, 0x1120, 0x1120, 0x1f, 0x1f, 1});       // one byte short of .text
  std::unique_ptr<Binary> binary = Parser::parse(img.write("segments" + suffix()));
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(binary->segments().size(), 5u);
  EXPECT_EQ(binary->interpreter(), "/lib/ld-test.so.1");
  // The recorded size is p_filesz with the NUL, one more than the 17 characters of the name.
  EXPECT_EQ(binary->parsed_sizes().interpreter_size, 18u);
  const Section* text = binary->sections()[1].get();
  const Section* names = binary->sections()[2].get();
  // .text by its address, .shstrtab (no address) by its offset.
  const auto& load = *binary->segments()[1];
  ASSERT_EQ(load.sections().size(), 2u);
  EXPECT_EQ(load.sections()[0], text);
  EXPECT_EQ(load.sections()[1], names);
  ASSERT_EQ(text->segments().size(), 1u);
  EXPECT_EQ(text->segments()[0], &load);
  // Segments 1 and 3 both cover offsets 0x100 to 0x111.
  EXPECT_EQ(names->segments().size(), 2u);
  EXPECT_TRUE(has_node(*binary, 0x160, 0, DataNodeKind::NODE_SEGMENT));
  EXPECT_EQ(binary->segments()[2]->node_size(), 0u);
  ASSERT_EQ(binary->segments()[3]->sections().size(), 1u);
  EXPECT_EQ(binary->segments()[3]->sections()[0], names);
  // The segment ends at 0x1120 + 0x1f = 0x113f and .text at 0x1140; a section must fit whole to
  // belong.
  EXPECT_TRUE(binary->segments()[4]->sections().empty());
  EXPECT_EQ(load.content().size(), 0x160u);
}

TEST_P(ParserTables, InterpreterWithoutNulLosesItsLastCharacter) {
  ElfImage img = image();
  img.put(0x100, {'/', 'l', 'd', '.', 's', 'o'});
  // This byte lies just behind the segment. It would show up in the name if the reader searched on
  // for a NUL instead of stopping after p_filesz bytes. The last of the six bytes is dropped as if
  // it were the NUL, which leaves "/ld.s".
  img.put(0x106, {'x'});
  img.e_phoff = img.header_size();
  img.segments.push_back({3, 4, 0x100, 0x100, 0x100, 6, 6, 1});
  std::unique_ptr<Binary> binary = Parser::parse(img.write("nonul" + suffix()));
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->interpreter(), "/ld.s");
  EXPECT_EQ(binary->parsed_sizes().interpreter_size, 6u);
}

TEST_P(ParserTables, SegmentLargerThanTheFileIsClippedToIt) {
  ElfImage img = image();
  img.e_phoff = img.header_size();
  img.segments.push_back({3, 4, 52, 0, 0, 200, 200, 1});
  // Gives 64 + 56 + 16 = 136 bytes or 52 + 32 + 16 = 100, both below the 200 the segment claims.
  const uint64_t file_size = img.header_size() + img.phdr_size() + 16;
  std::vector<uint8_t> bytes = img.bytes();
  bytes.resize(file_size);
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(write_temp_file("big" + suffix(), bytes));
  ASSERT_NE(binary, nullptr);
  EXPECT_TRUE(log.contains("Segment #0 has a physical size larger than the current stream size (200 > " +
                           std::to_string(file_size) + "). The content will be truncated with the stream size."));
  ASSERT_EQ(binary->segments().size(), 1u);
  // The size is clipped to that of the whole file, not to what is left behind offset 52. The
  // header's own value stays 200, and only the node size changes.
  EXPECT_TRUE(has_node(*binary, 52, file_size, DataNodeKind::NODE_SEGMENT));
  EXPECT_EQ(binary->segments()[0]->physical_size(), 200u);
  EXPECT_EQ(binary->segments()[0]->node_size(), file_size);
  // 52 + the clipped size passes the end: no interpreter is read.
  EXPECT_EQ(binary->interpreter(), "");
  EXPECT_EQ(binary->parsed_sizes().interpreter_size, 0u);
}

TEST_P(ParserTables, ProgramHeadersCappedAtTenThousand) {
  ElfImage img = image();
  img.e_phoff = img.header_size();
  img.segments.assign(12000, ImageSegment{6, 4, 0, 0, 0, 0, 0, 8});
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(img.write("many" + suffix()));
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->segments().size(), 10000u);
  // The cap is silent. Leaving out the first letter matches both "Segment" and "segment".
  EXPECT_FALSE(log.contains("egment"));
}

TEST_P(ParserTables, ACutProgramHeaderTableKeepsTheSegmentsBefore) {
  ElfImage img = image();
  img.e_phoff = img.header_size();
  img.segments.assign(3, ImageSegment{6, 4, 0, 0, 0, 0, 0, 8});
  std::vector<uint8_t> bytes = img.bytes();
  // Two whole headers and 5 bytes of the third remain, so the error names index 2.
  bytes.resize(img.header_size() + 2 * img.phdr_size() + 5);
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(write_temp_file("cutph" + suffix(), bytes));
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->segments().size(), 2u);
  // The text follows the logged message letter for letter, so the two have to change together.
  EXPECT_TRUE(log.contains("Can't parse segement #2"));
}

// googletest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, ParserTables,
                         testing::ValuesIn(ALL_LAYOUTS),
                         [](const auto& info) { return layout_name(info.param); });

// The section claims 2.25 GB in a file of a few hundred bytes. Its header value must be kept as it
// stands, and the section behind it must still be read.
TEST(ParserSections, HugeSectionNodeIsCapped) {
  ElfImage img(true, false);
  img.e_shoff = 0x100;
  img.sections.resize(2);
  img.sections[1] = {0, 8, 3, 0x1000, 0x80, 0x90000000};  // NOBITS: inside only if it fits
  img.sections.push_back({0, 1, 0, 0, 0x80, 0x10});
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(img.write("huge"));
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->sections().size(), 3u);
  EXPECT_EQ(binary->sections()[1]->size(), 0x90000000u);
  EXPECT_FALSE(log.contains("bytes large"));  // outside the file: no node, no warning
}

}  // namespace
}  // namespace morv::test
