#pragma once
// The dynamic symbols in the order a table was planned for. What was worked out for them (the
// offsets of their names, the words of a hash table) serves a later writer only while the list
// still holds the same symbols in that order.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "elf/binary.hpp"

namespace morv {

class SymbolOrder {
 public:
  SymbolOrder() = default;
  explicit SymbolOrder(const Binary::symbols_t& symbols) {
    order_.reserve(symbols.size());
    for (const auto& symbol : symbols) {
      order_.push_back(symbol.get());
    }
  }

  // The list holds these symbols, in this order.
  bool holds(const Binary::symbols_t& symbols) const {
    return std::equal(symbols.begin(), symbols.end(), order_.begin(), order_.end(),
                      [](const std::unique_ptr<Symbol>& symbol, const Symbol* planned) { return symbol.get() == planned; });
  }

  size_t size() const { return order_.size(); }
  const Symbol* operator[](size_t i) const { return order_[i]; }

 private:
  std::vector<const Symbol*> order_;
};

}  // namespace morv
