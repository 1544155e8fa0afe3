#pragma once
// A DT_SONAME entry: the name of this shared object.
#include <string>
#include <utility>

#include "elf/dynamic_entry_text.hpp"

namespace morv {

class DynamicSharedObject : public DynamicEntryText<DynamicSharedObject, DynamicTag::SONAME> {
 public:
  using DynamicEntryText::DynamicEntryText;

  const std::string& name() const { return text_; }
  void set_name(std::string name) { text_ = std::move(name); }
};

}  // namespace morv
