/*
 * Keeps the list of versions required from one library, owning each entry. Entries are looked up
 * by name, but removed by address through contains and erase, which remove_aux in the header calls
 * in that order.
 */
#include "elf/symbol_version_requirement.hpp"

#include <algorithm>

#include "core/visitor.hpp"

namespace morv {

SymbolVersionRequirement::~SymbolVersionRequirement() = default;

void SymbolVersionRequirement::accept(Visitor& visitor) const { visitor.visit(*this); }

// Null is refused, so the searches below can dereference each entry.
SymbolVersionAuxRequirement* SymbolVersionRequirement::add_aux_requirement(
    std::unique_ptr<SymbolVersionAuxRequirement> aux) {
  if (aux == nullptr) {
    return nullptr;
  }
  aux_requirements_.push_back(std::move(aux));
  return aux_requirements_.back().get();
}

SymbolVersionAuxRequirement* SymbolVersionRequirement::find_aux(const std::string& name) const {
  for (const auto& aux : aux_requirements_) {
    if (aux->name() == name) {
      return aux.get();
    }
  }
  return nullptr;
}

// Compares addresses, so an equal-looking copy is not a member.
bool SymbolVersionRequirement::contains(const SymbolVersionAuxRequirement* aux) const {
  if (aux == nullptr) {
    return false;
  }
  return std::any_of(aux_requirements_.begin(), aux_requirements_.end(),
                     [aux](const auto& owned) { return owned.get() == aux; });
}

// Destroys the entry, so pointers to it must be cleared before, as remove_aux does.
bool SymbolVersionRequirement::erase(const SymbolVersionAuxRequirement* aux) {
  auto it = std::find_if(aux_requirements_.begin(), aux_requirements_.end(),
                         [aux](const auto& owned) { return owned.get() == aux; });
  if (it == aux_requirements_.end()) {
    return false;
  }
  aux_requirements_.erase(it);
  return true;
}

}  // namespace morv
