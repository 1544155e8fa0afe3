#pragma once
// Where each dynamic symbol stands after the final ordering, found by identity. Every writer
// that stores a symbol index (relocations, version indexes, hash tables) asks this one map:
// a dynamic symbol table may hold one name several times with different versions (memcpy@
// GLIBC_2.2.5 and memcpy@@GLIBC_2.14), so a lookup by name would bind to the wrong one.
// The build fills it once the dynamic symbols are in their final order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/result.hpp"
#include "elf/binary.hpp"

namespace morv {

class SymbolIndexes {
 public:
  void assign(const Binary::symbols_t& symbols);

  // The symbol's index; 0 for no symbol; LOOKUP_FAILED (logged) for a symbol that is not
  // one of the dynamic symbols.
  Result<uint32_t> index_of(const Symbol* symbol) const {
    if (const std::optional<uint32_t> index = find(symbol)) {
      return *index;
    }
    return not_found(symbol);
  }

  // The same without a word of log, for threads: nothing for a symbol that is not one of the
  // dynamic symbols.
  std::optional<uint32_t> find(const Symbol* symbol) const {
    if (symbol == nullptr) {
      return uint32_t{0};
    }
    if (slots_.empty()) {
      return std::nullopt;
    }
    const size_t mask = slots_.size() - 1;
    for (size_t at = home_of(symbol); slots_[at].symbol != nullptr; at = (at + 1) & mask) {
      if (slots_[at].symbol == symbol) {
        return slots_[at].index;
      }
    }
    return std::nullopt;
  }

  bool empty() const { return count_ == 0; }

 private:
  // Open addressing in one flat array, keyed by the symbol's address: the tables of a large
  // library probe it for every relocation (the relative ones for the null symbol), inline,
  // where a node-based map would cost a call and a cache miss per probe.
  struct Slot {
    const Symbol* symbol = nullptr;
    uint32_t index = 0;
  };
  // Fibonacci hashing: the symbols' addresses differ in their middle bits, which the
  // multiplication carries into the top bits the slot is taken from.
  size_t home_of(const Symbol* symbol) const {
    const auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(symbol));
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ULL) >> shift_);
  }
  static Result<uint32_t> not_found(const Symbol* symbol);

  std::vector<Slot> slots_;
  unsigned shift_ = 63;
  size_t count_ = 0;
};

}  // namespace morv
