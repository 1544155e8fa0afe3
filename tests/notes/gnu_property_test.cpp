// The GNU property list: record alignment per machine, the kinds each machine decodes, their
// flag tables and texts, and where a list ends; every case in both byte orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "elf/notes/note_gnu_property_type0.hpp"
#include "notes/description_bytes.hpp"
#include "support/captured_log.hpp"

namespace morv::test {
namespace {

// Builds property descriptions byte by byte, decodes them with NoteGnuPropertyType0 and compares
// the results, mainly as printed text. PropertyList writes the records, padded to an alignment the
// test chooses, and texts() turns a description into one string per decoded property. The
// builder's alignment and byte order have to agree with the machine and the flag given to the
// note, except where a test mismatches them to see how the list ends. Malformed input is appended
// through raw(), and some checks go past the text with dynamic_cast to the property classes.
constexpr uint32_t EM_386 = 3;
constexpr uint32_t EM_IAMCU = 6;
constexpr uint32_t EM_ARM = 40;
constexpr uint32_t EM_X86_64 = 62;
constexpr uint32_t EM_AARCH64 = 183;

// Records with their data padded to `align`, in one byte order.
class PropertyList {
 public:
  PropertyList(bool big, size_t align) : desc_(big), align_(align), big_(big) {}
  // A record with one 32-bit value as its data: 8 header bytes and 4 data bytes, so 12 bytes at
  // alignment 4 and 16 at alignment 8.
  PropertyList& u32(uint32_t type, uint32_t value) { return record(type, DescriptionBytes(big()).u32(value)); }
  PropertyList& record(uint32_t type, const DescriptionBytes& data) {
    // The size field holds the data length without the padding, since the reader works out the
    // padding from the machine.
    desc_.u32(type).u32(static_cast<uint32_t>(data.size()));
    for (uint8_t b : data.bytes()) {
      desc_.u8(b);
    }
    // Pads the total length, which is also the record boundary because the records before it were
    // padded the same way.
    desc_.align(align_);
    return *this;
  }
  // Gives write access, so tests can append headers and stray words that record() would not write;
  // nothing pads them.
  DescriptionBytes& raw() { return desc_; }
  bool big() const { return big_; }

