/*
 * Holds a relocation's address and width, and derives the other three comparisons from operator<,
 * which reads the virtual address(), so overriding either one changes them all.
 */
#include "core/abstract_relocation.hpp"

namespace morv {

AbstractRelocation::~AbstractRelocation() = default;

uint64_t AbstractRelocation::address() const { return address_; }

int32_t AbstractRelocation::size() const { return size_; }

void AbstractRelocation::set_address(uint64_t address) { address_ = address; }

// The cast wraps modulo 256: 64 stays 64, but 256 is stored as 0.
void AbstractRelocation::set_size(uint32_t size) { size_ = static_cast<uint8_t>(size); }

bool AbstractRelocation::operator<(const AbstractRelocation& other) const {
  return address() < other.address();
}

bool AbstractRelocation::operator<=(const AbstractRelocation& other) const {
  return !(other < *this);
}

bool AbstractRelocation::operator>(const AbstractRelocation& other) const { return other < *this; }

bool AbstractRelocation::operator>=(const AbstractRelocation& other) const {
  return !(*this < other);
}

}  // namespace morv
