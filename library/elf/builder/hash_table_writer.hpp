#pragma once
// The two symbol hash tables, computed again from the dynamic symbols in their final order.
// Both keep the shape of the table the parser read (bucket count, and for the GNU table the
// bloom word count and shift), so a rebuilt table has the size the old one had.
#include <cstdint>
#include <vector>

#include "core/result.hpp"
#include "elf/binary.hpp"

namespace morv {

// The shape of a GNU table as the parser read it.
struct GnuHashShape {
  uint32_t nbuckets = 0;
  uint32_t maskwords = 0;
  uint32_t shift2 = 0;
  // Every bucket of the old table was empty: the linker found nothing to hash.
  bool empty = false;
};

// Regroups symbols[symndx..] by bucket (a stable sort: one bucket's symbols keep their order,
// the symbols before symndx do not move) and encodes the DT_GNU_HASH table for that order.
// A shape with no bucket or no bloom word is refused: the loader divides by the one and masks
// with the other.
template <class ELF_T>
Result<std::vector<uint8_t>> build_gnu_hash(Binary::symbols_t& symbols, uint32_t symndx, const GnuHashShape& shape,
                                            bool big_endian);

// The byte size build_gnu_hash gives for n hashed symbols.
template <class ELF_T>
uint64_t gnu_hash_table_size(const GnuHashShape& shape, uint64_t hashed);

// Encodes the DT_HASH table for the non-local symbols in their list order: nbucket from the old
// table, nchain the chain count fixed while sizing (at least the number of symbols).
Result<std::vector<uint8_t>> build_sysv_hash(const Binary::symbols_t& symbols, uint32_t nbucket, uint32_t nchain,
                                             bool big_endian);

}  // namespace morv
