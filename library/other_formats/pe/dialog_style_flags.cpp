/*
 * Turns the 32-bit style words of dialogs and controls into lists of known flags, as values or as
 * joined text. Constant tables pair flag values with names, and two filters walk a table from top
 * to bottom, so row order is output order. The wrappers at the end only choose a table and fetch
 * the style word from a dialog or an item.
 */
#include "other_formats/pe/dialog_style_flags.hpp"

#include "other_formats/pe/dialog_item.hpp"
#include "other_formats/pe/dialog_template.hpp"

namespace morv::pe {
namespace {

// Serves the three flag enums alike; the cast is needed because a scoped enum does not convert to
// uint32_t by itself.
template <class Flag>
constexpr StyleFlagName row(Flag flag, const char* name) {
  return {static_cast<uint32_t>(flag), name};
}

// SHELLFONT (0x48) is SETFONT (0x40) plus FIXEDSYS (0x8), so a style of 0x40 lists SETFONT and
// SHELLFONT.
constexpr std::array kDialogStyles = {
    row(DialogStyleFlag::ABSALIGN, "ABSALIGN"),
    row(DialogStyleFlag::SYSMODAL, "SYSMODAL"),
    row(DialogStyleFlag::LOCALEDIT, "LOCALEDIT"),
    row(DialogStyleFlag::SETFONT, "SETFONT"),
    row(DialogStyleFlag::MODALFRAME, "MODALFRAME"),
    row(DialogStyleFlag::NOIDLEMSG, "NOIDLEMSG"),
    row(DialogStyleFlag::SETFOREGROUND, "SETFOREGROUND"),
    row(DialogStyleFlag::S3DLOOK, "S3DLOOK"),
    row(DialogStyleFlag::FIXEDSYS, "FIXEDSYS"),
    row(DialogStyleFlag::NOFAILCREATE, "NOFAILCREATE"),
    row(DialogStyleFlag::CONTROL, "CONTROL"),
    row(DialogStyleFlag::CENTER, "CENTER"),
    row(DialogStyleFlag::CENTERMOUSE, "CENTERMOUSE"),
    row(DialogStyleFlag::CONTEXTHELP, "CONTEXTHELP"),
    row(DialogStyleFlag::SHELLFONT, "SHELLFONT"),
};

// CAPTION is BORDER and DLGFRAME together, so a style of 0x800000 lists CAPTION, then BORDER. The
// nonzero values start at 0x10000, above the dialog style values, so one style word can go through
// both tables without a bit being matched in each.
constexpr std::array kWindowStyles = {
    row(WindowStyleFlag::OVERLAPPED, "OVERLAPPED"),
    row(WindowStyleFlag::POPUP, "POPUP"),
    row(WindowStyleFlag::CHILD, "CHILD"),
    row(WindowStyleFlag::MINIMIZE, "MINIMIZE"),
    row(WindowStyleFlag::VISIBLE, "VISIBLE"),
    row(WindowStyleFlag::DISABLED, "DISABLED"),
    row(WindowStyleFlag::CLIPSIBLINGS, "CLIPSIBLINGS"),
    row(WindowStyleFlag::CLIPCHILDREN, "CLIPCHILDREN"),
    row(WindowStyleFlag::MAXIMIZE, "MAXIMIZE"),
    row(WindowStyleFlag::CAPTION, "CAPTION"),
    row(WindowStyleFlag::BORDER, "BORDER"),
    row(WindowStyleFlag::DLGFRAME, "DLGFRAME"),
    row(WindowStyleFlag::VSCROLL, "VSCROLL"),
    row(WindowStyleFlag::HSCROLL, "HSCROLL"),
    row(WindowStyleFlag::SYSMENU, "SYSMENU"),
    row(WindowStyleFlag::THICKFRAME, "THICKFRAME"),
    row(WindowStyleFlag::GROUP, "GROUP"),
    row(WindowStyleFlag::TABSTOP, "TABSTOP"),
};

// Several values overlap: a style of 0x1 lists TOP, BOTTOM (0x3), LEFT (0x81) and RIGHT (0x83).
constexpr std::array kControlStyles = {
    row(ControlStyleFlag::TOP, "TOP"),
    row(ControlStyleFlag::NOMOVEY, "NOMOVEY"),
    row(ControlStyleFlag::BOTTOM, "BOTTOM"),
    row(ControlStyleFlag::NORESIZE, "NORESIZE"),
    row(ControlStyleFlag::NOPARENTALIGN, "NOPARENTALIGN"),
    row(ControlStyleFlag::ADJUSTABLE, "ADJUSTABLE"),
    row(ControlStyleFlag::NODIVIDER, "NODIVIDER"),
    row(ControlStyleFlag::VERT, "VERT"),
    row(ControlStyleFlag::LEFT, "LEFT"),
    row(ControlStyleFlag::RIGHT, "RIGHT"),
    row(ControlStyleFlag::NOMOVEX, "NOMOVEX"),
};

}  // namespace

// The spans view arrays of static storage, so they stay valid for the whole run.
std::span<const StyleFlagName> dialog_style_table() { return kDialogStyles; }
std::span<const StyleFlagName> window_style_table() { return kWindowStyles; }
std::span<const StyleFlagName> control_style_table() { return kControlStyles; }

std::vector<uint32_t> listed_flags(std::span<const StyleFlagName> table, uint32_t style) {
  std::vector<uint32_t> out;
  for (const StyleFlagName& flag : table) {
    if ((flag.value & style) != 0) {
      out.push_back(flag.value);
    }
  }
  return out;
}

std::string listed_flag_names(std::span<const StyleFlagName> table, uint32_t style) {
  std::string out;
  for (const StyleFlagName& flag : table) {
    if ((flag.value & style) == 0) {
      continue;
    }
    // The separator goes in only once something has been written, so there is none at either end,
    // and no match gives an empty string.
    if (!out.empty()) {
      out += " | ";
    }
    out += flag.name;
  }
  return out;
}

// Returns flag values, not text; the names come from listed_flag_names.
std::vector<uint32_t> dialog_style_names(const DialogTemplate& dialog) {
  return listed_flags(kDialogStyles, dialog.style());
}

std::vector<uint32_t> window_style_names(const DialogTemplate& dialog) {
  return listed_flags(kWindowStyles, dialog.style());
}

std::vector<uint32_t> window_style_names(const DialogItem& item) {
  return listed_flags(kWindowStyles, item.style());
}

std::vector<uint32_t> control_style_names(const DialogItem& item) {
  return listed_flags(kControlStyles, item.style());
}

}  // namespace morv::pe
