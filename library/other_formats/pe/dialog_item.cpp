/*
 * Turns dialog controls and their ordinal-or-name fields into text. DialogItem::to_string joins
 * title, id, class, style names and rectangle. It prints a title ordinal as a plain number, while
 * a class ordinal goes through control_class_text to get a readable name.
 */
#include "other_formats/pe/dialog_item.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "other_formats/pe/dialog_style_flags.hpp"

namespace morv::pe {
namespace {

// Printed names of the predefined control classes, by ordinal.
std::string control_class_text(const OrdinalOrName& window_class) {
  if (!window_class.has_ordinal()) {
    return u16_to_utf8(window_class.name, false);
  }
  switch (*window_class.ordinal) {
    case 0x80:
      return "Button";
    case 0x81:
      return "Edit";
    case 0x82:
      return "Static";
    case 0x83:
      return "List box";
    case 0x84:
      return "Scroll bar";
    case 0x85:
      return "Combo box";
    default:
      // Ordinal 0x90, for example, prints as unknown (0x0090).
      return fmt::format("unknown (0x{:04x})", *window_class.ordinal);
  }
}

}  // namespace

std::string OrdinalOrName::to_string() const {
  // An ordinal takes precedence over the name; 0x80 prints as ord=128.
  if (has_ordinal()) {
    return fmt::format("ord={}", *ordinal);
  }
  return u16_to_utf8(name, false);
}

DialogItem::~DialogItem() = default;
DialogItemRegular::~DialogItemRegular() = default;
DialogItemEx::~DialogItemEx() = default;

std::string DialogItem::to_string() const {
  // The style word is looked up twice, since control and window flags share it.
  return fmt::format("CONTROL '{}', {}, {}, {} {}, {}, {}, {}, {}", title_.to_string(), id_,
                     control_class_text(window_class_), listed_flag_names(control_style_table(), style()),
                     listed_flag_names(window_style_table(), style()), x(), y(), cx(), cy());
}

}  // namespace morv::pe
