/*
 * Prints dialog templates as text and gives the two concrete layouts their visitor and copy hooks.
 * Each to_string starts with the shared header_text, adds a font line when its own font fields
 * call for one, and ends with the items block.
 */
#include "other_formats/pe/dialog_template.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/visitor.hpp"
#include "other_formats/pe/dialog_style_flags.hpp"

namespace morv::pe {
namespace {

// A template because the two layouts hold different item types; each item supplies its own text
// through to_string. An empty list gives no text at all, not an empty pair of braces.
template <class Item>
std::string items_text(const std::vector<Item>& items) {
  if (items.empty()) {
    return {};
  }
  std::string out = "{\n";
  for (const Item& item : items) {
    out += "  " + item.to_string() + "\n";
  }
  return out + "}\n";
}

}  // namespace

DialogTemplate::~DialogTemplate() = default;

// The extended style is not printed.
std::string DialogTemplate::header_text(const char* keyword) const {
  std::string out = fmt::format("{} {}, {}, {}, {}\n", keyword, x(), y(), cx(), cy());
  // The same style word goes through both tables; the space between the two lists is written even
  // when one of them is empty.
  out += fmt::format("STYLE: {} {}\n", listed_flag_names(dialog_style_table(), style()),
                     listed_flag_names(window_style_table(), style()));
  if (menu_.is_set()) {
    out += fmt::format("MENU: {}\n", menu_.to_string());
  }
  if (window_class_.is_set()) {
    out += fmt::format("WINDOWS CLASS: {}\n", window_class_.to_string());
  }
  // Unlike menu and class, the caption line is written even for an empty title.
  out += "CAPTION: \"" + u16_to_utf8(title_, false) + "\"\n";
  return out;
}

DialogTemplateRegular::~DialogTemplateRegular() = default;

void DialogTemplateRegular::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<DialogTemplate> DialogTemplateRegular::clone() const {
  return std::make_unique<DialogTemplateRegular>(*this);
}

// The regular font line separates the size from the typeface with a comma and two spaces.
std::string DialogTemplateRegular::to_string() const {
  std::string out = header_text("DIALOG");
  // A size of 0 drops the line even if a typeface is set.
  if (point_size_ != 0) {
    out += fmt::format("FONT: {},  {}\n", point_size_, u16_to_utf8(typeface_, false));
  }
  return out + items_text(items_);
}

DialogTemplateEx::~DialogTemplateEx() = default;

void DialogTemplateEx::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<DialogTemplate> DialogTemplateEx::clone() const {
  return std::make_unique<DialogTemplateEx>(*this);
}

// Weight, italic and charset are not printed, but a weight alone brings the font line.
std::string DialogTemplateEx::to_string() const {
  std::string out = header_text("DIALOGEX");
  // Size 0 with weight 400 still prints "FONT: 0, " followed by the typeface.
  if (point_size_ != 0 || weight_ != 0) {
    out += fmt::format("FONT: {}, {}\n", point_size_, u16_to_utf8(typeface_, false));
  }
  return out + items_text(items_);
}

}  // namespace morv::pe
