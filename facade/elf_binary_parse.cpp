/*
 * Turns the tool's parse switches into the library's configuration, runs the parser and wraps the
 * resulting Binary.
 */
#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "elf/parser/parser_config.hpp"
#include "facade/elf_binary.hpp"

namespace morv {

std::unique_ptr<ELF_Binary> ELF_Binary::parse(std::string path, const ELF_ParserConfig& config) {
  ParserConfig parser_config;
  // Copied field by field, so a switch added to ELF_ParserConfig has no effect until it is copied
  // here too.
  parser_config.with_relocations = config.with_relocations;
  parser_config.with_dynamic_symbols = config.with_dynamic_symbols;
  parser_config.with_static_symbols = config.with_static_symbols;
  parser_config.with_symbol_versions = config.with_symbol_versions;
  parser_config.with_notes = config.with_notes;
  parser_config.with_overlay = config.with_overlay;
  parser_config.symbol_count_method = static_cast<SymbolCountMethod>(config.symbol_count_method);
  parser_config.page_size = config.page_size;
  std::unique_ptr<Binary> binary = Parser::parse(path, parser_config);
  if (!binary) {
    return nullptr;
  }
  // Ownership moves from the parser's pointer to the wrapper, whose handle then deletes the
  // Binary.
  return std::make_unique<ELF_Binary>(binary.release(), true);
}

}  // namespace morv
