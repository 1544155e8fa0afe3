#pragma once
// A DT_RUNPATH entry: a search path list, directories separated by ':'.
#include <ostream>
#include <string>
#include <vector>

#include "elf/dynamic_entry.hpp"

namespace morv {

// The text is authoritative; the builder stores its new string-table offset into the value.
class DynamicEntryRunPath : public DynamicEntry {
 public:
  explicit DynamicEntryRunPath(std::string runpath);
  DynamicEntryRunPath(const details::Elf64_Dyn& dyn, MachineType machine);
  DynamicEntryRunPath(const details::Elf32_Dyn& dyn, MachineType machine);
  DynamicEntryRunPath(const DynamicEntryRunPath&) = default;
  DynamicEntryRunPath& operator=(const DynamicEntryRunPath&) = default;
  ~DynamicEntryRunPath() override;

  const std::string& runpath() const { return runpath_; }
  void set_runpath(std::string runpath) { runpath_ = std::move(runpath); }

  std::vector<std::string> paths() const;
  void set_paths(const std::vector<std::string>& paths);
  DynamicEntryRunPath& append(const std::string& path);

  void accept(Visitor& visitor) const override;
  std::unique_ptr<DynamicEntry> clone() const override;
  std::ostream& print(std::ostream& os) const override;

 private:
  std::string runpath_;
};

}  // namespace morv
