/*
 * Models a dialog in memory: an abstract base holds the fields both layouts share, and one final
 * class per layout adds its font and its controls. Callers fill an object through setters and
 * add_item, then print, visit or clone it through the base. The setters store what they are given
 * without checks, so keeping the values consistent is up to the caller.
 */
#pragma once
// A dialog resource: a DLGTEMPLATE or DLGTEMPLATEEX header with its controls.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object.hpp"
#include "other_formats/pe/dialog_item.hpp"
#include "other_formats/pe/dialog_frame.hpp"
#include "other_formats/pe/ordinal_or_name.hpp"

namespace morv::pe {

// Tells the holder of a base reference which of the two final classes it has, as each class passes
// its own value to the base constructor.
enum class DialogKind : uint32_t {
  DIALOG_REGULAR = 1,
  DIALOG_EXTENDED = 2,
};

class DialogTemplate : public Object, public DialogFrame {
 public:
  ~DialogTemplate() override;
  // Assignment through a base reference would copy the shared fields but leave the target's font
  // and items as they were, so it is ruled out. This deletes assignment in the derived classes
  // too; use clone() for a copy.
  DialogTemplate& operator=(const DialogTemplate&) = delete;

  // An owned deep copy, items included.
  virtual std::unique_ptr<DialogTemplate> clone() const = 0;
  // The template in the manner of a resource script, one line per field.
  virtual std::string to_string() const = 0;

  DialogKind kind() const { return kind_; }
  const OrdinalOrName& menu() const { return menu_; }
  // Gives write access in place; the reference is good only as long as the template lives.
  OrdinalOrName& menu() { return menu_; }
  const OrdinalOrName& window_class() const { return window_class_; }
  OrdinalOrName& window_class() { return window_class_; }
  const std::u16string& title() const { return title_; }
  void set_title(std::u16string title) { title_ = std::move(title); }

 protected:
  explicit DialogTemplate(DialogKind kind) : kind_(kind) {}
  // Declaring the copy constructor means that no move constructor is generated, so moving a
  // template copies it.
  DialogTemplate(const DialogTemplate&) = default;

  // The lines up to the font line, shared by both layouts.
  std::string header_text(const char* keyword) const;

 private:
  // Has no setter: the kind stays what the constructor gave it.
  DialogKind kind_;
  OrdinalOrName menu_;
  OrdinalOrName window_class_;
  std::u16string title_;
};

class DialogTemplateRegular final : public DialogTemplate {
 public:
  DialogTemplateRegular() : DialogTemplate(DialogKind::DIALOG_REGULAR) {}
  DialogTemplateRegular(const DialogTemplateRegular&) = default;
  ~DialogTemplateRegular() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<DialogTemplate> clone() const override;
  std::string to_string() const override;

  uint16_t point_size() const { return point_size_; }
  const std::u16string& typeface() const { return typeface_; }
  void set_font(uint16_t point_size, std::u16string typeface) {
    point_size_ = point_size;
    typeface_ = std::move(typeface);
  }

  const std::vector<DialogItemRegular>& items() const { return items_; }
  // Stores a copy of the item. Growing the vector may move its elements, so references taken from
  // items() must not be kept across this call.
  void add_item(const DialogItemRegular& item) { items_.push_back(item); }

 private:
  uint16_t point_size_ = 0;
  std::u16string typeface_;
  std::vector<DialogItemRegular> items_;
};

class DialogTemplateEx final : public DialogTemplate {
 public:
  // The word that marks the extended layout in a DLGTEMPLATEEX. The constructor does not apply it:
  // signature_ starts at 0 and then holds whatever set_signature stores.
  static constexpr uint16_t SIGNATURE = 0xFFFF;

  DialogTemplateEx() : DialogTemplate(DialogKind::DIALOG_EXTENDED) {}
  DialogTemplateEx(const DialogTemplateEx&) = default;
  ~DialogTemplateEx() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<DialogTemplate> clone() const override;
  std::string to_string() const override;

  // The dlgVer field.
  uint16_t version() const { return version_; }
  void set_version(uint16_t version) { version_ = version; }
  uint16_t signature() const { return signature_; }
  void set_signature(uint16_t signature) { signature_ = signature; }
  uint32_t help_id() const { return help_id_; }
  void set_help_id(uint32_t help_id) { help_id_ = help_id; }

  uint16_t point_size() const { return point_size_; }
  uint16_t weight() const { return weight_; }
  bool italic() const { return italic_; }
  uint8_t charset() const { return charset_; }
  const std::u16string& typeface() const { return typeface_; }
  void set_font(uint16_t point_size, uint16_t weight, bool italic, uint8_t charset, std::u16string typeface) {
    point_size_ = point_size;
    weight_ = weight;
    italic_ = italic;
    charset_ = charset;
    typeface_ = std::move(typeface);
  }

  const std::vector<DialogItemEx>& items() const { return items_; }
  void add_item(const DialogItemEx& item) { items_.push_back(item); }

 private:
  uint16_t version_ = 0;
  uint16_t signature_ = 0;
  uint32_t help_id_ = 0;
  uint16_t point_size_ = 0;
  uint16_t weight_ = 0;
  bool italic_ = false;
  uint8_t charset_ = 0;
  std::u16string typeface_;
  std::vector<DialogItemEx> items_;
};

}  // namespace morv::pe
