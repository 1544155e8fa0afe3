#pragma once
// A DT_RUNPATH entry: the search path list, directories separated by ':'.
#include <string>
#include <utility>

#include "elf/dynamic_entry_text.hpp"

namespace morv {

class DynamicEntryRunPath : public DynamicEntryPathList<DynamicEntryRunPath, DynamicTag::RUNPATH> {
 public:
  using DynamicEntryPathList::DynamicEntryPathList;

  const std::string& runpath() const { return text_; }
  void set_runpath(std::string runpath) { text_ = std::move(runpath); }
};

}  // namespace morv
