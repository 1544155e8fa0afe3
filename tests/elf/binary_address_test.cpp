// Address translation, section and segment lookups by address or offset, and reading and
// patching bytes by address, for both classes and both byte orders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using testing::ElementsAre;
using testing::HasSubstr;

// The test parameter: each TEST_P below runs once per combination of class and byte order.
struct Flavour {
  ElfClass elf_class;
  bool big_endian;
};

// GoogleTest accepts only letters, digits and underscores in these suffixes, hence names such as
// "Elf64Little".
std::string flavour_name(const testing::TestParamInfo<Flavour>& info) {
  return std::string(info.param.elf_class == ElfClass::ELF64 ? "Elf64" : "Elf32") +
         (info.param.big_endian ? "Big" : "Little");
}

// The image:
//   PT_PHDR  offset 0x40,   vaddr 0x10040, 0x100 bytes (before the first PT_LOAD in the list)
//   PT_LOAD  offset 0,      vaddr 0x10000, filesz 0x1000
//   PT_LOAD  offset 0x1000, vaddr 0x21000, filesz 0x800, memsz 0x2000 (zero-filled tail)
//   .text  0x100..0x200 at 0x10100;  .data 0x1000..0x1800 at 0x21000;  .bss NOBITS at 0x21800
//   .comment (not allocated) 0x1800..0x1810
class BinaryAddress : public testing::TestWithParam<Flavour> {
 protected:
  BinaryAddress() : factory_(GetParam().elf_class, GetParam().big_endian) {
    factory_.add_segment({.type = SegmentType::PHDR, .offset = 0x40, .file_size = 0x100, .address = 0x10040});
    // The references returned by the factory are kept as pointers so that lookups can be checked
    // for identity, not just for equal contents.
    load0_ = &factory_.add_segment({.offset = 0, .file_size = 0x1000, .address = 0x10000, .flags = 5});
    load1_ = &factory_.add_segment(
        {.offset = 0x1000, .file_size = 0x800, .address = 0x21000, .memory_size = 0x2000, .flags = 6});
    factory_.add_section({.name = "", .type = SectionType::SHT_NULL_});
    text_ = &factory_.add_section({.name = ".text", .offset = 0x100, .size = 0x100, .address = 0x10100});
    data_ = &factory_.add_section({.name = ".data", .offset = 0x1000, .size = 0x800, .address = 0x21000});
    // .bss and .comment deliberately share file offset 0x1800: one has no bytes in the file, the
    // other has no address, and the lookups have to tell them apart.
    bss_ = &factory_.add_section(
        {.name = ".bss", .type = SectionType::NOBITS, .offset = 0x1800, .size = 0x800, .address = 0x21800});
    comment_ = &factory_.add_section({.name = ".comment", .offset = 0x1800, .size = 0x10});
    for (uint64_t i = 0; i < factory_.bytes().size(); ++i) {
      // Every byte holds the low eight bits of its own file offset, so expected contents can be
      // worked out from the offset: 0x1000 holds 0x00 and 0x131 holds 0x31.
      factory_.bytes()[i] = static_cast<uint8_t>(i);
    }
  }

  Binary& binary() { return factory_.binary(); }
  // A copy of file bytes, taken from the factory's buffer. The range must lie inside that buffer,
  // since the iterators are not checked.
  std::vector<uint8_t> file(uint64_t offset, size_t size) {
    auto begin = factory_.bytes().begin() + static_cast<ptrdiff_t>(offset);
    return {begin, begin + static_cast<ptrdiff_t>(size)};
  }

  BinaryFactory factory_;
  Segment* load0_ = nullptr;
  Segment* load1_ = nullptr;
  Section* text_ = nullptr;
  Section* data_ = nullptr;
  Section* bss_ = nullptr;
  Section* comment_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Flavours, BinaryAddress,
                         testing::Values(Flavour{ElfClass::ELF32, false}, Flavour{ElfClass::ELF32, true},
                                         Flavour{ElfClass::ELF64, false}, Flavour{ElfClass::ELF64, true}),
                         flavour_name);

