/*
 * Builds, copies and prints the entry that names a needed library. An entry made from a name
 * starts with value 0, while one made from a table record takes its tag and value from there and
 * gets no name here.
 */
#include "elf/dynamic_entry_library.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"

namespace morv {

DynamicEntryLibrary::DynamicEntryLibrary(std::string name) : DynamicEntry(DynamicTag::NEEDED, 0), name_(std::move(name)) {}

DynamicEntryLibrary::DynamicEntryLibrary(const details::Elf64_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

DynamicEntryLibrary::DynamicEntryLibrary(const details::Elf32_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

DynamicEntryLibrary::~DynamicEntryLibrary() = default;

void DynamicEntryLibrary::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<DynamicEntry> DynamicEntryLibrary::clone() const { return std::make_unique<DynamicEntryLibrary>(*this); }

std::ostream& DynamicEntryLibrary::print(std::ostream& os) const {
  DynamicEntry::print(os);
  // Pads short names to ten characters and never cuts longer ones.
  os << fmt::format("{:<10}", name_);
  return os;
}

}  // namespace morv
