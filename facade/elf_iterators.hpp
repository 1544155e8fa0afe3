#pragma once
// Walks over a Binary's dynamic entries and dynamic symbols, in list order. The list's length is
// read at each step, so entries appended during a walk would be seen.
#include <cstddef>
#include <optional>

#include "facade/elf_dynamic_entry.hpp"
#include "facade/elf_symbol.hpp"

namespace morv {

class ELF_DynamicEntryIterator {
 public:
  explicit ELF_DynamicEntryIterator(Binary* binary) : binary_(binary) {}

  // The entry at the position (borrowed), then one step on; nothing at the end.
  std::optional<ELF_DynamicEntry> next();

 private:
  Binary* binary_;
  size_t position_ = 0;
};

class ELF_DynamicSymbolIterator {
 public:
  explicit ELF_DynamicSymbolIterator(Binary* binary) : binary_(binary) {}

  // The symbol at the position (borrowed), then one step on; nothing at the end.
  std::optional<ELF_Symbol> next();

 private:
  Binary* binary_;
  size_t position_ = 0;
};

}  // namespace morv
