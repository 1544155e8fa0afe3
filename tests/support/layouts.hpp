#pragma once
// The four record layouts (class and byte order) that value-parameterised reader tests run over.
#include <string>

#include "elf/elf_class.hpp"

namespace morv::test {

struct Layout {
  ElfClass elf_class;
  bool big_endian;

  bool is64() const { return elf_class == ElfClass::ELF64; }
};

// "ELF32_LSB", "ELF64_MSB" and so on: the test-name suffix of a layout.
inline std::string layout_name(const Layout& layout) {
  return std::string(layout.is64() ? "ELF64" : "ELF32") + (layout.big_endian ? "_MSB" : "_LSB");
}

inline const Layout ALL_LAYOUTS[] = {
    {ElfClass::ELF32, false}, {ElfClass::ELF32, true}, {ElfClass::ELF64, false}, {ElfClass::ELF64, true}};

}  // namespace morv::test
