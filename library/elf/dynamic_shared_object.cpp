/*
 * Represents the DT_SONAME entry as a base record plus the name it stands for. Copies, visits and
 * printing work on both parts, so a clone carries its own name.
 */
#include "elf/dynamic_shared_object.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"

namespace morv {

DynamicSharedObject::DynamicSharedObject(std::string name) : DynamicEntry(DynamicTag::SONAME, 0), name_(std::move(name)) {}

// name_ stays empty after construction from a record, since only the tag and value are in it.
DynamicSharedObject::DynamicSharedObject(const details::Elf64_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

DynamicSharedObject::DynamicSharedObject(const details::Elf32_Dyn& dyn, MachineType machine) : DynamicEntry(dyn, machine) {}

DynamicSharedObject::~DynamicSharedObject() = default;

void DynamicSharedObject::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<DynamicEntry> DynamicSharedObject::clone() const { return std::make_unique<DynamicSharedObject>(*this); }

std::ostream& DynamicSharedObject::print(std::ostream& os) const {
  // The base part goes first, so the name ends the line.
  DynamicEntry::print(os);
  os << fmt::format("{:<10}", name_);
  return os;
}

}  // namespace morv
