#pragma once
// EI_CLASS values.
#include <cstdint>

namespace morv {

enum class ElfClass : uint32_t {
  NONE = 0,
  ELF32 = 1,
  ELF64 = 2,
};

// "NONE", "ELF32", "ELF64"; "UNKNOWN" for any other value.
const char* elf_class_name(ElfClass elf_class);

}  // namespace morv
