#include "elf/builder/symbol_indexes.hpp"

#include "core/logger.hpp"
#include "elf/symbol.hpp"

namespace morv {

void SymbolIndexes::assign(const Binary::symbols_t& symbols) {
  indexes_.clear();
  indexes_.reserve(symbols.size());
  for (size_t i = 0; i < symbols.size(); ++i) {
    indexes_.emplace(symbols[i].get(), static_cast<uint32_t>(i));
  }
}

Result<uint32_t> SymbolIndexes::index_of(const Symbol* symbol) const {
  if (symbol == nullptr) {
    return uint32_t{0};
  }
  auto found = indexes_.find(symbol);
  if (found == indexes_.end()) {
    log_error("The symbol '{}' is not a dynamic symbol", symbol->name());
    return ErrorCode::LOOKUP_FAILED;
  }
  return found->second;
}

}  // namespace morv
