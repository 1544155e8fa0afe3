// Editing the dynamic table, the needed libraries and the version requirements. These change
// the model only; the builder sizes and places the tables again when the Binary is written.
#include <algorithm>
#include <unordered_set>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "elf/to_string.hpp"

namespace morv {

DynamicEntry& Binary::add_dynamic_entry(const DynamicEntry& entry) {
  std::unique_ptr<DynamicEntry> copy = entry.clone();
  const DynamicTag tag = copy->tag();
  auto position = std::find_if(dynamic_entries_.begin(), dynamic_entries_.end(), [&](const auto& e) {
    return e->tag() == tag || e->tag() == DynamicTag::DT_NULL_;
  });
  return **dynamic_entries_.insert(position, std::move(copy));
}

void Binary::remove_dynamic_entry(DynamicEntry* entry) {
  if (entry == nullptr) {
    return;
  }
  auto position = std::find_if(dynamic_entries_.begin(), dynamic_entries_.end(),
                               [&](const auto& e) { return e.get() == entry; });
  if (position == dynamic_entries_.end()) {
    log_warn("Can't find {} in the dynamic table. This entry can't be removed", dynamic_entry_to_string(*entry));
    return;
  }
  dynamic_entries_.erase(position);
}

void Binary::remove_dynamic_entries(DynamicTag tag) {
  std::erase_if(dynamic_entries_, [&](const auto& e) { return e->tag() == tag; });
}

DynamicEntryLibrary& Binary::add_library(std::string name) {
  DynamicEntryLibrary library(std::move(name));
  return static_cast<DynamicEntryLibrary&>(add_dynamic_entry(library));
}

void Binary::remove_library(const std::string& name) {
  DynamicEntryLibrary* library = get_library(name);
  if (library == nullptr) {
    log_error("Can't find a library with the name '{}'", name);
    return;
  }
  remove_dynamic_entry(library);
}

bool Binary::remove_version_requirement(const std::string& library) {
  auto requirement = std::find_if(version_requirements_.begin(), version_requirements_.end(),
                                  [&](const auto& r) { return r->file_name() == library; });
  if (requirement == version_requirements_.end()) {
    return false;
  }
  // Only the versions that name one of this requirement's own records lose them: a version of
  // another library, or a definition, may bear the same name and must stay.
  std::unordered_set<const SymbolVersionAux*> removed;
  for (const auto& aux : (*requirement)->auxiliary_requirements()) {
    removed.insert(aux.get());
  }
  const auto reset = [&](SymbolVersion* version) {
    if (version != nullptr && version->has_auxiliary() && removed.contains(version->auxiliary())) {
      version->make_global();
    }
  };
  for (const auto& symbol : dynamic_symbols_) {
    reset(symbol->symbol_version());
  }
  // Versions not attached to a symbol point into the requirement too.
  for (const auto& version : symbol_versions_) {
    reset(version.get());
  }
  version_requirements_.erase(requirement);
  if (DynamicEntry* count = get_dynamic_entry(DynamicTag::VERNEEDNUM)) {
    count->set_value(version_requirements_.size());
  }
  return true;
}

}  // namespace morv
