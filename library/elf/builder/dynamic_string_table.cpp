// The new dynamic string table and the name lists of the version definitions.
#include "elf/builder/dynamic_strings.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/builder/string_table_optimizer.hpp"

#include <algorithm>

#include "core/logger.hpp"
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

// Views of every string the dynamic string table holds; the version definitions' name lists are
// kept in the layout (the views of their names point there).
std::vector<std::string_view> ExeLayout::dynamic_string_names() {
  std::vector<std::string_view> names;
  names.reserve(binary_.dynamic_symbols().size() + binary_.dynamic_entries().size());
  for (const auto& symbol : binary_.dynamic_symbols()) {
    names.emplace_back(symbol->name());
  }
  for (const auto& entry : binary_.dynamic_entries()) {
    if (const std::string* text = dynamic_entry_string(*entry)) {
      names.emplace_back(*text);
    }
  }
  for (const auto& definition : binary_.symbol_version_definitions()) {
    name_list_t list;
    for (const auto& aux : definition->names()) {
      list.push_back(aux->name());
    }
    const name_list_t& kept = *verdef_name_lists.insert(std::move(list)).first;
    names.insert(names.end(), kept.begin(), kept.end());
    verdef_list_of[definition.get()] = &kept;
  }
  for (const auto& requirement : binary_.symbol_version_requirements()) {
    names.emplace_back(requirement->file_name());
    for (const auto& aux : requirement->auxiliary_requirements()) {
      names.emplace_back(aux->name());
    }
  }
  return names;
}

uint64_t ExeLayout::dynstr_size() {
  if (!raw_dynstr.empty()) {
    return raw_dynstr.size();
  }
  const std::vector<std::string_view> names = dynamic_string_names();
  const StringTablePlan plan = plan_string_table(names, 1);
  append_string_table(raw_dynstr, names, plan);
  if (names.empty()) {
    return raw_dynstr.size();
  }
  // The dynamic symbols come first: their offsets are kept by index, the symbol writer's
  // tens of thousands of names need no lookup.
  const Binary::symbols_t& symbols = binary_.dynamic_symbols();
  planned_dynsyms_ = SymbolOrder(symbols);
  dynsym_name_offsets_.assign(plan.offsets.begin(), plan.offsets.begin() + static_cast<ptrdiff_t>(symbols.size()));
  dynstr_offsets.reserve(names.size() - symbols.size() + 1);
  dynstr_offsets.assign(dynstr_view(0, 0), 0);
  for (size_t i = symbols.size(); i < names.size(); ++i) {
    if (!names[i].empty()) {
      dynstr_offsets.assign(dynstr_view(plan.offsets[i], names[i].size()), plan.offsets[i]);
    }
  }
  return raw_dynstr.size();
}

// A view of the finished table, which nothing changes afterwards. Past its end (an offset that
// wrapped past 4 GiB) the view is empty, and a lookup of that name fails.
std::string_view ExeLayout::dynstr_view(uint32_t offset, size_t size) const {
  const std::string_view table(reinterpret_cast<const char*>(raw_dynstr.data()), raw_dynstr.size());
  if (offset > table.size() || size > table.size() - offset) {
    return {};
  }
  return table.substr(offset, size);
}

Result<std::span<const uint32_t>> ExeLayout::dynsym_name_offsets() {
  const Binary::symbols_t& symbols = binary_.dynamic_symbols();
  if (!planned_dynsyms_.holds(symbols)) {
    if (Status found = follow_dynsym_order(); !found) {
      return found.error();
    }
  }
  return std::span<const uint32_t>(dynsym_name_offsets_);
}

// The symbols moved since the table was planned: each finds its name again by its bytes, the
// table's string at a planned offset (up to its NUL).
Status ExeLayout::follow_dynsym_order() {
  const Binary::symbols_t& symbols = binary_.dynamic_symbols();
  StringOffsets by_name;
  by_name.reserve(dynsym_name_offsets_.size());
  const std::string_view table = dynstr_view(0, raw_dynstr.size());
  for (const uint32_t offset : dynsym_name_offsets_) {
    if (offset < table.size()) {
      const std::string_view rest = table.substr(offset);
      by_name.assign(rest.substr(0, rest.find('\0')), offset);
    }
  }
  std::vector<uint32_t> offsets;
  offsets.reserve(symbols.size());
  for (const auto& symbol : symbols) {
    const std::optional<uint32_t> offset = by_name.find(symbol->name());
    // Offset 0 holds the empty name in every string table.
    if (!offset && !symbol->name().empty()) {
      log_error("Unable to find the symbol offset for '{}' in the string table", symbol->name());
      return ErrorCode::LOOKUP_FAILED;
    }
    offsets.push_back(offset.value_or(0));
  }
  dynsym_name_offsets_ = std::move(offsets);
  planned_dynsyms_ = SymbolOrder(symbols);
  return {};
}

}  // namespace morv
