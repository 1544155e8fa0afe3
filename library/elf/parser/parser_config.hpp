#pragma once
// The switches of one parse. The tool turns every switch on, counts the dynamic symbols
// automatically and passes its --page-size (0 when absent).
#include <cstdint>

namespace morv {

// How the number of dynamic symbols is found; any other value acts as COUNT_AUTO.
enum class SymbolCountMethod : uint32_t {
  COUNT_AUTO = 0,
  COUNT_FROM_SECTION = 1,
  COUNT_FROM_HASH = 2,
  COUNT_FROM_RELOCATIONS = 3,
};

struct ParserConfig {
  bool with_relocations = true;
  bool with_dynamic_symbols = true;
  bool with_static_symbols = true;
  bool with_symbol_versions = true;
  bool with_notes = true;
  bool with_overlay = true;
  SymbolCountMethod symbol_count_method = SymbolCountMethod::COUNT_AUTO;
  // Kept as the Binary's configured page size; 0 means the machine's default.
  uint64_t page_size = 0;
};

}  // namespace morv
