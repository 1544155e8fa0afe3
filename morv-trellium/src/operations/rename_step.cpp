// Step 21: --rename-dynamic-symbols.
#include <variant>
#include <vector>

#include "facade/elf_binary.hpp"
#include "operations/rename_map.hpp"
#include "operations/steps.hpp"

namespace morv::tool {
namespace {

// The first dynamic symbol of that name. The null symbol at index 0 is reserved and never
// renamed, so an empty old name means the first other symbol without a name.
std::optional<ELF_Symbol> symbol_to_rename(const ELF_Binary& binary, const std::string& old_name) {
  if (!old_name.empty()) {
    return binary.get_dynamic_symbol(old_name);
  }
  ELF_DynamicSymbolIterator symbols = binary.dynamic_symbols();
  symbols.next();
  while (std::optional<ELF_Symbol> symbol = symbols.next()) {
    if (symbol->name().empty()) {
      return symbol;
    }
  }
  return std::nullopt;
}

}  // namespace

RunStatus step_rename_dynamic_symbols(PerFileContext& context) {
  const std::optional<std::string> path = context.args.value("rename-dynamic-symbols");
  if (!path) {
    return std::nullopt;
  }
  std::variant<std::vector<RenamePair>, RunError> map = read_rename_map(*path);
  if (RunError* error = std::get_if<RunError>(&map)) {
    return std::move(*error);
  }
  // Every old name is found on the list as it stands before any rename, so that swaps and
  // chains give the same result whatever the order of the pairs.
  struct Rename {
    ELF_Symbol symbol;
    const std::string* new_name;
  };
  std::vector<Rename> renames;
  for (const RenamePair& pair : std::get<std::vector<RenamePair>>(map)) {
    if (std::optional<ELF_Symbol> symbol = symbol_to_rename(*context.binary, pair.old_name)) {
      renames.push_back({*symbol, &pair.new_name});
    }
  }
  for (Rename& rename : renames) {
    context.modified = true;
    rename.symbol.set_name(*rename.new_name);
  }
  return std::nullopt;
}

}  // namespace morv::tool
