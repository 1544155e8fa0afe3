#pragma once
// Structural hasher of the ELF model: it answers the ELF visits and leaves the
// format-independent and other-format ones at the visitor's empty default.
#include "core/hash.hpp"

namespace morv {

class ElfHash : public Hash {
 public:
  ElfHash() = default;
  ~ElfHash() override;

  // Keeps the visits this class does not override visible beside the ones it does.
  using Hash::visit;
};

}  // namespace morv
