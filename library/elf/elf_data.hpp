#pragma once
// EI_DATA values.
#include <cstdint>

namespace morv {

enum class ElfData : uint32_t {
  NONE = 0,
  LSB = 1,
  MSB = 2,
};

// "NONE", "LSB", "MSB"; "UNKNOWN" for any other value.
const char* elf_data_name(ElfData data);

}  // namespace morv
