#pragma once
// The switches of one build. The defaults are the values the command-line tool passes.
#include <cstdint>

namespace morv {

struct BuilderConfig {
  bool rebuild_sysv_hash = true;
  bool rebuild_dynstr = true;
  bool rebuild_dynamic = true;
  bool rebuild_fini_array = true;
  bool rebuild_gnu_hash = true;
  bool rebuild_init_array = true;
  bool rebuild_interpreter = true;
  bool rebuild_plt_relocations = true;
  bool rebuild_notes = false;
  bool rebuild_preinit_array = true;
  bool rebuild_relr = true;
  bool rebuild_android_relocations = true;
  bool rebuild_dynamic_relocations = true;
  bool rebuild_symtab = true;
  bool rebuild_verdef = true;
  bool rebuild_verneed = true;
  bool rebuild_versym = true;
  bool rebuild_dynsym = true;
  bool rebuild_core_notes = true;
  // Move every enabled table even when it did not grow.
  bool force_relocation = false;
  // With force_relocation: leave the dynamic table in place unless it grew.
  bool force_skips_dynamic = false;
  // Keep version requirements that have no auxiliary entries.
  bool keep_empty_verneed = false;
};

static_assert(sizeof(BuilderConfig) == 22, "one byte per switch");

}  // namespace morv
