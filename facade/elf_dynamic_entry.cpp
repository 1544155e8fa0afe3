/*
 * Implements the wrappers for dynamic entries, general and by kind. The create functions allocate
 * a library object and mark the wrapper as its owner; accessors of a specific kind reach the
 * object through as(), which casts the shared base pointer to the library class. Setters on a
 * borrowed wrapper therefore change the entry inside its Binary.
 */
#include "facade/elf_dynamic_entry.hpp"

#include <utility>

#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"

namespace morv {
namespace {

// A kind wrapper is only ever made over an object of that kind (by its create, a typed
// lookup or the classification, which checks the class), so the cast is safe.
template <class T>
T& as(const ELF_DynamicEntry& wrapper) {
  // Nothing is checked at run time, and a mismatched class would be undefined behaviour. New code
  // that builds a kind wrapper from a general entry has to test the class first, as
  // classify_dynamic_entry() does with dynamic_cast.
  return static_cast<T&>(*wrapper.object());
}

}  // namespace

ELF_DynamicEntry ELF_DynamicEntry::create(uint64_t tag) {
  // The library's pointer lets go before the handle takes over, so the entry has one owner. The
  // result is the general wrapper even for a tag such as DT_NEEDED; classify_dynamic_entry() gives
  // the specific one.
  return ELF_DynamicEntry(DynamicEntry::create(static_cast<DynamicTag>(tag), 0).release(), true);
}

uint64_t ELF_DynamicEntry::tag() const { return static_cast<uint64_t>(entry_->tag()); }

uint64_t ELF_DynamicEntry::value() const { return entry_->value(); }

std::string ELF_DynamicEntryLibrary::name() const { return as<DynamicEntryLibrary>(*this).name(); }

void ELF_DynamicEntryLibrary::set_name(std::string name) {
  as<DynamicEntryLibrary>(*this).set_name(std::move(name));
}

ELF_DynamicEntryRpath ELF_DynamicEntryRpath::create(std::string rpath) {
  return ELF_DynamicEntryRpath(new DynamicEntryRpath(std::move(rpath)), true);
}

std::string ELF_DynamicEntryRpath::rpath() const { return as<DynamicEntryRpath>(*this).rpath(); }

void ELF_DynamicEntryRpath::set_rpath(std::string rpath) {
  as<DynamicEntryRpath>(*this).set_rpath(std::move(rpath));
}

void ELF_DynamicEntryRpath::append(std::string directory) {
  as<DynamicEntryRpath>(*this).append(std::move(directory));
}

ELF_DynamicEntryRunPath ELF_DynamicEntryRunPath::create(std::string runpath) {
  return ELF_DynamicEntryRunPath(new DynamicEntryRunPath(std::move(runpath)), true);
}

std::string ELF_DynamicEntryRunPath::runpath() const { return as<DynamicEntryRunPath>(*this).runpath(); }

void ELF_DynamicEntryRunPath::set_runpath(std::string runpath) {
  as<DynamicEntryRunPath>(*this).set_runpath(std::move(runpath));
}

void ELF_DynamicEntryRunPath::append(std::string directory) {
  as<DynamicEntryRunPath>(*this).append(std::move(directory));
}

ELF_DynamicSharedObject ELF_DynamicSharedObject::create(std::string name) {
  return ELF_DynamicSharedObject(new DynamicSharedObject(std::move(name)), true);
}

std::string ELF_DynamicSharedObject::name() const { return as<DynamicSharedObject>(*this).name(); }

void ELF_DynamicSharedObject::set_name(std::string name) {
  as<DynamicSharedObject>(*this).set_name(std::move(name));
}

void ELF_DynamicEntryFlags::add_flag(uint64_t flag) {
  as<DynamicEntryFlags>(*this).add(static_cast<DynamicFlag>(flag));
}

}  // namespace morv
