/*
 * Extends the plain entry with a vector of addresses that is filled separately from the tag and
 * value. Changing the list does not touch the value, and setting the value does not touch the
 * list.
 */
#pragma once
// A DT_INIT_ARRAY, DT_FINI_ARRAY or DT_PREINIT_ARRAY entry with the function addresses it lists.
#include <cstdint>
#include <ostream>
#include <vector>

#include "elf/dynamic_entry.hpp"

namespace morv {

class DynamicEntryArray : public DynamicEntry {
 public:
  using array_t = std::vector<uint64_t>;

  explicit DynamicEntryArray(DynamicTag tag) : DynamicEntry(tag, 0) {}
  DynamicEntryArray(const details::Elf64_Dyn& dyn, MachineType machine);
  DynamicEntryArray(const details::Elf32_Dyn& dyn, MachineType machine);
  DynamicEntryArray(const DynamicEntryArray&) = default;
  DynamicEntryArray& operator=(const DynamicEntryArray&) = default;
  ~DynamicEntryArray() override;

  // Gives direct access to the stored list, so edits through the reference change the entry
  // itself.
  array_t& array() { return array_; }
  const array_t& array() const { return array_; }
  void set_array(array_t array) { array_ = std::move(array); }

  void accept(Visitor& visitor) const override;
  std::unique_ptr<DynamicEntry> clone() const override;
  std::ostream& print(std::ostream& os) const override;

 private:
  array_t array_;
};

}  // namespace morv