 private:
  DescriptionBytes desc_;
  size_t align_;
  bool big_;
};

std::vector<std::string> texts(uint32_t e_machine, const std::vector<uint8_t>& bytes, bool big) {
  // The class is fixed at 2 even for 32-bit machines, so the expected texts depend on the machine
  // alone.
  const NoteGnuPropertyType0 note(e_machine, 2, "GNU", 5, bytes, ".note.gnu.property", big);
  std::vector<std::string> out;
  for (const auto& property : note.properties()) {
    std::ostringstream os;
    os << *property;
    out.push_back(os.str());
  }
  return out;
}

using Texts = std::vector<std::string>;

TEST(GnuProperty, RecordsAlignToEightOnlyOnSixtyFourBitMachines) {
  for (bool big : {false, true}) {
    PropertyList eight(big, 8);
    eight.u32(0xc0000002, 3).u32(0xc0010002, 1);
    ASSERT_EQ(eight.raw().size(), 32u);  // the second record starts at 16
    const Texts both{"x86/x86-64 features: [(NONE, IBT), (NONE, SHSTK)]", "x86/x86-64 ISA: [(USED, BASELINE)]"};
    EXPECT_EQ(texts(EM_X86_64, eight.raw().bytes(), big), both);
    // Read with 4-byte alignment, the padding word at 12 is taken for the next header.
    EXPECT_EQ(texts(EM_386, eight.raw().bytes(), big), Texts{both[0]});

    PropertyList four(big, 4);
    four.u32(0xc0000002, 3).u32(0xc0010002, 1);
    EXPECT_EQ(texts(EM_386, four.raw().bytes(), big), both);
    EXPECT_EQ(texts(EM_IAMCU, four.raw().bytes(), big), both);
    // The class does not matter, the machine does: AArch64 aligns to 8 in ELF32 too.
    PropertyList arm(big, 8);
    // At alignment 4 the padding word at 12 would be read as a header again, and one property
    // would come out instead of two.
    arm.u32(0xc0000000, 1).u32(0xc0000000, 2);
    const NoteGnuPropertyType0 ilp32(EM_AARCH64, 1, "GNU", 5, arm.raw().bytes(), "", big);
    EXPECT_EQ(ilp32.properties().size(), 2u);
  }
}

TEST(GnuProperty, DecodesEveryX86MaskByItsTable) {
  struct Case {
    uint32_t type;
    uint32_t mask;
    std::string text;
  };
  // Each set bit, from the lowest up, prints one name from the table chosen by the type, next to a
  // flag that the type also fixes. 0x880 has bits 7 and 11 set and gives XSAVE and MASK, while
  // 0x1001 ends in UNKNOWN because bit 12 has no name. The same name can sit on different bits:
  // SSE is bit 3 for 0xc0000001 and bit 1 for 0xc0008000.
  const Case cases[] = {
      {0xc0000002, 0xf, "x86/x86-64 features: [(NONE, IBT), (NONE, SHSTK), (NONE, LAM_U48), (NONE, LAM_U57)]"},
      {0xc0000002, 0x10, "x86/x86-64 features: [(NONE, UNKNOWN)]"},
      {0xc0010001, 0x1001, "x86/x86-64 features: [(USED, X86), (USED, UNKNOWN)]"},
      {0xc0008001, 0x880, "x86/x86-64 features: [(NEEDED, XSAVE), (NEEDED, MASK)]"},
      {0xc0010002, 0xa, "x86/x86-64 ISA: [(USED, V2), (USED, V4)]"},
      {0xc0008002, 0x1, "x86/x86-64 ISA: [(NEEDED, BASELINE)]"},
      {0xc0000000, 0x20001, "x86/x86-64 ISA: [(USED, I486), (USED, AVX512BW)]"},
      {0xc0000001, 0x108, "x86/x86-64 ISA: [(NEEDED, SSE), (NEEDED, SSE4_2)]"},
      {0xc0010000, 0x1000201, "x86/x86-64 ISA: [(USED, CMOV), (USED, FMA), (USED, AVX512_BF16)]"},
      {0xc0008000, 0x80000002, "x86/x86-64 ISA: [(NEEDED, SSE), (NEEDED, UNKNOWN)]"},
      {0xc0010002, 0, "x86/x86-64 ISA: []"},
      {0xc0000003, 1, "GENERIC"},  // a processor type without a decoder
      {0xc0000000, 3, "x86/x86-64 ISA: [(USED, I486), (USED, I586)]"},
  };
  for (bool big : {false, true}) {
    for (const Case& c : cases) {
      for (uint32_t machine : {EM_386, EM_X86_64}) {
        PropertyList list(big, machine == EM_X86_64 ? 8 : 4);
        list.u32(c.type, c.mask);
        EXPECT_EQ(texts(machine, list.raw().bytes(), big), Texts{c.text}) << std::hex << c.type << " " << c.mask;
      }
    }
    // A mask cut short gives an empty list.
    PropertyList cut(big, 8);
    // Two bytes of data fit in the list, so the record is kept, but they cannot fill a 32-bit
    // mask; the 3 is not taken as IBT and SHSTK.
    cut.record(0xc0000002, DescriptionBytes(big).u16(3));
    EXPECT_EQ(texts(EM_X86_64, cut.raw().bytes(), big), Texts{"x86/x86-64 features: []"});
  }
}

TEST(GnuProperty, DecodesTheAarch64KindsOnlyOnAarch64) {
  for (bool big : {false, true}) {
    PropertyList list(big, 8);
    // Bits 0 and 1 are BTI and PAC; 0x5 sets bits 0 and 2, and bit 2 has no name.
    list.u32(0xc0000000, 0x3).u32(0xc0000000, 0x5).u32(0xc0000000, 0);
    list.record(0xc0000001, DescriptionBytes(big).u64(0x123456789abcULL).u64(2));
    // Eight bytes hold the platform alone, and the version then reads as 0.
    list.record(0xc0000001, DescriptionBytes(big).u64(0x10000000aULL));
    // The same type is a feature mask on x86; here it comes out as a generic property.
    list.u32(0xc0000002, 1);
    EXPECT_EQ(
        texts(EM_AARCH64, list.raw().bytes(), big),
        (Texts{"AArch64 feature(s): [BTI, PAC]", "AArch64 feature(s): [BTI, UNKNOWN]", "AArch64 feature(s): []",
               "Platform: 0x123456789abc, Version: 0x0002", "Platform: 0x10000000a, Version: 0x0000", "GENERIC"}));
    PropertyList other(big, 4);
    other.u32(0xc0000000, 3);
    EXPECT_EQ(texts(EM_ARM, other.raw().bytes(), big), Texts{"GENERIC"});

    const NoteGnuPropertyType0 note(EM_AARCH64, 2, "GNU", 5, list.raw().bytes(), "", big);
    const auto properties = note.properties();
    ASSERT_EQ(properties.size(), 6u);
    // A cast to a reference throws std::bad_cast when the class is wrong, so the index has to
    // match the record's place in the list: 3 is the one with 16 data bytes.
    const auto& pauth = dynamic_cast<const GnuPropertyAarch64Pauth&>(*properties[3]);
    EXPECT_EQ(pauth.platform(), 0x123456789abcULL);
    EXPECT_EQ(pauth.version(), 2u);
    EXPECT_EQ(dynamic_cast<const GnuPropertyGeneric&>(*properties[5]).type(), 0xc0000002u);
    EXPECT_EQ(dynamic_cast<const GnuPropertyAarch64Features&>(*properties[1]).features(),
              (std::vector<Aarch64Feature>{Aarch64Feature::BTI, Aarch64Feature::UNKNOWN}));
  }
}

TEST(GnuProperty, StackSizeTakesItsWidthFromTheDataSize) {
  for (bool big : {false, true}) {
    PropertyList list(big, 4);
    list.record(1, DescriptionBytes(big).u64(0x123456789ULL));
    list.record(1, DescriptionBytes(big).u32(0x800000));
    list.record(1, DescriptionBytes(big).u16(0x1234));
    // The text is padded to four hex digits, so this value prints as 0x007f.
    list.record(1, DescriptionBytes(big).u8(0x7f));
    list.record(2, DescriptionBytes(big));
    list.record(0x1234, DescriptionBytes(big).u32(1));
    EXPECT_EQ(texts(EM_386, list.raw().bytes(), big), (Texts{"Size: 0x123456789", "Size: 0x800000", "Size: 0x1234",
                                                             "Size: 0x007f", "NO_COPY_ON_PROTECTED", "GENERIC"}));

    PropertyList odd(big, 4);
    // Three bytes match none of the widths 8, 4, 2 and 1, so the value falls back to 0 and one
    // message is logged. The list is 12 bytes long, not a multiple of 8, and reading it as x86-64
    // still ends after its one record.
    odd.record(1, DescriptionBytes(big).u16(1).u8(2));
    Texts odd_texts;
    EXPECT_EQ(captured_log([&] { odd_texts = texts(EM_X86_64, odd.raw().bytes(), big); }), "Wrong stack size: 3\n");
    EXPECT_EQ(odd_texts, Texts{"Size: 0x0000"});
  }
}

TEST(GnuProperty, TheListEndsAtTheFirstRecordItCannotRead) {
  for (bool big : {false, true}) {
    PropertyList exact(big, 8);
    exact.u32(0xc0000002, 1).u32(0xc0000002, 2);
    EXPECT_EQ(texts(EM_X86_64, exact.raw().bytes(), big).size(), 2u);

    // Eight bytes follow the second header, so 9 is the smallest size that overruns. The two
    // largest test the arithmetic: in 32 bits, 0xfffffff8 + 8 and 0xffffffff rounded up to 8 both
    // wrap to 0 and would seem to fit.
    for (uint32_t datasz : {9u, 0x100u, 0xfffffff8u, 0xffffffffu}) {
      PropertyList overrun(big, 8);
      overrun.u32(0xc0000002, 1);
      overrun.raw().u32(0xc0000002).u32(datasz).u32(1).u32(0);
      EXPECT_EQ(texts(EM_X86_64, overrun.raw().bytes(), big), Texts{"x86/x86-64 features: [(NONE, IBT)]"}) << datasz;
    }

    PropertyList trailing(big, 8);
    // Four bytes remain after the first record, and a header needs 8.
    trailing.u32(0xc0000002, 1).raw().u32(0);  // too short for a header
    EXPECT_EQ(texts(EM_X86_64, trailing.raw().bytes(), big).size(), 1u);
    PropertyList zeros(big, 8);
    zeros.u32(0xc0000002, 1).raw().zeros(8);  // a header of type 0 and no data
    const NoteGnuPropertyType0 note(EM_X86_64, 2, "GNU", 5, zeros.raw().bytes(), "", big);
    const auto properties = note.properties();
    ASSERT_EQ(properties.size(), 2u);
    // A zero header counts as an ordinary record, not as an end mark.
    EXPECT_EQ(properties[1]->kind(), GnuPropertyKind::GENERIC);
    EXPECT_EQ(dynamic_cast<const GnuPropertyGeneric&>(*properties[1]).type(), 0u);
    EXPECT_TRUE(NoteGnuPropertyType0(EM_X86_64, 2, "GNU", 5, {}, "", big).properties().empty());
  }
}

TEST(GnuProperty, NotePrintsOneLinePerProperty) {
  for (bool big : {false, true}) {
    PropertyList list(big, 8);
    list.u32(0xc0000002, 3).u32(0xc0008002, 1);
    const NoteGnuPropertyType0 note(EM_X86_64, 2, "GNU", 5, list.raw().bytes(), ".note.gnu.property", big);
    EXPECT_EQ(detail_text(note),
              "  x86/x86-64 features: [(NONE, IBT), (NONE, SHSTK)]\n  x86/x86-64 ISA: [(NEEDED, BASELINE)]\n");
    // The 29 characters run up to the opening quote, with raw type 5 shown as four hex digits.
    EXPECT_EQ(printed(note).substr(0, 29), "GNU_PROPERTY_TYPE_0(0x0005) '");
    const NoteGnuPropertyType0 empty(EM_X86_64, 2, "GNU", 5, {}, "", big);
    // Note(empty) copies just the base part, so it prints without the detail; the detail adds a
    // line break even when it has no properties.
    EXPECT_EQ(printed(empty), printed(Note(empty)) + "\n");
  }
}

TEST(GnuProperty, NamesComeFromSortedTables) {
  EXPECT_STREQ(gnu_property_kind_name(GnuPropertyKind::NEEDED), "NEEDED");
  // A value without a row gives the text "UNKNOWN", not a null pointer.
  EXPECT_STREQ(gnu_property_kind_name(static_cast<GnuPropertyKind>(9)), "UNKNOWN");
  EXPECT_STREQ(x86_feature_name(X86Feature::MASK), "MASK");
  EXPECT_STREQ(x86_isa_name(X86Isa::AVX512_BF16), "AVX512_BF16");
  EXPECT_STREQ(x86_isa_name(static_cast<X86Isa>(33)), "UNKNOWN");
  EXPECT_STREQ(aarch64_feature_name(static_cast<Aarch64Feature>(3)), "UNKNOWN");
  EXPECT_STREQ(x86_property_flag_name(X86PropertyFlag::NEEDED), "NEEDED");
  // Works for tables whose rows have a value member; the decoder table is keyed by pr_type and
  // needs its own comparison below.
  auto sorted = [](auto rows) {
    return std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
  };
  EXPECT_TRUE(sorted(gnu_property_kind_name_table()));
  EXPECT_TRUE(sorted(x86_feature_name_table()));
  EXPECT_TRUE(sorted(x86_isa_name_table()));
  const auto decoders = x86_property_decoder_table();
  EXPECT_TRUE(std::is_sorted(decoders.begin(), decoders.end(),
                             [](const auto& a, const auto& b) { return a.pr_type < b.pr_type; }));
}

}  // namespace
}  // namespace morv::test
