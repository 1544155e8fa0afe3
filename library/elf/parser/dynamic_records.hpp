#pragma once
// The dynamic-record helpers the dynamic-table phases share.
#include <memory>

#include "elf/dynamic_entry.hpp"
#include "elf/machine_type.hpp"

namespace morv::dynamic_records {

// The machine-independent tag of a record (an ELF32 d_tag sign-extended first).
template <class Dyn>
DynamicTag tag_of(const Dyn& record, MachineType machine) {
  return DynamicEntry(record, machine).tag();
}

// The entry kind the record's tag calls for, with the record's tag and value and no text or
// values yet.
std::unique_ptr<DynamicEntry> make_entry(const details::Elf32_Dyn& record, MachineType machine);
std::unique_ptr<DynamicEntry> make_entry(const details::Elf64_Dyn& record, MachineType machine);

}  // namespace morv::dynamic_records
