#pragma once
// What a dialog template and each of its controls both carry: the two style words and the
// rectangle in dialog units.
#include <cstdint>

namespace morv::pe {

class DialogFrame {
 public:
  uint32_t style() const { return style_; }
  void set_style(uint32_t style) { style_ = style; }
  uint32_t extended_style() const { return extended_style_; }
  void set_extended_style(uint32_t style) { extended_style_ = style; }
  int16_t x() const { return x_; }
  int16_t y() const { return y_; }
  int16_t cx() const { return cx_; }
  int16_t cy() const { return cy_; }
  void set_geometry(int16_t x, int16_t y, int16_t cx, int16_t cy) {
    x_ = x;
    y_ = y;
    cx_ = cx;
    cy_ = cy;
  }

 protected:
  DialogFrame() = default;
  DialogFrame(const DialogFrame&) = default;
  DialogFrame& operator=(const DialogFrame&) = default;
  ~DialogFrame() = default;

 private:
  uint32_t style_ = 0;
  uint32_t extended_style_ = 0;
  int16_t x_ = 0;
  int16_t y_ = 0;
  int16_t cx_ = 0;
  int16_t cy_ = 0;
};

}  // namespace morv::pe
