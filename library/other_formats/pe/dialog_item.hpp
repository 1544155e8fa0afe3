#pragma once
// One control of a dialog resource, in either layout.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "other_formats/pe/dialog_frame.hpp"
#include "other_formats/pe/ordinal_or_name.hpp"

namespace morv::pe {

class DialogItem : public DialogFrame {
 public:
  virtual ~DialogItem();

  // "CONTROL 'title', id, class, control styles window styles, x, y, cx, cy", no line end.
  virtual std::string to_string() const;

  // A regular control's 16-bit id is widened with its sign.
  int32_t id() const { return id_; }
  void set_id(int32_t id) { id_ = id; }

  const OrdinalOrName& window_class() const { return window_class_; }
  OrdinalOrName& window_class() { return window_class_; }
  const OrdinalOrName& title() const { return title_; }
  OrdinalOrName& title() { return title_; }
  const std::vector<uint8_t>& creation_data() const { return creation_data_; }
  void set_creation_data(std::vector<uint8_t> data) { creation_data_ = std::move(data); }

 protected:
  DialogItem() = default;
  DialogItem(const DialogItem&) = default;
  DialogItem& operator=(const DialogItem&) = default;

 private:
  int32_t id_ = 0;
  OrdinalOrName window_class_;
  OrdinalOrName title_;
  std::vector<uint8_t> creation_data_;
};

// A control read from a DLGITEMTEMPLATE.
class DialogItemRegular final : public DialogItem {
 public:
  DialogItemRegular() = default;
  DialogItemRegular(const DialogItemRegular&) = default;
  DialogItemRegular& operator=(const DialogItemRegular&) = default;
  ~DialogItemRegular() override;
};

// A control read from a DLGITEMTEMPLATEEX.
class DialogItemEx final : public DialogItem {
 public:
  DialogItemEx() = default;
  DialogItemEx(const DialogItemEx&) = default;
  DialogItemEx& operator=(const DialogItemEx&) = default;
  ~DialogItemEx() override;

  uint32_t help_id() const { return help_id_; }
  void set_help_id(uint32_t help_id) { help_id_ = help_id; }

 private:
  uint32_t help_id_ = 0;
};

}  // namespace morv::pe
