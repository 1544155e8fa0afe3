/*
 * Works through a borrowed pointer, so a rename changes the symbol inside its Binary; a null
 * version record becomes an empty optional.
 */
#include "facade/elf_symbol.hpp"

#include <utility>

#include "elf/symbol.hpp"
#include "facade/elf_symbol_version.hpp"

namespace morv {

std::string ELF_Symbol::name() const { return symbol_->name(); }

void ELF_Symbol::set_name(std::string name) { symbol_->set_name(std::move(name)); }

std::optional<ELF_SymbolVersion> ELF_Symbol::symbol_version() const {
  if (SymbolVersion* version = symbol_->symbol_version()) {
    return ELF_SymbolVersion(version);
  }
  return std::nullopt;
}

}  // namespace morv
