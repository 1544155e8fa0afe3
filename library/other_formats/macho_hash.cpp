#include "other_formats/macho_hash.hpp"

namespace morv {

MachOHash::~MachOHash() = default;

}  // namespace morv