TEST_P(BinaryAddress, VirtualAddressToOffsetAtTheBoundaries) {
  EXPECT_EQ(*binary().virtual_address_to_offset(0x10000), 0u);
  EXPECT_EQ(*binary().virtual_address_to_offset(0x10fff), 0xfffu);
  // 0x10fff is the last byte of the first load; one further is in the gap before 0x21000.
  EXPECT_EQ(binary().virtual_address_to_offset(0x11000).error(), ErrorCode::CONVERSION_FAILED);
  EXPECT_EQ(*binary().virtual_address_to_offset(0x21000), 0x1000u);
  // The zero-filled tail converts to an offset beyond the segment's file content.
  EXPECT_EQ(*binary().virtual_address_to_offset(0x22fff), 0x2fffu);
  EXPECT_FALSE(binary().virtual_address_to_offset(0x23000));
  EXPECT_FALSE(binary().virtual_address_to_offset(0xffff));
}

TEST_P(BinaryAddress, OffsetToVirtualAddress) {
  EXPECT_EQ(*binary().offset_to_virtual_address(0x100), 0x10100u);
  // The last file byte of the second load: 0x17ff - 0x1000 + 0x21000.
  EXPECT_EQ(*binary().offset_to_virtual_address(0x17ff), 0x217ffu);
  // Rebased from the image base 0x10000 to the slide.
  EXPECT_EQ(*binary().offset_to_virtual_address(0x100, 0x400000), 0x400100u);
  // The distance between segments survives the move: 0x21000 - 0x10000 + 0x400000 = 0x411000, not
  // 0x401000.
  EXPECT_EQ(*binary().offset_to_virtual_address(0x1000, 0x400000), 0x411000u);
  // Outside every PT_LOAD: the image base, or the slide, is added.
  EXPECT_EQ(*binary().offset_to_virtual_address(0x1800), 0x11800u);
  // A slide equal to the image base changes nothing.
  EXPECT_EQ(*binary().offset_to_virtual_address(0x1800, 0x10000), 0x11800u);
}

TEST_P(BinaryAddress, OverlappingLoadsTheEarlierDecides) {
  // The new segment overlaps the first load in addresses and the second in file offsets. If it
  // were chosen, the results would be 0x1010 and 0x10010.
  factory_.add_segment({.offset = 0x1000, .file_size = 0x1000, .address = 0x10000});
  EXPECT_EQ(*binary().virtual_address_to_offset(0x10010), 0x10u);
  EXPECT_EQ(*binary().offset_to_virtual_address(0x1010), 0x21010u);
}

TEST_P(BinaryAddress, SegmentAndSectionLookups) {
  // Any segment type counts, first in list order.
  EXPECT_EQ(binary().segment_from_virtual_address(0x10040)->type(), SegmentType::PHDR);
  EXPECT_EQ(binary().segment_from_virtual_address(0x10000), load0_);
  EXPECT_EQ(binary().segment_from_virtual_address(0x22fff), load1_);
  EXPECT_EQ(binary().segment_from_virtual_address(0x23000), nullptr);

  EXPECT_EQ(binary().section_from_offset(0x100), text_);
  EXPECT_EQ(binary().section_from_offset(0x1ff), text_);
  // The end of a section is exclusive: .text covers 0x100 up to and including 0x1ff.
  EXPECT_EQ(binary().section_from_offset(0x200), nullptr);
  EXPECT_EQ(binary().section_from_offset(0x1800), comment_);
  // By default NOBITS sections are skipped, which leaves .comment. With false they take part, and
  // .bss wins because it comes earlier in the list.
  EXPECT_EQ(binary().section_from_offset(0x1800, false), bss_);

  EXPECT_EQ(binary().section_from_virtual_address(0x21000), data_);
  // The same default applies to addresses: just .bss covers 0x21800, so the plain lookup finds
  // nothing.
  EXPECT_EQ(binary().section_from_virtual_address(0x21800), nullptr);
  EXPECT_EQ(binary().section_from_virtual_address(0x21800, false), bss_);
  // A section at address 0 is never found by address.
  EXPECT_EQ(binary().section_from_virtual_address(0x5), nullptr);
}

TEST_P(BinaryAddress, ContentFromVirtualAddress) {
  std::span<const uint8_t> view = binary().get_content_from_virtual_address(0x21000, 4);
  // Address 0x21000 is file offset 0x1000, whose fill pattern starts again at 0x00.
  EXPECT_THAT(std::vector<uint8_t>(view.begin(), view.end()), ElementsAre(0x00, 0x01, 0x02, 0x03));
  // Asked for more than the segment holds: the shorter view.
  EXPECT_EQ(binary().get_content_from_virtual_address(0x217fe, 100).size(), 2u);
  // At the end of the file content (inside memsz) and outside every segment: empty.
  EXPECT_TRUE(binary().get_content_from_virtual_address(0x21800, 4).empty());
  EXPECT_TRUE(binary().get_content_from_virtual_address(0x30000, 4).empty());
}

