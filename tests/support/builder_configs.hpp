#pragma once
// Builder configurations for tests: every table switch off, or only the named ones on.
#include <initializer_list>

#include "elf/builder/builder_config.hpp"

namespace morv::test {

using BuilderSwitch = bool BuilderConfig::*;

// The force and keep switches stay at their defaults (off).
inline BuilderConfig only_switches(std::initializer_list<BuilderSwitch> on) {
  BuilderConfig config;
  for (BuilderSwitch flag :
       {&BuilderConfig::rebuild_sysv_hash, &BuilderConfig::rebuild_dynstr, &BuilderConfig::rebuild_dynamic,
        &BuilderConfig::rebuild_fini_array, &BuilderConfig::rebuild_gnu_hash, &BuilderConfig::rebuild_init_array,
        &BuilderConfig::rebuild_interpreter, &BuilderConfig::rebuild_plt_relocations,
        &BuilderConfig::rebuild_notes, &BuilderConfig::rebuild_preinit_array, &BuilderConfig::rebuild_relr,
        &BuilderConfig::rebuild_android_relocations, &BuilderConfig::rebuild_dynamic_relocations,
        &BuilderConfig::rebuild_symtab, &BuilderConfig::rebuild_verdef, &BuilderConfig::rebuild_verneed,
        &BuilderConfig::rebuild_versym, &BuilderConfig::rebuild_dynsym, &BuilderConfig::rebuild_core_notes}) {
    config.*flag = false;
  }
  for (BuilderSwitch flag : on) {
    config.*flag = true;
  }
  return config;
}

inline BuilderConfig every_switch_off() { return only_switches({}); }

}  // namespace morv::test
