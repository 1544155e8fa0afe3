/*
 * Builds dialog resources byte by byte, parses them, and checks the fields read, the printed text
 * and the log lines. The header helpers write the fixed fields, each test adds menu, class, title
 * and font, and the item helpers append controls; parse_one then hands the buffer to
 * parse_dialogs. Since each helper appends to one PeBytes, call order is the layout, and align()
 * pads from the buffer's start, where the template begins. Truncated buffers show which fields
 * survive when the data runs out. The remaining tests cover the menu, class and title reader, the
 * style flag lists and cloning.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/binary_stream.hpp"
#include "other_formats/pe/dialog_parser.hpp"
#include "other_formats/pe/dialog_style_flags.hpp"
#include "pe/pe_bytes.hpp"
#include "pe/resource_log.hpp"

namespace morv::pe {
namespace {

using test::PeBytes;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// kCaption is two window style bits, 0x800000 | 0x400000, so a style holding it lists three names.
// kSetFont and kFixedSys are the two bits that the font tests play against each other.
constexpr uint32_t kPopup = 0x80000000, kChild = 0x40000000, kVisible = 0x10000000, kCaption = 0xC00000,
                   kSysMenu = 0x80000, kTabStop = 0x10000, kModalFrame = 0x80, kSetFont = 0x40, kFixedSys = 0x08;

// A 0xFFFF unit announces that the next unit is a number; without it the reader takes the units as
// text up to a 0.
PeBytes& ord(PeBytes& b, uint16_t ordinal) { return b.u16(0xFFFF).u16(ordinal); }

// Writes 18 bytes and stops before the menu, so the caller must go on with menu, class and title,
// in that order. Count is what the header claims; nothing ties it to the controls appended later.
PeBytes regular_header(uint32_t style, uint16_t count, int16_t x = 10, int16_t y = 20, int16_t cx = 200,
                       int16_t cy = 100) {
  PeBytes b;
  b.u32(style).u32(0x1000).u16(count).u16(x).u16(y).u16(cx).u16(cy);
  return b;
}

// Writes 26 bytes: version 1 and signature 0xFFFF select the extended layout. The position is
// fixed, with two values that show sign handling: x is 0xFFFF, read as -1, and cy is 0xFFFC, read
// as -4.
PeBytes extended_header(uint32_t style, uint16_t count) {
  PeBytes b;
  b.u16(1).u16(0xFFFF).u32(0x11).u32(0x22).u32(style).u16(count).u16(0xFFFF).u16(2).u16(300).u16(0xFFFC);
  return b;
}

// A DLGITEMTEMPLATE with an ordinal class and a string title.
PeBytes& regular_item(PeBytes& b, uint32_t style, uint16_t id, uint16_t class_ordinal, const std::u16string& title,
                      int16_t x, int16_t y, int16_t cx, int16_t cy) {
  // Controls start on a 4-byte boundary. The fixed part is 18 bytes, and the id takes 16 bits here
  // against 32 in the extended form.
  b.align(4).u32(style).u32(0).u16(x).u16(y).u16(cx).u16(cy).u16(id).align(2);
  ord(b, class_ordinal).str(title).align(2);
  // A creation data size of 0, so the next control follows after padding.
  return b.u16(0);
}

// A DLGITEMTEMPLATEEX with a string class, an ordinal title and creation data.
PeBytes& extended_item(PeBytes& b, uint32_t id, const std::u16string& window_class, const Bytes& extra) {
  // The help id comes first and the style after the extended style, the reverse of the regular
  // item. The fixed part is 24 bytes.
  b.align(4).u32(0x99).u32(0x20).u32(kChild).u16(1).u16(2).u16(3).u16(4).u32(id).align(2);
  b.str(window_class).align(2);
  // The size counts just the bytes of extra. Three bytes leave the buffer at an odd offset, which
  // the next item's align(4) repairs.
  ord(b, 0x65).u16(static_cast<uint16_t>(extra.size())).append(extra);
  return b;
}

// Returns null when nothing was parsed, which the tests for short data rely on. The size check is
// an EXPECT because a gtest ASSERT cannot be used in a function that returns a value. The caller
// owns the dialog, and the buffer may be a temporary that is gone by the time the dialog is
// examined.
std::unique_ptr<DialogTemplate> parse_one(const Bytes& bytes) {
  auto dialogs = parse_dialogs(bytes.data(), bytes.size());
  EXPECT_LE(dialogs.size(), 1u);
  return dialogs.empty() ? nullptr : std::move(dialogs[0]);
}

class DialogTest : public test::ResourceLogTest {};

TEST_F(DialogTest, RegularDialogWithFontAndControls) {
  PeBytes b = regular_header(kPopup | kCaption | kSysMenu | kModalFrame | kSetFont, 2);
  // Menu ordinal 101, no class, then the title. The regular font block is just the point size and
  // the typeface.
  ord(b, 101).u16(0).str(u"About").align(2).u16(8).str(u"MS Sans Serif").align(2);
  regular_item(b, kChild | kVisible | kTabStop | 1, 1, 0x80, u"OK", 7, 7, 50, 14);
  // Id 0xFFFF is the 16-bit form of -1, checked below as a signed value.
  regular_item(b, kChild | kVisible, 0xFFFF, 0x82, u"Name", 7, 30, 40, 8);
  auto dialog = parse_one(b);
  ASSERT_NE(dialog, nullptr);
  // An ASSERT, because the static_cast below is valid only for this kind.
  ASSERT_EQ(dialog->kind(), DialogKind::DIALOG_REGULAR);
  const auto& regular = static_cast<const DialogTemplateRegular&>(*dialog);
  EXPECT_EQ(regular.extended_style(), 0x1000u);
  EXPECT_EQ(regular.point_size(), 8);
  ASSERT_EQ(regular.items().size(), 2u);
  EXPECT_EQ(regular.items()[1].id(), -1);
  EXPECT_EQ(regular.items()[1].window_class().ordinal.value(), 0x82);
  EXPECT_EQ(regular.items()[1].title().name, u"Name");
  EXPECT_EQ(log(), Lines{});
  // SHELLFONT shares the SETFONT bit, and CAPTION is BORDER | DLGFRAME: all are listed.
  EXPECT_EQ(dialog->to_string(),
            "DIALOG 10, 20, 200, 100\n"
            "STYLE: SETFONT | MODALFRAME | SHELLFONT POPUP | CAPTION | BORDER | DLGFRAME | SYSMENU\n"
            "MENU: ord=101\n"
            "CAPTION: \"About\"\n"
            "FONT: 8,  MS Sans Serif\n"
            "{\n"
            "  CONTROL 'OK', 1, Button, TOP | BOTTOM | LEFT | RIGHT CHILD | VISIBLE | TABSTOP, 7, 7, 50, 14\n"
            "  CONTROL 'Name', -1, Static,  CHILD | VISIBLE, 7, 30, 40, 8\n"
            "}\n");
}

TEST_F(DialogTest, ExtendedDialogWithFontAndControls) {
  PeBytes b = extended_header(kFixedSys, 2);
  b.u16(0).str(u"MyClass").align(2).str(u"Title").align(2);
  // The extended font block has weight, italic and charset between size and typeface. A size of 0
  // is kept as read, so the weight and typeface below are what prove that the block was parsed.
  b.align(2).u16(0).u16(400).u8(1).u8(0xEE).str(u"MS Shell Dlg").align(2);
  // An empty class name writes a single 0 unit, and the three creation bytes put the second
  // control behind padding. If the reader did not skip that padding, the checks on the second
  // control would fail.
  extended_item(b, 0xFFFFFFFF, u"", {0xAB, 0xCD, 0xEF});
  extended_item(b, 5, u"RichEdit", {});
  auto dialog = parse_one(b);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->kind(), DialogKind::DIALOG_EXTENDED);
  const auto& ex = static_cast<const DialogTemplateEx&>(*dialog);
  EXPECT_EQ(ex.version(), 1);
  EXPECT_EQ(ex.signature(), 0xFFFF);
  EXPECT_EQ(ex.help_id(), 0x11u);
  EXPECT_EQ(ex.extended_style(), 0x22u);
  // The header's 0xFFFF and 0xFFFC come back sign-extended.
  EXPECT_EQ(ex.x(), -1);
  EXPECT_EQ(ex.cy(), -4);
  EXPECT_FALSE(ex.menu().is_set());
  EXPECT_EQ(ex.window_class().name, u"MyClass");
  EXPECT_FALSE(ex.window_class().has_ordinal());
  // FIXEDSYS alone selects the extended font block.
  EXPECT_EQ(ex.point_size(), 0);
  EXPECT_EQ(ex.weight(), 400);
  EXPECT_TRUE(ex.italic());
  EXPECT_EQ(ex.charset(), 0xEE);
  EXPECT_EQ(ex.typeface(), u"MS Shell Dlg");
  ASSERT_EQ(ex.items().size(), 2u);
  const DialogItemEx& first = ex.items()[0];
  EXPECT_EQ(first.help_id(), 0x99u);
  EXPECT_EQ(first.extended_style(), 0x20u);
  EXPECT_EQ(first.creation_data(), (Bytes{0xAB, 0xCD, 0xEF}));
  // 0x65 is 101, the number in the printed 'ord=101'.
  EXPECT_EQ(first.title().ordinal.value(), 0x65);
  EXPECT_EQ(ex.items()[1].window_class().name, u"RichEdit");
  EXPECT_EQ(ex.items()[1].id(), 5);
  EXPECT_EQ(log(), Lines{});
  // The class field 0x0000 of a control is an empty name, printed as an empty class.
  EXPECT_EQ(dialog->to_string(),
            "DIALOGEX -1, 2, 300, -4\n"
            "STYLE: FIXEDSYS | SHELLFONT \n"
            "WINDOWS CLASS: MyClass\n"
            "CAPTION: \"Title\"\n"
            "FONT: 0, MS Shell Dlg\n"
            "{\n"
            "  CONTROL 'ord=101', -1, ,  CHILD, 1, 2, 3, 4\n"
            "  CONTROL 'ord=101', 5, RichEdit,  CHILD, 1, 2, 3, 4\n"
            "}\n");
}

TEST_F(DialogTest, LayoutChoiceAndShortData) {
  // dlgVer 1 without the 0xFFFF signature is a DLGTEMPLATE whose first four bytes are the style.
  PeBytes b;
  // In little-endian order the units 1 and 2 join to the style 0x00020001. The seven zero units
  // are count, x, y, cx, cy, menu and class.
  b.u16(1).u16(2).u32(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0).str(u"");
  auto dialog = parse_one(b);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->kind(), DialogKind::DIALOG_REGULAR);
  EXPECT_EQ(dialog->style(), 0x00020001u);

  const Bytes one_byte = {1};
  // Too short to hold even the two units that decide between the layouts.
  EXPECT_EQ(parse_one(one_byte), nullptr);
  EXPECT_EQ(parse_one(Bytes{}), nullptr);
  EXPECT_TRUE(parse_dialogs(ResourceNodeData(1)).empty());
  // An extended header cut in its last field yields nothing.
  Bytes cut = extended_header(0, 0);
  // 25 bytes remain, so cy has only its low byte.
  cut.pop_back();
  EXPECT_EQ(parse_one(cut), nullptr);

  // Exactly the 26 bytes of an extended header: every header field, then nothing.
  dialog = parse_one(extended_header(kPopup, 4));
  // The header claims 4 controls, but the data ends where the menu should be. Parsing stops at
  // that field, before any control is tried, which is why the log stays empty.
  ASSERT_NE(dialog, nullptr);
  const auto& ex = static_cast<const DialogTemplateEx&>(*dialog);
  EXPECT_EQ(ex.style(), kPopup);
  EXPECT_EQ(ex.help_id(), 0x11u);
  EXPECT_EQ(ex.cx(), 300);
  EXPECT_TRUE(ex.items().empty());
  EXPECT_EQ(log(), Lines{});
  // No items, so no braces.
  EXPECT_EQ(dialog->to_string(), "DIALOGEX -1, 2, 300, -4\nSTYLE:  POPUP\nCAPTION: \"\"\n");
}

// The regular layout reads a font block only for SETFONT: with FIXEDSYS alone the bytes that
// follow the title are the first control.
TEST_F(DialogTest, RegularFontNeedsSetFont) {
  // The same flag makes the extended layout read a font block, as
  // ExtendedDialogWithFontAndControls shows.
  PeBytes b = regular_header(kFixedSys, 1);
  b.u16(0).u16(0).str(u"T").align(2);
  // The title ends at byte 26 and the control starts at 28. Taking a font block from here would
  // eat the control's first bytes, and id 3 would not be found.
  regular_item(b, kChild, 3, 0x81, u"", 0, 0, 10, 10);
  auto dialog = parse_one(b);
  ASSERT_NE(dialog, nullptr);
  const auto& regular = static_cast<const DialogTemplateRegular&>(*dialog);
  EXPECT_EQ(regular.point_size(), 0);
  ASSERT_EQ(regular.items().size(), 1u);
  EXPECT_EQ(regular.items()[0].id(), 3);
  EXPECT_EQ(regular.items()[0].to_string(), "CONTROL '', 3, Edit,  CHILD, 0, 0, 10, 10");
}

TEST_F(DialogTest, ControlsThatCannotBeRead) {
  // cDlgItems 3 with data for two controls.
  PeBytes b = extended_header(0, 3);
  b.u16(0).u16(0).str(u"").align(2);
  extended_item(b, 1, u"A", {});
  extended_item(b, 2, u"B", {});
  // Four bytes are too few for the third control's fixed part.
  b.align(4).u32(0);
  auto dialog = parse_one(b);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(static_cast<const DialogTemplateEx&>(*dialog).items().size(), 2u);
  // The index counts from zero: #02 is the third control. The two read before it are kept.
  EXPECT_EQ(log(), (Lines{"info: Can't parse (regular) Dialog item #02"}));

  // A control cut after its fixed part keeps what was read: class yes, title no.
  clear_log();
  // The log must be cleared first, or the message above would still be in it.
  PeBytes r = regular_header(0, 1);
  r.u16(0).u16(0).str(u"").align(4).u32(kChild).u32(0).u16(1).u16(2).u16(3).u16(4).u16(9).u16(0xFFFF).u16(0x83);
  dialog = parse_one(r);
  ASSERT_NE(dialog, nullptr);
  const auto& regular = static_cast<const DialogTemplateRegular&>(*dialog);
  ASSERT_EQ(regular.items().size(), 1u);
  EXPECT_EQ(regular.items()[0].window_class().ordinal.value(), 0x83);
  EXPECT_FALSE(regular.items()[0].title().is_set());
  EXPECT_EQ(log(), Lines{});

  // Creation data longer than the bytes: the control stays, without creation data.
  PeBytes c = regular_header(0, 1);
  c.u16(0).u16(0).str(u"").align(4).u32(0).u32(0).u16(0).u16(0).u16(0).u16(0).u16(1);
  // The size claims 10 bytes where 2 follow. Class and title come before it and so are already
  // read.
  ord(c, 0x86).u16(0).u16(10).raw({1, 2});
  dialog = parse_one(c);
  ASSERT_NE(dialog, nullptr);
  const auto& with_data = static_cast<const DialogTemplateRegular&>(*dialog);
  ASSERT_EQ(with_data.items().size(), 1u);
  EXPECT_TRUE(with_data.items()[0].creation_data().empty());
  // 0x86 has no class name to print, so the number is shown; style 0 leaves both style lists
  // empty.
  EXPECT_EQ(with_data.items()[0].to_string(), "CONTROL '', 1, unknown (0x0086),  , 0, 0, 0, 0");
}

// A header field that cannot be read ends the template there, without controls or message.
TEST_F(DialogTest, TemplateFieldsThatCannotBeRead) {
  PeBytes menu_cut = regular_header(0, 1);
  // The marker promises an ordinal that is not there, so the menu stays unset and the class is
  // never reached.
  menu_cut.u16(0xFFFF);
  PeBytes font_cut = regular_header(kSetFont, 1);
  // Menu and title are complete and class ordinal 7 is read. The lone byte 9 is half a point size,
  // so the size stays 0 instead of becoming 9.
  font_cut.u16(0).u16(0xFFFF).u16(7).str(u"T").u8(9);
  struct Case {
    const char* what;
    Bytes bytes;
    bool has_class;
  };
  const Case cases[] = {{"menu ordinal cut", menu_cut, false}, {"font size cut", font_cut, true}};
  for (const Case& c : cases) {
    auto dialog = parse_one(c.bytes);
    ASSERT_NE(dialog, nullptr) << c.what;
    const auto& regular = static_cast<const DialogTemplateRegular&>(*dialog);
    EXPECT_FALSE(regular.menu().is_set()) << c.what;
    EXPECT_EQ(regular.window_class().is_set(), c.has_class) << c.what;
    EXPECT_EQ(regular.point_size(), 0) << c.what;
    EXPECT_TRUE(regular.items().empty()) << c.what;
  }
  EXPECT_EQ(log(), Lines{});
}

TEST_F(DialogTest, OrdinalOrNameForms) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool template_form;
    std::string text;
    // Stream position after the read. It shows that the bytes behind the field, such as 'x' or
    // 0xAA, are left for the next one.
    uint64_t end;
  };
  const Case cases[] = {
      {"0x0000, template form", {0, 0, 'x', 0}, true, "", 2},
      {"0x0000, control form", {0, 0, 'x', 0}, false, "", 2},
      {"ordinal", {0xFF, 0xFF, 101, 0, 0xAA}, true, "ord=101", 4},
      {"name, padded to 2", {'M', 0, 'N', 0, 0, 0, 7}, true, "MN", 6},
  };
  for (const Case& c : cases) {
    SpanStream stream(c.bytes.data(), c.bytes.size());
    OrdinalOrName field;
    // The two readers are separate functions, yet both must take a 0x0000 unit as an empty field
    // of 2 bytes.
    Status read = c.template_form ? read_ordinal_or_name(field, stream) : read_item_ordinal_or_name(field, stream);
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(field.to_string(), c.text) << c.what;
    EXPECT_EQ(stream.position(), c.end) << c.what;
  }
}

TEST_F(DialogTest, StyleFlagsAreListedInTableOrder) {
  DialogTemplateRegular dialog;
  dialog.set_style(kPopup | kCaption | kSysMenu | kModalFrame);
  EXPECT_EQ(dialog_style_names(dialog), std::vector<uint32_t>{0x80});
  // Listing is by shared bits, not by equality: kCaption brings in 0x800000 and 0x400000 as well.
  EXPECT_EQ(window_style_names(dialog), (std::vector<uint32_t>{kPopup, kCaption, 0x800000, 0x400000, kSysMenu}));
  DialogItemRegular item;
  item.set_style(0x82);
  // An entry is listed if it has any bit in common with the style. For 0x82, entry 0x3 matches
  // through bit 0x2 and 0x81 through bit 0x80. 0x82 comes last because the table's order counts,
  // not the value.
  EXPECT_EQ(control_style_names(item), (std::vector<uint32_t>{0x2, 0x3, 0x80, 0x81, 0x83, 0x82}));
  EXPECT_TRUE(window_style_names(item).empty());
  // The sizes are pinned, so adding or removing a table entry means changing these numbers too.
  EXPECT_EQ(dialog_style_table().size(), 15u);
  EXPECT_EQ(window_style_table().size(), 18u);
  EXPECT_EQ(control_style_table().size(), 11u);
}

TEST_F(DialogTest, CloneCopiesTheControls) {
  PeBytes b = regular_header(0, 1);
  b.u16(0).u16(0).str(u"T").align(2);
  regular_item(b, 0, 1, 0x80, u"OK", 1, 2, 3, 4);
  auto dialog = parse_one(b);
  ASSERT_NE(dialog, nullptr);
  std::unique_ptr<DialogTemplate> copy = dialog->clone();
  // The text is taken while the original lives; after the reset the copy has to print the same
  // from its own controls.
  const std::string text = dialog->to_string();
  dialog.reset();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->to_string(), text);
  EXPECT_EQ(static_cast<const DialogTemplateRegular&>(*copy).items().size(), 1u);
}

}  // namespace
}  // namespace morv::pe
