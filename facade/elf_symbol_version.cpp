#include "facade/elf_symbol_version.hpp"

#include <utility>

#include "elf/binary.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_requirement.hpp"

namespace morv {

std::string ELF_SymbolVersionAux::name() const { return aux_->name(); }

std::optional<ELF_SymbolVersionAux> ELF_SymbolVersion::auxiliary() const {
  if (SymbolVersionAux* aux = version_->auxiliary()) {
    return ELF_SymbolVersionAux(aux);
  }
  return std::nullopt;
}

void ELF_SymbolVersion::make_global() {
  if (version_->has_auxiliary()) {
    version_->make_global();
  }
}

void ELF_SymbolVersionRequirement::set_file_name(std::string name) {
  requirement_->set_file_name(std::move(name));
}

bool ELF_SymbolVersionRequirement::remove_aux_requirement(const std::string& version_name) {
  SymbolVersionAuxRequirement* aux = requirement_->find_aux(version_name);
  // The symbols that still name the version are made global first, so none keeps a pointer
  // to the deleted record.
  return aux != nullptr && requirement_->remove_aux(aux, binary_->symbol_versions());
}

}  // namespace morv
