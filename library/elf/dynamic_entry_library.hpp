#pragma once
// A DT_NEEDED entry: the file name of a needed library.
#include <ostream>
#include <string>

#include "elf/dynamic_entry.hpp"

namespace morv {

// The text is authoritative; the builder stores its new string-table offset into the value.
class DynamicEntryLibrary : public DynamicEntry {
 public:
  explicit DynamicEntryLibrary(std::string name);
  DynamicEntryLibrary(const details::Elf64_Dyn& dyn, MachineType machine);
  DynamicEntryLibrary(const details::Elf32_Dyn& dyn, MachineType machine);
  DynamicEntryLibrary(const DynamicEntryLibrary&) = default;
  DynamicEntryLibrary& operator=(const DynamicEntryLibrary&) = default;
  ~DynamicEntryLibrary() override;

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  void accept(Visitor& visitor) const override;
  std::unique_ptr<DynamicEntry> clone() const override;
  std::ostream& print(std::ostream& os) const override;

 private:
  std::string name_;
};

}  // namespace morv
