/*
 * Anchors the destructor and dispatches the hash table to the visitor.
 */
#include "elf/sysv_hash.hpp"

#include "core/visitor.hpp"

namespace morv {

SysvHash::~SysvHash() = default;

void SysvHash::accept(Visitor& visitor) const { visitor.visit(*this); }

}  // namespace morv
