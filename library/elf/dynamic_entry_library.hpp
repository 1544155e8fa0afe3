#pragma once
// A DT_NEEDED entry: the file name of a needed library.
#include <string>
#include <utility>

#include "elf/dynamic_entry_text.hpp"

namespace morv {

class DynamicEntryLibrary : public DynamicEntryText<DynamicEntryLibrary, DynamicTag::NEEDED> {
 public:
  using DynamicEntryText::DynamicEntryText;

  const std::string& name() const { return text_; }
  void set_name(std::string name) { text_ = std::move(name); }
};

}  // namespace morv
