/*
 * Reduces a parsed Binary to seven counts and the page size, so that two parses can be compared
 * with one equality check and printed when they differ. The numbers are copied out on
 * construction, so the summary does not depend on the Binary afterwards.
 */
#pragma once
// How much of each kind a parse read: what the parser switches decide, side by side.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <tuple>

#include "elf/binary.hpp"

namespace morv::test {

struct ParseSummary {
  size_t notes = 0;
  size_t relocations = 0;
  size_t dynamic_symbols = 0;
  size_t static_symbols = 0;
  size_t symbol_versions = 0;
  size_t version_requirements = 0;
  size_t overlay = 0;
  uint64_t page_size = 0;

  // Sizes are taken, not contents: two parses with equally many but different symbols compare
  // equal.
  explicit ParseSummary(const Binary& binary)
      : notes(binary.notes().size()),
        relocations(binary.relocations().size()),
        dynamic_symbols(binary.dynamic_symbols().size()),
        static_symbols(binary.symtab_symbols().size()),
        symbol_versions(binary.symbol_versions().size()),
        version_requirements(binary.symbol_version_requirements().size()),
        overlay(binary.overlay().size()),
        page_size(binary.configured_page_size()) {}

  // The tuple refers to this object's members and must not outlive it. A field left out here is
  // ignored by operator==, and operator<< names its fields separately, so a new one goes into
  // both.
  auto fields() const {
    return std::tie(notes, relocations, dynamic_symbols, static_symbols, symbol_versions, version_requirements, overlay, page_size);
  }
  bool operator==(const ParseSummary& other) const { return fields() == other.fields(); }
};

inline std::ostream& operator<<(std::ostream& os, const ParseSummary& s) {
  return os << "notes " << s.notes << ", relocations " << s.relocations << ", dynamic symbols " << s.dynamic_symbols
            << ", static symbols " << s.static_symbols << ", versions " << s.symbol_versions << ", requirements " << s.version_requirements << ", overlay "
            << s.overlay << ", page size " << s.page_size;
}

}  // namespace morv::test
