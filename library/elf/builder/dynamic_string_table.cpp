// The new dynamic string table and the name lists of the version definitions.
#include "elf/builder/dynamic_strings.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/builder/string_table_optimizer.hpp"

#include "elf/binary.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_entry_string.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version_aux.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"

namespace morv {

const std::string* dynamic_entry_string(const DynamicEntry& entry) {
  switch (entry.tag()) {
    case DynamicTag::NEEDED:
      if (const auto* library = dynamic_cast<const DynamicEntryLibrary*>(&entry)) {
        return &library->name();
      }
      return nullptr;
    case DynamicTag::SONAME:
      if (const auto* soname = dynamic_cast<const DynamicSharedObject*>(&entry)) {
        return &soname->name();
      }
      return nullptr;
    case DynamicTag::RPATH:
      if (const auto* rpath = dynamic_cast<const DynamicEntryRpath*>(&entry)) {
        return &rpath->rpath();
      }
      return nullptr;
    case DynamicTag::RUNPATH:
      if (const auto* runpath = dynamic_cast<const DynamicEntryRunPath*>(&entry)) {
        return &runpath->runpath();
      }
      return nullptr;
    default:
      // DT_AUDIT, DT_FILTER and the other string entries of DynamicEntryString.
      if (const auto* text = dynamic_cast<const DynamicEntryString*>(&entry)) {
        return &text->text();
      }
      return nullptr;
  }
}

uint64_t ExeLayout::dynstr_size() {
  if (!raw_dynstr.empty()) {
    return raw_dynstr.size();
  }
  std::vector<std::string> names;
  for (const auto& symbol : binary_.dynamic_symbols()) {
    names.push_back(symbol->name());
  }
  for (const auto& entry : binary_.dynamic_entries()) {
    if (const std::string* text = dynamic_entry_string(*entry)) {
      names.push_back(*text);
    }
  }
  for (const auto& definition : binary_.symbol_version_definitions()) {
    name_list_t list;
    for (const auto& aux : definition->names()) {
      list.push_back(aux->name());
    }
    names.insert(names.end(), list.begin(), list.end());
    const auto element = verdef_name_lists.insert(std::move(list)).first;
    verdef_list_of[definition.get()] = &*element;
  }
  for (const auto& requirement : binary_.symbol_version_requirements()) {
    names.push_back(requirement->file_name());
    for (const auto& aux : requirement->auxiliary_requirements()) {
      names.push_back(aux->name());
    }
  }
  uint32_t offset = 1;
  append_string_table(raw_dynstr, optimize_string_table(names, offset, &dynstr_offsets));
  return raw_dynstr.size();
}

}  // namespace morv
