#pragma once
// The two symbol hash tables, computed again from the dynamic symbols in their final order.
// Both keep the shape of the table the parser read (bucket count, and for the GNU table the
// bloom word count and shift), so a rebuilt table has the size the old one had.
#include <cstdint>
#include <vector>

#include "core/beside_work.hpp"
#include "core/result.hpp"
#include "elf/binary.hpp"
#include "elf/builder/symbol_order.hpp"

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

// The bucket heads and chain values of a DT_HASH table.
struct SysvHashWords {
  std::vector<uint32_t> buckets;
  std::vector<uint32_t> chains;
};

// The words of a large DT_HASH table, worked out on a thread of its own while the other tables
// are sized: they depend only on the names, bindings and order of the dynamic symbols, which
// the GNU hash step fixes and nothing changes while sizing.
class SysvHashBeside {
 public:
  SysvHashBeside(const Binary::symbols_t& symbols, uint32_t nbucket, uint32_t nchain);

  // Waits for the words. The thread reads the symbols until then.
  void finish() { work_.finish(); }
  // The words, after finish(), when `symbols` are still the ones they were worked out for, in
  // that order; null otherwise.
  SysvHashWords* words_for(const Binary::symbols_t& symbols);

 private:
  SymbolOrder order_;
  uint32_t nbucket_;
  uint32_t nchain_;
  SysvHashWords words_;
  BesideWork work_;
};

// Encodes the DT_HASH table for the non-local symbols in their list order: nbucket from the old
// table, nchain the chain count fixed while sizing (at least the number of symbols), every word
// `word_size` bytes wide (see sysv_hash_word_size). Words worked out beforehand for this order
// are used up instead of worked out again.
Result<std::vector<uint8_t>> build_sysv_hash(const Binary::symbols_t& symbols, uint32_t nbucket, uint32_t nchain,
                                             bool big_endian, uint64_t word_size = 4, SysvHashWords* ready = nullptr);

}  // namespace morv
