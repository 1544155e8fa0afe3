/*
 * Holds the DT_RUNPATH search path as a single string and derives the directory list from it at
 * each call. Edits go the other way: set_paths() joins a list into the string, and append()
 * splits, adds and joins again.
 */
#include "elf/dynamic_entry_runpath.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"
#include "elf/dynamic_entry_path_list.hpp"

namespace morv {

DynamicEntryRunPath::DynamicEntryRunPath(std::string runpath) : DynamicEntry(DynamicTag::RUNPATH, 0), runpath_(std::move(runpath)) {}

// The record supplies no text, so runpath_ is empty until a caller sets it.
DynamicEntryRunPath::DynamicEntryRunPath(const details::Elf64_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

DynamicEntryRunPath::DynamicEntryRunPath(const details::Elf32_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

DynamicEntryRunPath::~DynamicEntryRunPath() = default;

std::vector<std::string> DynamicEntryRunPath::paths() const { return split_path_list(runpath_); }

void DynamicEntryRunPath::set_paths(const std::vector<std::string>& paths) { runpath_ = join_path_list(paths); }

DynamicEntryRunPath& DynamicEntryRunPath::append(const std::string& path) {
  std::vector<std::string> list = paths();
  // The path is copied into the list before runpath_ is rewritten, so a reference to this entry's
  // own text may be passed.
  list.push_back(path);
  set_paths(list);
  return *this;
}

void DynamicEntryRunPath::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<DynamicEntry> DynamicEntryRunPath::clone() const { return std::make_unique<DynamicEntryRunPath>(*this); }

std::ostream& DynamicEntryRunPath::print(std::ostream& os) const {
  DynamicEntry::print(os);
  os << fmt::format("{:<10}", runpath_);
  return os;
}

}  // namespace morv
