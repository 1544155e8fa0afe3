// The short, value-indexed names of the header's identity and type fields.
#include <array>
#include <cstddef>

#include "elf/elf_class.hpp"
#include "elf/elf_data.hpp"
#include "elf/file_type.hpp"

namespace morv {
namespace {

// The position is the field value: index 2 is "ELF64", so entries must not be reordered.
constexpr std::array<const char*, 3> ELF_CLASS_NAMES{"NONE", "ELF32", "ELF64"};
constexpr std::array<const char*, 3> ELF_DATA_NAMES{"NONE", "LSB", "MSB"};
constexpr std::array<const char*, 5> FILE_TYPE_NAMES{"NONE", "REL", "EXEC", "DYN", "CORE"};

// The array size is the bound: with three names, value 2 reads the last one and 3 gives "UNKNOWN".
// The value is unsigned, so one comparison covers the whole range.
template <size_t N>
const char* indexed_name(const std::array<const char*, N>& names, uint32_t value) {
  return value < N ? names[value] : "UNKNOWN";
}

}  // namespace

const char* elf_class_name(ElfClass elf_class) {
  return indexed_name(ELF_CLASS_NAMES, static_cast<uint32_t>(elf_class));
}

const char* elf_data_name(ElfData data) { return indexed_name(ELF_DATA_NAMES, static_cast<uint32_t>(data)); }

const char* file_type_name(FileType type) { return indexed_name(FILE_TYPE_NAMES, static_cast<uint32_t>(type)); }

}  // namespace morv
