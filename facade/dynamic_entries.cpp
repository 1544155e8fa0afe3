#include "facade/dynamic_entries.hpp"

#include <utility>

#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"

namespace morv {
namespace {

// The kind wrapper when the object is of the class its tag calls for; an entry of that tag
// built as a plain DynamicEntry stays Generic, so no kind operation meets the wrong class.
template <class Wrapper, class Model>
DynamicEntries as_kind(ELF_DynamicEntry entry) {
  DynamicEntry* object = entry.object();
  if (dynamic_cast<Model*>(object) == nullptr) {
    return entry;
  }
  const bool owned = entry.owned();
  return Wrapper(entry.release(), owned);
}

}  // namespace

DynamicEntries classify_dynamic_entry(ELF_DynamicEntry entry) {
  switch (static_cast<DynamicTag>(entry.tag())) {
    case DynamicTag::NEEDED: return as_kind<ELF_DynamicEntryLibrary, DynamicEntryLibrary>(std::move(entry));
    case DynamicTag::INIT_ARRAY:
    case DynamicTag::FINI_ARRAY:
    case DynamicTag::PREINIT_ARRAY:
      return as_kind<ELF_DynamicEntryArray, DynamicEntryArray>(std::move(entry));
    case DynamicTag::RPATH: return as_kind<ELF_DynamicEntryRpath, DynamicEntryRpath>(std::move(entry));
    case DynamicTag::RUNPATH: return as_kind<ELF_DynamicEntryRunPath, DynamicEntryRunPath>(std::move(entry));
    case DynamicTag::SONAME: return as_kind<ELF_DynamicSharedObject, DynamicSharedObject>(std::move(entry));
    case DynamicTag::FLAGS:
    case DynamicTag::FLAGS_1:
      return as_kind<ELF_DynamicEntryFlags, DynamicEntryFlags>(std::move(entry));
    default: return entry;
  }
}

}  // namespace morv
