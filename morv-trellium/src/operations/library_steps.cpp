// Steps 15 to 19: needed libraries, their version requirements and the version records of
// dynamic symbols.
#include <string>
#include <variant>
#include <vector>

#include "facade/elf_binary.hpp"
#include "facade/facade.hpp"
#include "operations/output.hpp"
#include "operations/steps.hpp"

namespace morv::tool {
namespace {

// One pair of option values. For replace-needed it holds the old and the new library name, for
// remove-needed-version the library and the version.
struct NamePair {
  std::string first;
  std::string second;
};

// The values of a two-value option, taken two at a time in command-line order.
std::vector<NamePair> value_pairs(const PerFileContext& context, std::string_view id) {
  const std::vector<std::string> values = context.args.values(id);
  std::vector<NamePair> pairs;
  // Four values a, b, c, d give (a, b) and (c, d). The bound i + 1 keeps the second index in
  // range, so a value left over without a partner is dropped.
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    pairs.push_back({values[i], values[i + 1]});
  }
  return pairs;
}

// Makes global every dynamic symbol whose version is named `version`; true when there was one.
bool make_version_global(ELF_Binary& binary, const std::string& version) {
  bool changed = false;
  ELF_DynamicSymbolIterator symbols = binary.dynamic_symbols();
  while (std::optional<ELF_Symbol> symbol = symbols.next()) {
    std::optional<ELF_SymbolVersion> record = symbol->symbol_version();
    if (!record) {
      continue;
    }
    std::optional<ELF_SymbolVersionAux> name = record->auxiliary();
    // The record's name is compared in its UTF-8 form, the same form the tool prints, and a record
    // without an auxiliary entry never matches.
    if (name && library_text(name->name()) == version) {
      record->make_global();
      // The walk goes on after a match, because many symbols can share one version.
      changed = true;
    }
  }
  return changed;
}

}  // namespace

RunStatus step_add_needed(PerFileContext& context) {
  for (const std::string& library : context.args.values("add-needed")) {
    context.modified = true;
    context.binary->add_library(library);
  }
  return std::nullopt;
}

RunStatus step_remove_needed(PerFileContext& context) {
  for (const std::string& library : context.args.values("remove-needed")) {
    context.modified = true;
    context.binary->remove_library(library);
    // The version requirement names the library too; left behind, it would still ask for versions
    // from a library the file no longer needs.
    context.binary->remove_version_requirement(library);
  }
  return std::nullopt;
}

RunStatus step_replace_needed(PerFileContext& context) {
  for (const NamePair& pair : value_pairs(context, "replace-needed")) {
    // Pairs are applied one after the other, so a later pair can rename a library that an earlier
    // one has just renamed: (a, b) then (b, c) ends with c.
    std::optional<ELF_DynamicEntryLibrary> library = context.binary->get_library(pair.first);
    if (!library) {
      ELF_log(LogLevel::LOG_WARN, "Library '" + pair.first + "' not found");
      // A library that is not there is only logged; the remaining pairs are still applied and the
      // step succeeds.
      continue;
    }
    library->set_name(pair.second);
    // The requirement carries its own copy of the file name and must follow the rename. A library
    // without version requirements has nothing more to change.
    if (std::optional<ELF_SymbolVersionRequirement> requirement =
            context.binary->find_version_requirement(pair.first)) {
      requirement->set_file_name(pair.second);
    }
    context.modified = true;
  }
  return std::nullopt;
}

RunStatus step_clear_symbol_version(PerFileContext& context) {
  for (const std::string& name : context.args.values("clear-symbol-version")) {
    std::optional<ELF_Symbol> symbol = context.binary->get_dynamic_symbol(name);
    if (!symbol) {
      ELF_log(LogLevel::LOG_INFO, "Symbol " + name + " not found");
      continue;
    }
    // A symbol without a version record is passed over silently and does not mark the file as
    // modified.
    if (std::optional<ELF_SymbolVersion> record = symbol->symbol_version()) {
      context.modified = true;
      record->make_global();
    }
  }
  return std::nullopt;
}

RunStatus step_remove_needed_version(PerFileContext& context) {
  for (const NamePair& pair : value_pairs(context, "remove-needed-version")) {
    const std::string& library = pair.first;
    const std::string& version = pair.second;
    // Symbols let go of the version before its requirement is removed, so that none still refers
    // to it. This happens ahead of the library lookup, so the file can count as modified even when
    // the library is not found.
    if (make_version_global(*context.binary, version)) {
      context.modified = true;
    }
    std::optional<ELF_SymbolVersionRequirement> requirement = context.binary->find_version_requirement(library);
    if (!requirement) {
      ELF_log(LogLevel::LOG_ERROR, "Can't find library " + library);
      continue;
    }
    if (requirement->remove_aux_requirement(version)) {
      context.modified = true;
    } else {
      // Like the missing library above, this is logged and not returned, so the next pair still
      // gets its turn.
      ELF_log(LogLevel::LOG_ERROR, "Can't remove " + version + " in " + library);
    }
  }
  return std::nullopt;
}

}  // namespace morv::tool
