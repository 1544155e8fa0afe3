/*
 * Allocates a configuration holding the default values declared in the struct.
 */
#include "facade/elf_parser_config.hpp"

namespace morv {

std::unique_ptr<ELF_ParserConfig> ELF_ParserConfig::create() { return std::make_unique<ELF_ParserConfig>(); }

}  // namespace morv
