#pragma once
// The shared shape of the dynamic entries that stand for a text of the dynamic string table
// (DT_NEEDED, DT_SONAME, DT_RPATH, DT_RUNPATH). The text is authoritative: an entry read from
// a file keeps its old d_val, a new one has 0, and the builder stores the text's offset in the
// new string table into the value when it writes.
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/visitor.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_path_list.hpp"

namespace morv {

// Writes the common line and the text padded to 10 characters.
std::ostream& print_text_entry(std::ostream& os, const DynamicEntry& entry, const std::string& text);

template <class Self, DynamicTag TAG>
class DynamicEntryText : public DynamicEntry {
 public:
  explicit DynamicEntryText(std::string text) : DynamicEntry(TAG, 0), text_(std::move(text)) {}
  DynamicEntryText(const details::Elf64_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}
  DynamicEntryText(const details::Elf32_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

  void accept(Visitor& visitor) const override { visitor.visit(static_cast<const Self&>(*this)); }
  std::unique_ptr<DynamicEntry> clone() const override {
    return std::make_unique<Self>(static_cast<const Self&>(*this));
  }
  std::ostream& print(std::ostream& os) const override { return print_text_entry(os, *this, text_); }

 protected:
  std::string text_;
};

// A text that is a ':'-separated list of directories.
template <class Self, DynamicTag TAG>
class DynamicEntryPathList : public DynamicEntryText<Self, TAG> {
 public:
  using DynamicEntryText<Self, TAG>::DynamicEntryText;

  std::vector<std::string> paths() const { return split_path_list(this->text_); }
  void set_paths(const std::vector<std::string>& paths) { this->text_ = join_path_list(paths); }

  // Re-joins the list with the path at the end, so a leading ':' of the old list is dropped.
  Self& append(std::string path) {
    std::vector<std::string> list = paths();
    list.push_back(std::move(path));
    set_paths(list);
    return static_cast<Self&>(*this);
  }
};

}  // namespace morv
