/*
 * Steps through the Binary's lists by index, fetching the list anew on each call. With three
 * entries, positions 0 to 2 are returned and the fourth call gives nothing. Removing an already
 * returned entry mid-walk shifts the rest down, so one is skipped.
 */
#include "facade/elf_iterators.hpp"

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/symbol.hpp"

namespace morv {

std::optional<ELF_DynamicEntry> ELF_DynamicEntryIterator::next() {
  const Binary::dynamic_entries_t& entries = binary_->dynamic_entries();
  if (position_ >= entries.size()) {
    return std::nullopt;
  }
  return ELF_DynamicEntry(entries[position_++].get(), false);
}

std::optional<ELF_Symbol> ELF_DynamicSymbolIterator::next() {
  const Binary::symbols_t& symbols = binary_->dynamic_symbols();
  if (position_ >= symbols.size()) {
    return std::nullopt;
  }
  return ELF_Symbol(symbols[position_++].get());
}

}  // namespace morv
