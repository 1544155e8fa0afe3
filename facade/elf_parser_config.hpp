#pragma once
// The switches of one parse, as the tool fills them in. The fields are those of the library's
// parser configuration, in its order; the parse hands them on unchanged.
#include <cstdint>
#include <memory>

namespace morv {

struct ELF_ParserConfig {
  bool with_relocations = true;
  bool with_dynamic_symbols = true;
  bool with_static_symbols = true;
  bool with_symbol_versions = true;
  bool with_notes = true;
  bool with_overlay = true;
  uint32_t symbol_count_method = 0;  // COUNT_AUTO
  uint64_t page_size = 0;            // the machine's default

  // Every switch on, the automatic symbol count, the default page size.
  static std::unique_ptr<ELF_ParserConfig> create();

  void set_with_relocations(bool value) { with_relocations = value; }
  void set_with_dynamic_symbols(bool value) { with_dynamic_symbols = value; }
  void set_with_static_symbols(bool value) { with_static_symbols = value; }
  void set_with_symbol_versions(bool value) { with_symbol_versions = value; }
  void set_with_notes(bool value) { with_notes = value; }
  void set_with_overlay(bool value) { with_overlay = value; }
  void set_symbol_count_method(uint32_t method) { symbol_count_method = method; }
  void set_page_size(uint64_t size) { page_size = size; }
};

}  // namespace morv
