#pragma once
// One entry of the dynamic table: a machine-independent tag and its d_val / d_ptr.
#include <cstdint>
#include <memory>
#include <ostream>

#include "core/elf_records.hpp"
#include "core/object.hpp"
#include "elf/dynamic_tag.hpp"
#include "elf/machine_type.hpp"

namespace morv {

class DynamicEntry : public Object {
 public:
  DynamicEntry(DynamicTag tag, uint64_t value) : tag_(tag), value_(value) {}
  DynamicEntry(const details::Elf64_Dyn& dyn, MachineType machine);
  // The signed 32-bit d_tag is sign-extended, d_val zero-extended.
  DynamicEntry(const details::Elf32_Dyn& dyn, MachineType machine);
  DynamicEntry(const DynamicEntry&) = default;
  DynamicEntry& operator=(const DynamicEntry&) = default;
  ~DynamicEntry() override;

  void accept(Visitor& visitor) const override;
  virtual std::unique_ptr<DynamicEntry> clone() const;
  // Writes the entry's line, without a line end.
  virtual std::ostream& print(std::ostream& os) const;

  DynamicTag tag() const { return tag_; }
  uint64_t value() const { return value_; }
  void set_value(uint64_t value) { value_ = value; }

  // The entry kind that models the tag; text and array kinds start with value 0 and no content.
  static std::unique_ptr<DynamicEntry> create(DynamicTag tag, uint64_t value);

  // Raw d_tag (ELF32 ones already sign-extended) to the machine-independent tag, and back.
  static DynamicTag tag_from_value(uint64_t raw, MachineType machine);
  static uint64_t tag_to_value(DynamicTag tag);

 private:
  DynamicTag tag_;
  uint64_t value_;
};

std::ostream& operator<<(std::ostream& os, const DynamicEntry& entry);

}  // namespace morv
