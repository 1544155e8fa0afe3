// Placeholder until the printed form of the Binary lands; it writes nothing.
#include "elf/binary.hpp"

namespace morv {

std::ostream& Binary::print(std::ostream& os) const { return os; }

}  // namespace morv
