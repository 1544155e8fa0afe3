#pragma once
// Moving the relocations once bytes were inserted into the image: their addresses, their
// addends and the words they store, where those hold addresses of the image.
#include <cstdint>
#include <functional>

#include "core/endian.hpp"

namespace morv {

class Binary;
class Relocation;

// A word a relocation patches, as stored in the file's byte order, after the shift: an address
// at or behind `from` moves.
template <class T>
T shifted_word(T stored, uint64_t from, uint64_t shift, bool big_endian) {
  T value = stored;
  if (big_endian) {
    swap_endian(value);
  }
  if (static_cast<uint64_t>(value) >= from) {
    value = static_cast<T>(value + shift);
  }
  if (big_endian) {
    swap_endian(value);
  }
  return value;
}

// Patches the word of `width` bytes (2, 4 or 8) at the relocation's address the general way,
// through the segment that holds it; the relocation's addend has moved already.
using GeneralWordPatch = std::function<void(Relocation&, int32_t width)>;

// Moves every relocation of the binary, whose machine has a patcher. A large table is worked
// on several threads; whatever logs, or reaches its word only the general way, is done on
// the calling thread in the table's order, with the same logs and results as one thread.
void shift_relocation_words(Binary& binary, uint64_t from, uint64_t shift, const GeneralWordPatch& general);

}  // namespace morv
