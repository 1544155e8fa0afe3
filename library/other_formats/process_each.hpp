#pragma once
// Folds each integer of a list or fixed array into a hasher, in order; signed values enter
// with their sign.
#include <cstddef>

#include "core/hash.hpp"

namespace morv {

template <class Values>
void process_each(Hash& hash, const Values& values) {
  for (const auto value : values) hash.process(static_cast<size_t>(value));
}

}  // namespace morv
