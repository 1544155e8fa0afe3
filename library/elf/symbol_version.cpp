/*
 * Prints a version entry: the attached name with its value if there is one, otherwise a fixed text
 * chosen by the value.
 */
#include "elf/symbol_version.hpp"

#include "core/visitor.hpp"
#include "elf/symbol_version_aux.hpp"

namespace morv {

void SymbolVersion::accept(Visitor& visitor) const { visitor.visit(*this); }

std::ostream& SymbolVersion::print(std::ostream& os) const {
  if (auxiliary_ != nullptr) {
    // The value follows the stream's own number format.
    os << auxiliary_->name() << "(" << value_ << ")";
    return os;
  }
  // Without a name only 0 and 1 have a meaning; 2 prints as "* ERROR (2) *".
  if (value_ == 0) {
    os << "* Local *";
  } else if (value_ == 1) {
    os << "* Global *";
  } else {
    os << "* ERROR (" << std::to_string(value_) << ") *";
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const SymbolVersion& version) { return version.print(os); }

}  // namespace morv
