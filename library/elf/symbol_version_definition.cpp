/*
 * Collects the names of a defined version and prints its numeric fields as fixed columns.
 */
#include "elf/symbol_version_definition.hpp"

#include <iomanip>

#include "core/visitor.hpp"

namespace morv {

SymbolVersionDefinition::~SymbolVersionDefinition() = default;

void SymbolVersionDefinition::accept(Visitor& visitor) const { visitor.visit(*this); }

// Takes ownership; null adds nothing. The returned pointer survives later additions, since a
// growing vector moves only the owning pointers.
SymbolVersionAux* SymbolVersionDefinition::add_name(std::unique_ptr<SymbolVersionAux> name) {
  if (name == nullptr) {
    return nullptr;
  }
  names_.push_back(std::move(name));
  return names_.back().get();
}

std::ostream& SymbolVersionDefinition::print(std::ostream& os) const {
  // The caller's later numbers must not come out in hexadecimal or left-aligned.
  const std::ios_base::fmtflags saved = os.flags();
  os << std::hex << std::left;
  // setw holds for one output only, so each column sets it again.
  os << std::setw(10) << version_;
  os << std::setw(10) << flags_;
  os << std::setw(10) << ndx_;
  os << std::setw(10) << hash_;
  os.flags(saved);
  return os;
}

std::ostream& operator<<(std::ostream& os, const SymbolVersionDefinition& definition) {
  return definition.print(os);
}

}  // namespace morv
