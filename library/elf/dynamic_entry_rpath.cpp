/*
 * Keeps the search path of a DT_RPATH entry as one joined string and converts it to and from a
 * list of directories on demand. paths() splits the string, set_paths() replaces it, and append()
 * chains the two, so no separate list has to be kept in step.
 */
#include "elf/dynamic_entry_rpath.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"
#include "elf/dynamic_entry_path_list.hpp"

namespace morv {

DynamicEntryRpath::DynamicEntryRpath(std::string rpath) : DynamicEntry(DynamicTag::RPATH, 0), rpath_(std::move(rpath)) {}

// Only the raw record is passed on; rpath_ starts empty here and has to be set afterwards.
DynamicEntryRpath::DynamicEntryRpath(const details::Elf64_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

DynamicEntryRpath::DynamicEntryRpath(const details::Elf32_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

DynamicEntryRpath::~DynamicEntryRpath() = default;

std::vector<std::string> DynamicEntryRpath::paths() const { return split_path_list(rpath_); }

void DynamicEntryRpath::set_paths(const std::vector<std::string>& paths) { rpath_ = join_path_list(paths); }

DynamicEntryRpath& DynamicEntryRpath::append(std::string path) {
  std::vector<std::string> list = paths();
  list.push_back(std::move(path));
  // The whole text is rebuilt from the list, not extended in place.
  set_paths(list);
  return *this;
}

void DynamicEntryRpath::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<DynamicEntry> DynamicEntryRpath::clone() const { return std::make_unique<DynamicEntryRpath>(*this); }

std::ostream& DynamicEntryRpath::print(std::ostream& os) const {
  DynamicEntry::print(os);
  os << fmt::format("{:<10}", rpath_);
  return os;
}

}  // namespace morv
