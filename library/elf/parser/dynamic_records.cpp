/*
 * Picks the DynamicEntry class for a raw dynamic record. Both make_entry overloads, for ELF32 and
 * ELF64, run through one template, which asks is_string_tag first and then switches on the tag.
 * Whatever class is picked is built from the same two things, the record and the machine.
 */
#include "elf/parser/dynamic_records.hpp"

#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_entry_string.hpp"
#include "elf/dynamic_shared_object.hpp"

namespace morv::dynamic_records {
namespace {

// A processor-specific tag carries its group in the upper half and so matches none of these.
template <class Dyn>
std::unique_ptr<DynamicEntry> make(const Dyn& record, MachineType machine) {
  // The cases below are machine-independent tags, so the raw d_tag has to go through tag_of before
  // it is compared.
  const DynamicTag tag = tag_of(record, machine);
  // Tested before the switch, so a tag that counts as a string tag never reaches the cases there.
  if (is_string_tag(tag)) {
    return std::make_unique<DynamicEntryString>(record, machine);
  }
  switch (tag) {
    case DynamicTag::NEEDED:
      return std::make_unique<DynamicEntryLibrary>(record, machine);
    case DynamicTag::SONAME:
      return std::make_unique<DynamicSharedObject>(record, machine);
    case DynamicTag::RPATH:
      return std::make_unique<DynamicEntryRpath>(record, machine);
    case DynamicTag::RUNPATH:
      return std::make_unique<DynamicEntryRunPath>(record, machine);
    case DynamicTag::INIT_ARRAY:
    case DynamicTag::FINI_ARRAY:
    case DynamicTag::PREINIT_ARRAY:
      return std::make_unique<DynamicEntryArray>(record, machine);
    case DynamicTag::FLAGS:
    case DynamicTag::FLAGS_1:
      return std::make_unique<DynamicEntryFlags>(record, machine);
    // An unlisted tag still gives an entry, so the result is never null.
    default:
      return std::make_unique<DynamicEntry>(record, machine);
  }
}

}  // namespace

std::unique_ptr<DynamicEntry> make_entry(const details::Elf32_Dyn& record, MachineType machine) {
  return make(record, machine);
}

std::unique_ptr<DynamicEntry> make_entry(const details::Elf64_Dyn& record, MachineType machine) {
  return make(record, machine);
}

}  // namespace morv::dynamic_records
