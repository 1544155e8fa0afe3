#pragma once
// The style-flag families of dialogs and controls, each an ordered table of (value, name).
// A flag is listed when it shares at least one bit with the style, so a flag of several bits
// is listed when any of them is set, and a flag of value 0 never is.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace morv::pe {

class DialogItem;
class DialogTemplate;

enum class DialogStyleFlag : uint32_t {
  ABSALIGN = 0x1,
  SYSMODAL = 0x2,
  LOCALEDIT = 0x20,
  SETFONT = 0x40,
  MODALFRAME = 0x80,
  NOIDLEMSG = 0x100,
  SETFOREGROUND = 0x200,
  S3DLOOK = 0x4,
  FIXEDSYS = 0x8,
  NOFAILCREATE = 0x10,
  CONTROL = 0x400,
  CENTER = 0x800,
  CENTERMOUSE = 0x1000,
  CONTEXTHELP = 0x2000,
  SHELLFONT = 0x48,
};

enum class WindowStyleFlag : uint32_t {
  OVERLAPPED = 0x0,
  POPUP = 0x80000000,
  CHILD = 0x40000000,
  MINIMIZE = 0x20000000,
  VISIBLE = 0x10000000,
  DISABLED = 0x8000000,
  CLIPSIBLINGS = 0x4000000,
  CLIPCHILDREN = 0x2000000,
  MAXIMIZE = 0x1000000,
  CAPTION = 0xC00000,
  BORDER = 0x800000,
  DLGFRAME = 0x400000,
  VSCROLL = 0x200000,
  HSCROLL = 0x100000,
  SYSMENU = 0x80000,
  THICKFRAME = 0x40000,
  GROUP = 0x20000,
  TABSTOP = 0x10000,
};

enum class ControlStyleFlag : uint32_t {
  TOP = 0x1,
  NOMOVEY = 0x2,
  BOTTOM = 0x3,
  NORESIZE = 0x4,
  NOPARENTALIGN = 0x8,
  ADJUSTABLE = 0x20,
  NODIVIDER = 0x40,
  VERT = 0x80,
  LEFT = 0x81,
  RIGHT = 0x83,
  NOMOVEX = 0x82,
};

struct StyleFlagName {
  uint32_t value;
  const char* name;
};

// The tables, in listing order.
std::span<const StyleFlagName> dialog_style_table();
std::span<const StyleFlagName> window_style_table();
std::span<const StyleFlagName> control_style_table();

// The values of a table that share a bit with `style`, in table order.
std::vector<uint32_t> listed_flags(std::span<const StyleFlagName> table, uint32_t style);
// The names of those flags joined with " | ".
std::string listed_flag_names(std::span<const StyleFlagName> table, uint32_t style);

std::vector<uint32_t> dialog_style_names(const DialogTemplate& dialog);
std::vector<uint32_t> window_style_names(const DialogTemplate& dialog);
std::vector<uint32_t> window_style_names(const DialogItem& item);
std::vector<uint32_t> control_style_names(const DialogItem& item);

}  // namespace morv::pe
