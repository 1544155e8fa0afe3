#pragma once
// A DT_FLAGS or DT_FLAGS_1 entry; the value holds the flag bits.
#include <cstdint>
#include <ostream>
#include <vector>

#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_flag.hpp"

namespace morv {

class DynamicEntryFlags : public DynamicEntry {
 public:
  DynamicEntryFlags(DynamicTag tag, uint64_t value) : DynamicEntry(tag, value) {}
  DynamicEntryFlags(const details::Elf64_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}
  DynamicEntryFlags(const details::Elf32_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}
  DynamicEntryFlags(const DynamicEntryFlags&) = default;
  DynamicEntryFlags& operator=(const DynamicEntryFlags&) = default;

  // False for a flag of the other family and on an entry that is neither DT_FLAGS nor DT_FLAGS_1.
  bool has(DynamicFlag flag) const;
  // The set flags, in ascending order; bits no flag names are left out.
  std::vector<DynamicFlag> flags() const;
  // Sets the flag's bit when its family matches the entry's tag, else changes nothing.
  void add(DynamicFlag flag);

  void accept(Visitor& visitor) const override;
  std::unique_ptr<DynamicEntry> clone() const override;
  std::ostream& print(std::ostream& os) const override;
};

}  // namespace morv
