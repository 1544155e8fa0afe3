/*
 * Implements the tool's handle on a parsed ELF file by forwarding each call to the library's
 * Binary and wrapping what comes back. Lookups turn a null pointer into an empty optional, so a
 * wrapper they return has an object behind it. Those wrappers point into the Binary and must not
 * outlive this object. Edits change the Binary in memory, and write() then builds the image and
 * saves it.
 */
#include "facade/elf_binary.hpp"

#include <utility>

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version_requirement.hpp"

namespace morv {

ELF_Header ELF_Binary::header() const { return ELF_Header(&binary_->header()); }

std::string ELF_Binary::interpreter() const { return binary_->interpreter(); }

void ELF_Binary::set_interpreter(std::string path) { binary_->set_interpreter(std::move(path)); }

std::optional<ELF_DynamicEntry> ELF_Binary::get_dynamic_entry(uint64_t tag) const {
  if (DynamicEntry* entry = binary_->get_dynamic_entry(static_cast<DynamicTag>(tag))) {
    return ELF_DynamicEntry(entry, false);
  }
  return std::nullopt;
}

ELF_DynamicEntry ELF_Binary::add_dynamic_entry(const ELF_DynamicEntry& entry) {
  // The argument's object is dereferenced, so a wrapper emptied by release() must not come here.
  // The result wraps the Binary's copy; later changes to the caller's entry do not reach it.
  return ELF_DynamicEntry(&binary_->add_dynamic_entry(*entry.object()), false);
}

// Wrappers handed out earlier for entries with this tag dangle afterwards, since the entries are
// deleted.
void ELF_Binary::remove_dynamic_entries(uint64_t tag) {
  binary_->remove_dynamic_entries(static_cast<DynamicTag>(tag));
}

std::optional<ELF_Symbol> ELF_Binary::get_dynamic_symbol(const std::string& name) const {
  if (Symbol* symbol = binary_->get_dynamic_symbol(name)) {
    return ELF_Symbol(symbol);
  }
  return std::nullopt;
}

std::optional<ELF_DynamicEntryLibrary> ELF_Binary::get_library(const std::string& name) const {
  if (DynamicEntryLibrary* library = binary_->get_library(name)) {
    return ELF_DynamicEntryLibrary(library, false);
  }
  return std::nullopt;
}

ELF_DynamicEntryLibrary ELF_Binary::add_library(std::string name) {
  return ELF_DynamicEntryLibrary(&binary_->add_library(std::move(name)), false);
}

void ELF_Binary::remove_library(const std::string& name) { binary_->remove_library(name); }

std::optional<ELF_Segment> ELF_Binary::get_segment(uint64_t type) const {
  if (Segment* segment = binary_->get_segment(static_cast<SegmentType>(type))) {
    return ELF_Segment(segment, false);
  }
  return std::nullopt;
}

std::optional<ELF_Segment> ELF_Binary::add_segment(const ELF_Segment& segment) {
  if (Segment* added = binary_->add_segment(*segment.object(), 0)) {
    return ELF_Segment(added, false);
  }
  return std::nullopt;
}

std::optional<ELF_SymbolVersionRequirement> ELF_Binary::find_version_requirement(
    const std::string& library) const {
  if (SymbolVersionRequirement* requirement = binary_->find_version_requirement(library)) {
    // The Binary goes along because remove_aux_requirement() needs its symbol versions.
    return ELF_SymbolVersionRequirement(requirement, binary_.get());
  }
  return std::nullopt;
}

bool ELF_Binary::remove_version_requirement(const std::string& library) {
  return binary_->remove_version_requirement(library);
}

Status ELF_Binary::write(const std::string& path) {
  // Every table is sized again and moves only when it grew; the notes of executables and
  // libraries stay as they are; version requirements left without versions are dropped.
  BuilderConfig config;
  // rebuild_core_notes is a separate switch and keeps its default here.
  config.rebuild_notes = false;
  config.force_relocation = false;
  config.force_skips_dynamic = false;
  config.keep_empty_verneed = false;
  return binary_->write(path, config);
}

}  // namespace morv
