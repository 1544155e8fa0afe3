#pragma once
// e_type values.
#include <cstdint>

namespace morv {

enum class FileType : uint32_t {
  NONE = 0,
  REL = 1,
  EXEC = 2,
  DYN = 3,
  CORE = 4,
};

// "NONE", "REL", "EXEC", "DYN", "CORE"; "UNKNOWN" for any other value.
const char* file_type_name(FileType type);

}  // namespace morv
