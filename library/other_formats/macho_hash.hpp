#pragma once
// Structural hasher of the Mach-O model. It answers only Mach-O visits, so every object
// outside that model leaves its value at 0.
#include "core/hash.hpp"

namespace morv {

class MachOHash : public Hash {
 public:
  MachOHash() = default;
  ~MachOHash() override;

  using Hash::visit;
};

}  // namespace morv
