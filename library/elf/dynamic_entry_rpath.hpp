#pragma once
// A DT_RPATH entry: a search path list, directories separated by ':'.
#include <ostream>
#include <string>
#include <vector>

#include "elf/dynamic_entry.hpp"

namespace morv {

// The text is authoritative; the builder stores its new string-table offset into the value.
class DynamicEntryRpath : public DynamicEntry {
 public:
  explicit DynamicEntryRpath(std::string rpath);
  DynamicEntryRpath(const details::Elf64_Dyn& dyn, MachineType machine);
  DynamicEntryRpath(const details::Elf32_Dyn& dyn, MachineType machine);
  DynamicEntryRpath(const DynamicEntryRpath&) = default;
  DynamicEntryRpath& operator=(const DynamicEntryRpath&) = default;
  ~DynamicEntryRpath() override;

  const std::string& rpath() const { return rpath_; }
  void set_rpath(std::string rpath) { rpath_ = std::move(rpath); }

  std::vector<std::string> paths() const;
  void set_paths(const std::vector<std::string>& paths);
  DynamicEntryRpath& append(std::string path);

  void accept(Visitor& visitor) const override;
  std::unique_ptr<DynamicEntry> clone() const override;
  std::ostream& print(std::ostream& os) const override;

 private:
  std::string rpath_;
};

}  // namespace morv
