#pragma once
// A DT_RPATH entry: the search path list, directories separated by ':'.
#include <string>
#include <utility>

#include "elf/dynamic_entry_text.hpp"

namespace morv {

class DynamicEntryRpath : public DynamicEntryPathList<DynamicEntryRpath, DynamicTag::RPATH> {
 public:
  using DynamicEntryPathList::DynamicEntryPathList;

  const std::string& rpath() const { return text_; }
  void set_rpath(std::string rpath) { text_ = std::move(rpath); }
};

}  // namespace morv