TEST_P(BinaryAddress, PatchBytesUpToTheEndOfTheSegment) {
  // The last two bytes of the segment's file content, so a patch may end exactly at the limit.
  binary().patch_address(0x217fe, {0xaa, 0xbb});
  EXPECT_THAT(file(0x17fe, 2), ElementsAre(0xaa, 0xbb));
  // Sections over the same file bytes see the patch.
  EXPECT_EQ(data_->content()[0x7fe], 0xaa);

  // A refused patch is visible through the log on stderr, which is captured here. Three bytes at
  // 0x7fe would end at 0x801, one past the limit of 0x800.
  testing::internal::CaptureStderr();
  binary().patch_address(0x217fe, {1, 2, 3});
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("The patch value (3 bytes @0x7fe) is out of bounds of the segment (limit: 0x800)"));
  // The refusal covers the whole patch: the two bytes that would have fitted keep their earlier
  // values.
  EXPECT_THAT(file(0x17fe, 2), ElementsAre(0xaa, 0xbb));

  testing::internal::CaptureStderr();
  binary().patch_address(0x50000, {1});
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Can't find a segment associated with the virtual address 0x50000"));

  const std::vector<uint8_t> before = factory_.bytes();
  // An empty patch at a valid address leaves the file as it was.
  binary().patch_address(0x10000, {});
  EXPECT_EQ(factory_.bytes(), before);
}

TEST_P(BinaryAddress, PatchIntegerInTheFilesByteOrder) {
  binary().patch_address_integer(0x10100, 0x1122334455667788, 8);
  binary().patch_address_integer(0x10110, 0xa1b2c3d4, 4);
  binary().patch_address_integer(0x10120, 0xbeef, 2);
  // The value is wider than the size, so just its low byte 0xff is written.
  binary().patch_address_integer(0x10130, 0x1ff, 1);
  if (GetParam().big_endian) {
    EXPECT_THAT(file(0x100, 8), ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88));
    EXPECT_THAT(file(0x110, 4), ElementsAre(0xa1, 0xb2, 0xc3, 0xd4));
    EXPECT_THAT(file(0x120, 2), ElementsAre(0xbe, 0xef));
  } else {
    EXPECT_THAT(file(0x100, 8), ElementsAre(0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11));
    EXPECT_THAT(file(0x110, 4), ElementsAre(0xd4, 0xc3, 0xb2, 0xa1));
    EXPECT_THAT(file(0x120, 2), ElementsAre(0xef, 0xbe));
  }
  // The second byte still has its fill value 0x31, which shows that a one-byte patch does not
  // spill over. One byte has no order, so the expectation is the same for both flavours.
  EXPECT_THAT(file(0x130, 2), ElementsAre(0xff, 0x31));
}

// Each refusal must log its reason and leave the file untouched. The byte comparison comes once,
// after the last case, and so covers them together.
TEST_P(BinaryAddress, PatchIntegerRefusals) {
  const std::vector<uint8_t> before = factory_.bytes();
  struct Case {
    uint64_t address;
    size_t size;
    const char* message;
  };
  // In the last case the size is valid but the position is not: 0x7fc + 8 = 0x804 lies beyond the
  // 0x800 bytes of the segment.
  const Case cases[] = {
      {0x10100, 3, "The provided size (3) does not match the size of an integer"},
      {0x10100, 0, "The provided size (0) does not match the size of an integer"},
      {0x10100, 9, "The size of the patch value (0x9) is larger that sizeof(uint64_t) which is not supported"},
      // The size test comes before the lookup.
      {0x50000, 9, "The size of the patch value (0x9)"},
      {0x50000, 4, "Can't find a segment associated with the virtual address 0x50000"},
      {0x217fc, 8, "The patch value (8 bytes @0x7fc) is out of bounds of the segment (limit: 0x800)"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    binary().patch_address_integer(c.address, 0xffffffffffffffff, c.size);
    // The size is appended to a failure message to show which case it was.
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message)) << c.size;
  }
  EXPECT_EQ(factory_.bytes(), before);
}

