#pragma once
// Structural hasher of the PE model. It answers only PE visits, so every object outside
// that model leaves its value at 0.
#include "core/hash.hpp"

namespace morv {

class PeHash : public Hash {
 public:
  PeHash() = default;
  ~PeHash() override;

  using Hash::visit;
};

}  // namespace morv
