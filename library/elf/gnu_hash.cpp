/*
 * Lets a visitor receive the hash table as its concrete type.
 */
#include "elf/gnu_hash.hpp"

#include "core/visitor.hpp"

namespace morv {

GnuHash::~GnuHash() = default;

void GnuHash::accept(Visitor& visitor) const { visitor.visit(*this); }

}  // namespace morv
