#pragma once
// A dialog field that the format stores either as a 16-bit ordinal or as a string.
#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace morv::pe {

struct OrdinalOrName {
  // LOOKUP_FAILED when the field holds no ordinal.
  Result<uint16_t> ordinal = ErrorCode::LOOKUP_FAILED;
  std::u16string name;

  bool has_ordinal() const { return ordinal.has_value(); }
  // Set when it holds an ordinal or a non-empty name.
  bool is_set() const { return has_ordinal() || !name.empty(); }
  // "ord=N" for an ordinal, else the name in UTF-8.
  std::string to_string() const;
};

}  // namespace morv::pe
