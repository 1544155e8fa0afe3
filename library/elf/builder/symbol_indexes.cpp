#include "elf/builder/symbol_indexes.hpp"

#include <algorithm>
#include <bit>

#include "core/logger.hpp"
#include "elf/symbol.hpp"

namespace morv {

void SymbolIndexes::assign(const Binary::symbols_t& symbols) {
  // At most three quarters of the slots are taken: a probe seldom goes far past its home slot,
  // and the table stays small enough to be cache-friendly.
  const size_t capacity = std::bit_ceil(std::max<size_t>(16, symbols.size() + symbols.size() / 3 + 1));
  slots_.assign(capacity, Slot{});
  shift_ = 64 - static_cast<unsigned>(std::countr_zero(capacity));
  count_ = 0;
  const size_t mask = capacity - 1;
  for (size_t i = 0; i < symbols.size(); ++i) {
    const Symbol* symbol = symbols[i].get();
    if (symbol == nullptr) {
      continue;
    }
    size_t at = home_of(symbol);
    while (slots_[at].symbol != nullptr && slots_[at].symbol != symbol) {
      at = (at + 1) & mask;
    }
    if (slots_[at].symbol == nullptr) {
      slots_[at] = {symbol, static_cast<uint32_t>(i)};
      ++count_;
    }
  }
}

Result<uint32_t> SymbolIndexes::not_found(const Symbol* symbol) {
  log_error("The symbol '{}' is not a dynamic symbol", symbol->name());
  return ErrorCode::LOOKUP_FAILED;
}

}  // namespace morv
