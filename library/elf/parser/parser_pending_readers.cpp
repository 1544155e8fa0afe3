// The readers of the tables that the later phases fill: symbols, symbol versions, hash tables,
// relocations, notes and the overlay. Each is called in its place in the phase order and reads
// nothing yet; each moves to its own file when it is built.
#include "elf/parser/parser.hpp"

namespace morv {

template <class ELF_T>
Status Parser::parse_symtab_symbols(uint64_t, uint32_t, const Section&) {
  return {};
}

template <class ELF_T>
Status Parser::parse_dynsym_symbols(uint64_t) {
  return {};
}

template <class ELF_T>
Status Parser::parse_version_indices(uint64_t) {
  return {};
}

template <class ELF_T>
Status Parser::parse_version_requirements(uint64_t, uint32_t) {
  return {};
}

template <class ELF_T>
Status Parser::parse_version_definitions(uint64_t, uint32_t) {
  return {};
}

Status Parser::parse_sysv_hash_table(uint64_t) { return {}; }

template <class ELF_T>
Status Parser::parse_gnu_hash_table(uint64_t) {
  return {};
}

#define MORV_PENDING_READERS(ELF_T)                                                              \
  template Status Parser::parse_symtab_symbols<ELF_T>(uint64_t, uint32_t, const Section&);      \
  template Status Parser::parse_dynsym_symbols<ELF_T>(uint64_t);                                 \
  template Status Parser::parse_version_indices<ELF_T>(uint64_t);                                \
  template Status Parser::parse_version_requirements<ELF_T>(uint64_t, uint32_t);                 \
  template Status Parser::parse_version_definitions<ELF_T>(uint64_t, uint32_t);                  \
  template Status Parser::parse_gnu_hash_table<ELF_T>(uint64_t);

MORV_PENDING_READERS(ELF32)
MORV_PENDING_READERS(ELF64)

#undef MORV_PENDING_READERS

}  // namespace morv
