/*
 * Builds, copies and prints an entry that carries a list of addresses beside its tag and value.
 * Construction from a table record sets only the tag and value and leaves the list empty.
 */
#include "elf/dynamic_entry_array.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"

namespace morv {

DynamicEntryArray::DynamicEntryArray(const details::Elf64_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

DynamicEntryArray::DynamicEntryArray(const details::Elf32_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

DynamicEntryArray::~DynamicEntryArray() = default;

void DynamicEntryArray::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<DynamicEntry> DynamicEntryArray::clone() const { return std::make_unique<DynamicEntryArray>(*this); }

// Addresses 0x10 and 0x20 print as [0x0010, 0020] after the base entry's text.
std::ostream& DynamicEntryArray::print(std::ostream& os) const {
  DynamicEntry::print(os);
  // One format over the joined list: "0x" stands once, before the first value.
  os << "[" << fmt::format("0x{:04x}", fmt::join(array_, ", ")) << "]";
  return os;
}

}  // namespace morv
