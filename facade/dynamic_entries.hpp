#pragma once
// The tool's tagged view of one dynamic entry, chosen by its tag.
#include <variant>

#include "facade/elf_dynamic_entry.hpp"

namespace morv {

// Library (DT_NEEDED), Array (DT_INIT_ARRAY, DT_FINI_ARRAY, DT_PREINIT_ARRAY), Rpath (DT_RPATH),
// RunPath (DT_RUNPATH), SharedObject (DT_SONAME), Flags (DT_FLAGS, DT_FLAGS_1), and Generic
// (a plain ELF_DynamicEntry) for every other tag.
using DynamicEntries = std::variant<ELF_DynamicEntryLibrary, ELF_DynamicEntryArray, ELF_DynamicEntryRpath,
                                    ELF_DynamicEntryRunPath, ELF_DynamicSharedObject, ELF_DynamicEntryFlags,
                                    ELF_DynamicEntry>;

// Takes the wrapper over (same object, same ownership). The tag is compared as a whole 64-bit
// value, so a processor-specific tag with its group above bit 31 is Generic.
DynamicEntries classify_dynamic_entry(ELF_DynamicEntry entry);

}  // namespace morv
