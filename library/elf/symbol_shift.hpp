#pragma once
// Which symbol values name places of the image and move with it.
#include <cstdint>

namespace morv {

class Binary;
class Symbol;

// True when `value`, the symbol's value before the image moved at `from` by `shift`, moves
// with it: it lies at or behind `from` and is neither a TLS offset nor a plain number. An
// absolute symbol is a number unless it is one of the linker's address symbols (_DYNAMIC,
// _GLOBAL_OFFSET_TABLE_, _gp...) or an object or function that lies inside an allocated
// section. The sections may have moved already or not yet.
bool symbol_value_moves(const Binary& binary, const Symbol& symbol, uint64_t value, uint64_t from, uint64_t shift);

}  // namespace morv
