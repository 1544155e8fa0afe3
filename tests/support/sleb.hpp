#pragma once
// Signed LEB128, as Android's packed relocation tables store every number.
#include <cstdint>
#include <vector>

namespace morv::test {

inline void sleb(std::vector<uint8_t>& out, int64_t value) {
  bool more = true;
  while (more) {
    uint8_t byte = value & 0x7f;
    value >>= 7;
    more = !((value == 0 && (byte & 0x40) == 0) || (value == -1 && (byte & 0x40) != 0));
    out.push_back(static_cast<uint8_t>(byte | (more ? 0x80 : 0)));
  }
}

}  // namespace morv::test
