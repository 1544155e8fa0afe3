#pragma once
// A DT_SONAME entry: the name of this shared object.
#include <ostream>
#include <string>

#include "elf/dynamic_entry.hpp"

namespace morv {

// The text is authoritative; the builder stores its new string-table offset into the value.
class DynamicSharedObject : public DynamicEntry {
 public:
  explicit DynamicSharedObject(std::string name);
  DynamicSharedObject(const details::Elf64_Dyn& dyn, MachineType machine);
  DynamicSharedObject(const details::Elf32_Dyn& dyn, MachineType machine);
  DynamicSharedObject(const DynamicSharedObject&) = default;
  DynamicSharedObject& operator=(const DynamicSharedObject&) = default;
  ~DynamicSharedObject() override;

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  void accept(Visitor& visitor) const override;
  std::unique_ptr<DynamicEntry> clone() const override;
  std::ostream& print(std::ostream& os) const override;

 private:
  std::string name_;
};

}  // namespace morv
