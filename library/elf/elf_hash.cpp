#include "elf/elf_hash.hpp"

namespace morv {

ElfHash::~ElfHash() = default;

}  // namespace morv
