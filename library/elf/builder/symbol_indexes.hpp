#pragma once
// Where each dynamic symbol stands after the final ordering, found by identity. Every writer
// that stores a symbol index (relocations, version indexes, hash tables) asks this one map:
// a dynamic symbol table may hold one name several times with different versions (memcpy@
// GLIBC_2.2.5 and memcpy@@GLIBC_2.14), so a lookup by name would bind to the wrong one.
// The build fills it once the dynamic symbols are in their final order.
#include <cstdint>
#include <unordered_map>

#include "core/result.hpp"
#include "elf/binary.hpp"

namespace morv {

class SymbolIndexes {
 public:
  void assign(const Binary::symbols_t& symbols);

  // The symbol's index; 0 for no symbol; LOOKUP_FAILED (logged) for a symbol that is not
  // one of the dynamic symbols.
  Result<uint32_t> index_of(const Symbol* symbol) const;

  bool empty() const { return indexes_.empty(); }

 private:
  std::unordered_map<const Symbol*, uint32_t> indexes_;
};

}  // namespace morv
