#pragma once
// One record of a Mach-O load command that carries a list of them: four u32 values.
#include <array>
#include <cstdint>

#include "core/object.hpp"

namespace morv::macho {

class MachOCommandRecord : public Object {
 public:
  MachOCommandRecord() = default;
  MachOCommandRecord(uint32_t a, uint32_t b, uint32_t c, uint32_t d) : values_{a, b, c, d} {}

  const std::array<uint32_t, 4>& values() const { return values_; }

  void accept(Visitor& visitor) const override;

 private:
  std::array<uint32_t, 4> values_{};
};

}  // namespace morv::macho