TEST(BinaryAddressNoLoad, TranslationWithoutAnyLoadSegmentFails) {
  BinaryFactory factory(ElfClass::ELF64, false);
  // The note segment does cover address and offset 0x100, but segments that are not PT_LOAD do not
  // count for translation.
  factory.add_segment({.type = SegmentType::NOTE, .offset = 0x100, .file_size = 0x20, .address = 0x100});
  Binary& binary = factory.binary();
  EXPECT_EQ(binary.virtual_address_to_offset(0x100).error(), ErrorCode::CONVERSION_FAILED);
  // No image base exists to add; "offset - 1" from an all-ones base is no address.
  EXPECT_EQ(binary.offset_to_virtual_address(0x100).error(), ErrorCode::CONVERSION_FAILED);
  // An explicit base needs no PT_LOAD: 0x100 + 0x10000.
  EXPECT_EQ(*binary.offset_to_virtual_address(0x100, 0x10000), 0x10100u);
}

TEST(BinaryAddressHighBase, Elf32ImageAboveTwoGigabytes) {
  BinaryFactory factory(ElfClass::ELF32, false, FileType::EXEC, MachineType::I386);
  // The base has bit 31 set. If it were sign-extended on the way to 64 bits, it would become
  // 0xffffffffc0000000 and the comparisons below would fail.
  factory.add_segment({.offset = 0, .file_size = 0x2000, .address = 0xc0000000});
  factory.add_segment({.offset = 0x2000, .file_size = 0x1000, .address = 0xc0003000});
  Binary& binary = factory.binary();
  EXPECT_EQ(binary.imagebase(), 0xc0000000u);
  EXPECT_EQ(*binary.offset_to_virtual_address(0x2010), 0xc0003010u);
  // Offset 0x5000 lies behind both segments, which end at 0x3000 in the file, so it is simply
  // added to the image base.
  EXPECT_EQ(*binary.offset_to_virtual_address(0x5000), 0xc0005000u);
  // 0x2010 maps to 0xc0003010; minus the image base 0xc0000000 and plus the new base 0x1000000
  // that is 0x1003010.
  EXPECT_EQ(*binary.offset_to_virtual_address(0x2010, 0x1000000), 0x1003010u);
  EXPECT_EQ(*binary.virtual_address_to_offset(0xc0003fff), 0x2fffu);
}

TEST(BinaryAddressObject, PatchesInAnObjectFileGoByFileOffset) {
  for (bool big_endian : {false, true}) {
    // This object has sections but no segments, so the "address" given to the patch functions is
    // matched against the sections' file offsets.
    BinaryFactory factory(ElfClass::ELF64, big_endian, FileType::REL, MachineType::AARCH64);
    factory.add_section({.name = "", .type = SectionType::SHT_NULL_});
    Section& text = factory.add_section({.name = ".text", .offset = 0x40, .size = 0x10});
    factory.add_section({.name = ".bss", .type = SectionType::NOBITS, .offset = 0x50, .size = 0x10});
    Binary& binary = factory.binary();

    binary.patch_address(0x44, {0xde, 0xad});
    // 0x44 is four bytes into .text, which starts at 0x40.
    EXPECT_EQ(text.content()[4], 0xde);
    binary.patch_address_integer(0x48, 0x01020304, 4);
    EXPECT_EQ(text.content()[8], big_endian ? 0x01 : 0x04);

    testing::internal::CaptureStderr();
    // Offset 0x50 is one past .text and belongs to .bss alone, which has no file bytes, so no
    // section is found. The two patch functions word this message differently, hence two
    // expectations below.
    binary.patch_address(0x50, {1});
    binary.patch_address_integer(0x50, 1, 1);
    // 0x4f is the last byte of .text; two bytes from 0xf would end at 0x11, beyond its 0x10.
    binary.patch_address(0x4f, {1, 2});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("Can't find a section associated with the virtual address 0x50"));
    EXPECT_THAT(log, HasSubstr("Can't find a section associated with the address 0x50"));
    EXPECT_THAT(log, HasSubstr("The patch value (2 bytes @0xf) is out of bounds of the segment (limit: 0x10)"));

    // A section whose content is disabled has no bytes to patch.
    text.set_content_disabled(true);
    testing::internal::CaptureStderr();
    binary.patch_address(0x40, {1});
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("(limit: 0x0)"));
  }
}

}  // namespace
}  // namespace morv
