#pragma once
// Symbol types (st_info & 0xf) and bindings (st_info >> 4) with their printed names.
#include <cstdint>
#include <span>

#include "elf/tables/name_row.hpp"

namespace morv {

enum class SymbolType : uint32_t {
  NOTYPE = 0,
  OBJECT = 1,
  FUNC = 2,
  SECTION = 3,
  FILE = 4,
  COMMON = 5,
  TLS = 6,
  GNU_IFUNC = 10,
};

enum class SymbolBinding : uint32_t {
  LOCAL = 0,
  GLOBAL = 1,
  WEAK = 2,
  GNU_UNIQUE = 10,
};

// Sorted (value, name) rows.
std::span<const NameRow<SymbolType>> symbol_type_table();
std::span<const NameRow<SymbolBinding>> symbol_binding_table();

// The printed name, "UNKNOWN" for a value without a row.
const char* symbol_type_name(SymbolType type);
const char* symbol_binding_name(SymbolBinding binding);

}  // namespace morv
