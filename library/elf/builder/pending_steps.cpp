// TEMPORARY: the sizing steps, encoders, placement and writers whose tables are not built yet.
// Each one moves to its own file when it lands, and its row leaves kPendingTables below. Until
// then a pending table that the configuration asks for and the file holds fails the build (an
// edit of it could not be written), and one the file does not hold is switched off.
#include <array>

#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/file_type.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {
namespace {

bool has_tag(const Binary& b, DynamicTag tag) { return b.get_dynamic_entry(tag) != nullptr; }
bool has_segment(const Binary& b, SegmentType type) { return b.get_segment(type) != nullptr; }

struct PendingTable {
  bool BuilderConfig::*rebuild;
  const char* name;
  bool (*present)(const Binary&);
};

// The dynamic string table waits for every writer that names its strings: rewriting it alone
// would leave DT_NEEDED, the symbols and the versions pointing at other strings.
constexpr std::array kPendingTables = {
    PendingTable{&BuilderConfig::rebuild_sysv_hash, "SysV hash table",
                 [](const Binary& b) { return has_tag(b, DynamicTag::HASH); }},
    PendingTable{&BuilderConfig::rebuild_gnu_hash, "GNU hash table",
                 [](const Binary& b) { return has_tag(b, DynamicTag::GNU_HASH); }},
    PendingTable{&BuilderConfig::rebuild_dynstr, "dynamic string table",
                 [](const Binary& b) { return has_tag(b, DynamicTag::STRTAB); }},
    PendingTable{&BuilderConfig::rebuild_dynamic, "dynamic table",
                 [](const Binary& b) { return has_segment(b, SegmentType::DYNAMIC); }},
    PendingTable{&BuilderConfig::rebuild_dynsym, "dynamic symbol table",
                 [](const Binary& b) { return has_tag(b, DynamicTag::SYMTAB); }},
    PendingTable{&BuilderConfig::rebuild_versym, "symbol version table",
                 [](const Binary& b) { return has_tag(b, DynamicTag::VERSYM); }},
    PendingTable{&BuilderConfig::rebuild_verdef, "version definitions",
                 [](const Binary& b) { return has_tag(b, DynamicTag::VERDEF); }},
    PendingTable{&BuilderConfig::rebuild_verneed, "version requirements",
                 [](const Binary& b) { return has_tag(b, DynamicTag::VERNEED); }},
    PendingTable{&BuilderConfig::rebuild_init_array, "init array",
                 [](const Binary& b) { return has_tag(b, DynamicTag::INIT_ARRAY); }},
    PendingTable{&BuilderConfig::rebuild_fini_array, "fini array",
                 [](const Binary& b) { return has_tag(b, DynamicTag::FINI_ARRAY); }},
    PendingTable{&BuilderConfig::rebuild_preinit_array, "preinit array",
                 [](const Binary& b) { return has_tag(b, DynamicTag::PREINIT_ARRAY); }},
    PendingTable{&BuilderConfig::rebuild_interpreter, "interpreter",
                 [](const Binary& b) {
                   return has_segment(b, SegmentType::INTERP) || !b.interpreter().empty();
                 }},
    PendingTable{&BuilderConfig::rebuild_notes, "notes",
                 [](const Binary& b) {
                   return b.header().file_type() != FileType::CORE && has_segment(b, SegmentType::NOTE);
                 }},
    PendingTable{&BuilderConfig::rebuild_core_notes, "core notes",
                 [](const Binary& b) {
                   return b.header().file_type() == FileType::CORE && has_segment(b, SegmentType::NOTE);
                 }},
};

}  // namespace

Status Builder::refuse_pending_tables() {
  for (const PendingTable& table : kPendingTables) {
    if (!(config_.*table.rebuild)) {
      continue;
    }
    if (table.present(binary_)) {
      log_error("Rewriting the {} is not supported yet", table.name);
      return ErrorCode::BUILD_FAILED;
    }
    config_.*table.rebuild = false;
  }
  return {};
}

// --- Sizing steps of pending tables: their switches are off, so they decide nothing.
void Builder::size_interpreter() {}
void Builder::size_notes() {}
void Builder::size_gnu_hash() {}
void Builder::size_sysv_hash() {}
template <class ELF>
void Builder::size_dynamic() {}
template <class ELF>
void Builder::size_dynsym() {}
template <class ELF>
void Builder::size_arrays() {}
void Builder::size_versym() {}
Status Builder::size_verdef() { return {}; }
void Builder::size_verneed() {}

// --- Encoders of pending tables.
uint64_t ExeLayout::notes_size() { return 0; }
uint64_t ExeLayout::gnu_hash_size() { return 0; }

// --- Writers of pending tables: never reached while their switches are off.
#define MORV_PENDING_WRITER(name)                       \
  template <class ELF>                                  \
  Status Builder::name() {                              \
    log_error("{} is not built yet", #name);            \
    return ErrorCode::UNIMPLEMENTED;                    \
  }
MORV_PENDING_WRITER(write_hash_tables)
MORV_PENDING_WRITER(write_interpreter)
MORV_PENDING_WRITER(write_notes)
MORV_PENDING_WRITER(write_dynamic)
MORV_PENDING_WRITER(write_dynamic_symbols)
MORV_PENDING_WRITER(write_symbol_versions)
MORV_PENDING_WRITER(write_version_definitions)
MORV_PENDING_WRITER(write_version_requirements)
#undef MORV_PENDING_WRITER

#define MORV_PENDING_INSTANTIATE(ELF)                                  \
  template void Builder::size_dynamic<ELF>();                          \
  template void Builder::size_dynsym<ELF>();                           \
  template void Builder::size_arrays<ELF>();                           \
  template Status Builder::write_hash_tables<ELF>();                   \
  template Status Builder::write_interpreter<ELF>();                   \
  template Status Builder::write_notes<ELF>();                         \
  template Status Builder::write_dynamic<ELF>();                       \
  template Status Builder::write_dynamic_symbols<ELF>();               \
  template Status Builder::write_symbol_versions<ELF>();               \
  template Status Builder::write_version_definitions<ELF>();           \
  template Status Builder::write_version_requirements<ELF>();
MORV_PENDING_INSTANTIATE(ELF32)
MORV_PENDING_INSTANTIATE(ELF64)
#undef MORV_PENDING_INSTANTIATE

}  // namespace morv
