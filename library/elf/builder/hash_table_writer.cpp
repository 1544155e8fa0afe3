#include "elf/builder/hash_table_writer.hpp"

#include <algorithm>

#include "core/logger.hpp"
#include "core/output_stream.hpp"
#include "elf/elf_helpers.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

uint32_t gnu_hash_of(const Symbol& symbol) { return gnu_hash(symbol.name().c_str()); }

template <class ELF_T>
std::vector<typename ELF_T::uint> bloom_words(const Binary::symbols_t& symbols, uint32_t symndx,
                                              const GnuHashShape& shape) {
  using Word = typename ELF_T::uint;
  constexpr uint32_t bits = sizeof(Word) * 8;
  std::vector<Word> bloom(shape.maskwords, 0);
  for (size_t i = symndx; i < symbols.size(); ++i) {
    const uint32_t h = gnu_hash_of(*symbols[i]);
    Word& word = bloom[(h / bits) & (shape.maskwords - 1)];
    word |= Word{1} << (h % bits);
    word |= Word{1} << ((h >> (shape.shift2 % 32)) % bits);
  }
  return bloom;
}

// Bucket heads and chain values: bit 0 of a chain value marks the last symbol of its bucket.
void buckets_and_chains(const Binary::symbols_t& symbols, uint32_t symndx, uint32_t nbuckets,
                        std::vector<uint32_t>& buckets, std::vector<uint32_t>& chains) {
  buckets.assign(nbuckets, 0);
  chains.assign(symbols.size() - symndx, 0);
  bool has_previous = false;
  uint32_t previous = 0;
  for (size_t i = symndx; i < symbols.size(); ++i) {
    const uint32_t h = gnu_hash_of(*symbols[i]);
    const uint32_t b = h % nbuckets;
    const size_t p = i - symndx;
    if (!has_previous || b != previous) {
      buckets[b] = static_cast<uint32_t>(i);
      if (has_previous) {
        chains[p - 1] |= 1;
      }
    }
    chains[p] = h & ~uint32_t{1};
    previous = b;
    has_previous = true;
  }
  if (!chains.empty()) {
    chains.back() |= 1;
  }
}

void write_words(OutputStream& out, const std::vector<uint32_t>& words) {
  for (const uint32_t word : words) {
    out.write_value(word);
  }
}

Result<std::vector<uint8_t>> finish(OutputStream& out, const char* table) {
  if (out.failed()) {
    log_error("Can't allocate the {} hash table", table);
    return ErrorCode::BUILD_FAILED;
  }
  return out.take();
}

}  // namespace

template <class ELF_T>
uint64_t gnu_hash_table_size(const GnuHashShape& shape, uint64_t hashed) {
  return 16 + sizeof(typename ELF_T::uint) * uint64_t{shape.maskwords} + 4 * uint64_t{shape.nbuckets} + 4 * hashed;
}

template <class ELF_T>
Result<std::vector<uint8_t>> build_gnu_hash(Binary::symbols_t& symbols, uint32_t symndx, const GnuHashShape& shape,
                                            bool big_endian) {
  if (shape.nbuckets == 0 || shape.maskwords == 0) {
    log_error("The GNU hash table has {} buckets and {} bloom words; it can't be rebuilt", shape.nbuckets,
              shape.maskwords);
    return ErrorCode::BUILD_FAILED;
  }
  if (symndx > symbols.size()) {
    log_error("The first hashed symbol ({}) lies beyond the {} dynamic symbols", symndx, symbols.size());
    return ErrorCode::BUILD_FAILED;
  }
  const uint32_t nbuckets = shape.nbuckets;
  std::stable_sort(symbols.begin() + symndx, symbols.end(), [nbuckets](const auto& a, const auto& b) {
    return gnu_hash_of(*a) % nbuckets < gnu_hash_of(*b) % nbuckets;
  });
  std::vector<uint32_t> buckets;
  std::vector<uint32_t> chains;
  buckets_and_chains(symbols, symndx, nbuckets, buckets, chains);

  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(gnu_hash_table_size<ELF_T>(shape, symbols.size() - symndx));
  out.write_value(nbuckets).write_value(symndx).write_value(shape.maskwords).write_value(shape.shift2);
  for (const auto word : bloom_words<ELF_T>(symbols, symndx, shape)) {
    out.write_value(word);
  }
  write_words(out, buckets);
  write_words(out, chains);
  return finish(out, "GNU");
}

Result<std::vector<uint8_t>> build_sysv_hash(const Binary::symbols_t& symbols, uint32_t nbucket, uint32_t nchain,
                                             bool big_endian) {
  if (nbucket == 0) {
    log_error("sysv.nbucket is 0");
    return ErrorCode::BUILD_FAILED;
  }
  if (nchain < symbols.size()) {
    log_error("The SYSV hash table has {} chains for {} dynamic symbols", nchain, symbols.size());
    return ErrorCode::BUILD_FAILED;
  }
  std::vector<uint32_t> buckets(nbucket, 0);
  std::vector<uint32_t> chains(nchain, 0);
  // The tail of each bucket's chain, so that appending stays linear. A bucket that holds
  // index 0 counts as empty: the next symbol of that bucket takes it over.
  std::vector<uint32_t> tails(nbucket, 0);
  for (size_t i = 0; i < symbols.size(); ++i) {
    const auto index = static_cast<uint32_t>(i);
    const uint32_t b = elf_hash(symbols[i]->name().c_str()) % nbucket;
    if (buckets[b] == 0) {
      buckets[b] = index;
    } else {
      chains[tails[b]] = index;
    }
    tails[b] = index;
  }
  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(8 + 4 * (uint64_t{nbucket} + nchain));
  out.write_value(nbucket).write_value(nchain);
  write_words(out, buckets);
  write_words(out, chains);
  return finish(out, "SYSV");
}

template Result<std::vector<uint8_t>> build_gnu_hash<ELF32>(Binary::symbols_t&, uint32_t, const GnuHashShape&, bool);
template Result<std::vector<uint8_t>> build_gnu_hash<ELF64>(Binary::symbols_t&, uint32_t, const GnuHashShape&, bool);
template uint64_t gnu_hash_table_size<ELF32>(const GnuHashShape&, uint64_t);
template uint64_t gnu_hash_table_size<ELF64>(const GnuHashShape&, uint64_t);

}  // namespace morv
