#include "other_formats/pe_hash.hpp"

namespace morv {

PeHash::~PeHash() = default;

}  // namespace morv
