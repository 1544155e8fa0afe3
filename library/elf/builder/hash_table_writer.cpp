#include "elf/builder/hash_table_writer.hpp"

#include <algorithm>

#include "core/beside_work.hpp"
#include "core/logger.hpp"
#include "core/endian.hpp"
#include "core/output_stream.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/elf_helpers.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"
#include "elf/sysv_hash.hpp"

namespace morv {
namespace {

uint32_t gnu_hash_of(const Symbol& symbol) { return gnu_hash(symbol.name().c_str()); }

// Undefined and without a canonical PLT address: no lookup can find it.
bool is_unhashed(const std::unique_ptr<Symbol>& symbol) { return symbol->shndx() == 0 && symbol->value() == 0; }

// A linker that finds nothing to hash writes empty buckets and no chain values, whatever its
// symndx says; while the symbols behind symndx are still only undefined ones, so is the new table.
bool nothing_to_hash(const Binary::symbols_t& symbols, uint32_t symndx, const GnuHashShape& shape) {
  return shape.empty && std::all_of(symbols.begin() + symndx, symbols.end(), is_unhashed);
}

// Below this many names a part, threads cost more than they save.
constexpr size_t HASH_PART_FROM = 16384;
constexpr size_t MOST_HASH_PARTS = 4;

// Regroups symbols[symndx..] by bucket with a counting sort, which keeps the order of one
// bucket's symbols; returns their hashes in the new order, each name hashed once.
std::vector<uint32_t> group_by_bucket(Binary::symbols_t& symbols, uint32_t symndx, uint32_t nbuckets) {
  const size_t count = symbols.size() - symndx;
  std::vector<uint32_t> hashes(count);
  std::vector<uint32_t> next(uint64_t{nbuckets} + 1, 0);  // first the bucket sizes, then where each goes
  // The names of a large table are hashed in parts on several threads.
  run_in_slices(count, std::clamp<size_t>(count / HASH_PART_FROM, 1, MOST_HASH_PARTS),
                [&](size_t, size_t begin, size_t end) {
                  for (size_t i = begin; i < end; ++i) {
                    hashes[i] = gnu_hash_of(*symbols[symndx + i]);
                  }
                });
  for (size_t i = 0; i < count; ++i) {
    ++next[hashes[i] % nbuckets + 1];
  }
  for (uint32_t b = 0; b < nbuckets; ++b) {
    next[b + 1] += next[b];
  }
  std::vector<std::unique_ptr<Symbol>> grouped(count);
  std::vector<uint32_t> grouped_hashes(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t at = next[hashes[i] % nbuckets]++;
    grouped[at] = std::move(symbols[symndx + i]);
    grouped_hashes[at] = hashes[i];
  }
  std::move(grouped.begin(), grouped.end(), symbols.begin() + symndx);
  return grouped_hashes;
}

template <class ELF_T>
std::vector<typename ELF_T::uint> bloom_words(const std::vector<uint32_t>& hashes, const GnuHashShape& shape) {
  using Word = typename ELF_T::uint;
  constexpr uint32_t bits = sizeof(Word) * 8;
  std::vector<Word> bloom(shape.maskwords, 0);
  for (const uint32_t h : hashes) {
    Word& word = bloom[(h / bits) & (shape.maskwords - 1)];
    word |= Word{1} << (h % bits);
    word |= Word{1} << ((h >> (shape.shift2 % 32)) % bits);
  }
  return bloom;
}

// Bucket heads and chain values for the hashes of symbols[symndx..], grouped by bucket: bit 0
// of a chain value marks the last symbol of its bucket.
void buckets_and_chains(const std::vector<uint32_t>& hashes, uint32_t symndx, uint32_t nbuckets,
                        std::vector<uint32_t>& buckets, std::vector<uint32_t>& chains) {
  buckets.assign(nbuckets, 0);
  chains.assign(hashes.size(), 0);
  for (size_t p = 0; p < hashes.size(); ++p) {
    const uint32_t b = hashes[p] % nbuckets;
    if (p == 0 || b != hashes[p - 1] % nbuckets) {
      buckets[b] = static_cast<uint32_t>(symndx + p);
      if (p > 0) {
        chains[p - 1] |= 1;
      }
    }
    chains[p] = hashes[p] & ~uint32_t{1};
  }
  if (!chains.empty()) {
    chains.back() |= 1;
  }
}

// The words in the file's byte order, in one write.
template <class Word>
void write_words(OutputStream& out, std::vector<Word>& words) {
  if (out.should_swap()) {
    for (Word& word : words) {
      swap_endian(word);
    }
  }
  out.write(words.data(), words.size() * sizeof(Word));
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
  if (nothing_to_hash(symbols, symndx, shape)) {
    OutputStream out;
    out.set_swap(big_endian);
    out.write_value(nbuckets).write_value(symndx).write_value(shape.maskwords).write_value(shape.shift2);
    const std::vector<uint8_t> empty(gnu_hash_table_size<ELF_T>(shape, 0) - 16, 0);
    out.write(empty.data(), empty.size());
    return finish(out, "GNU");
  }
  const std::vector<uint32_t> hashes = group_by_bucket(symbols, symndx, nbuckets);
  std::vector<uint32_t> buckets;
  std::vector<uint32_t> chains;
  buckets_and_chains(hashes, symndx, nbuckets, buckets, chains);
  std::vector<typename ELF_T::uint> bloom = bloom_words<ELF_T>(hashes, shape);

  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(gnu_hash_table_size<ELF_T>(shape, hashes.size()));
  out.write_value(nbuckets).write_value(symndx).write_value(shape.maskwords).write_value(shape.shift2);
  write_words(out, bloom);
  write_words(out, buckets);
  write_words(out, chains);
  return finish(out, "GNU");
}

namespace {

// Appending to each bucket's chain through its tail keeps the pass linear. Local symbols (the
// null symbol, section symbols) are never looked up by name and stay out, as linkers leave
// them. Logs nothing: it may run on a thread of its own.
template <class Symbols>
void sysv_words(const Symbols& symbols, uint32_t nbucket, uint32_t nchain, SysvHashWords& words) {
  if (nbucket == 0 || nchain < symbols.size()) {
    return;  // the writer checks these again, and says why
  }
  words.buckets.assign(nbucket, 0);
  words.chains.assign(nchain, 0);
  std::vector<uint32_t> tails(nbucket, 0);
  for (size_t i = 0; i < symbols.size(); ++i) {
    if (symbols[i]->binding() == SymbolBinding::LOCAL) {
      continue;
    }
    const auto index = static_cast<uint32_t>(i);
    const uint32_t b = elf_hash(symbols[i]->name().c_str()) % nbucket;
    if (words.buckets[b] == 0) {
      words.buckets[b] = index;
    } else {
      words.chains[tails[b]] = index;
    }
    tails[b] = index;
  }
}

// Below this many symbols a second thread costs more than it saves.
constexpr size_t SYSV_BESIDE_FROM = 4096;

}  // namespace

// The members are made in order: the snapshot of the symbol order is taken before the thread
// that reads it starts.
SysvHashBeside::SysvHashBeside(const Binary::symbols_t& symbols, uint32_t nbucket, uint32_t nchain)
    : order_(symbols),
      nbucket_(nbucket),
      nchain_(nchain),
      work_([this] { sysv_words(order_, nbucket_, nchain_, words_); }, symbols.size() >= SYSV_BESIDE_FROM) {}

SysvHashWords* SysvHashBeside::words_for(const Binary::symbols_t& symbols) {
  return order_.holds(symbols) ? &words_ : nullptr;
}

Result<std::vector<uint8_t>> build_sysv_hash(const Binary::symbols_t& symbols, uint32_t nbucket, uint32_t nchain,
                                             bool big_endian, uint64_t word_size, SysvHashWords* ready) {
  if (nbucket == 0) {
    log_error("sysv.nbucket is 0");
    return ErrorCode::BUILD_FAILED;
  }
  if (nchain < symbols.size()) {
    log_error("The SYSV hash table has {} chains for {} dynamic symbols", nchain, symbols.size());
    return ErrorCode::BUILD_FAILED;
  }
  SysvHashWords words;
  if (ready != nullptr && ready->buckets.size() == nbucket && ready->chains.size() == nchain) {
    words = std::move(*ready);
  } else {
    sysv_words(symbols, nbucket, nchain, words);
  }
  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(word_size * (2 + uint64_t{nbucket} + nchain));
  if (word_size == 8) {
    out.write_value(uint64_t{nbucket}).write_value(uint64_t{nchain});
    std::vector<uint64_t> buckets(words.buckets.begin(), words.buckets.end());
    std::vector<uint64_t> chains(words.chains.begin(), words.chains.end());
    write_words(out, buckets);
    write_words(out, chains);
  } else {
    out.write_value(nbucket).write_value(nchain);
    write_words(out, words.buckets);
    write_words(out, words.chains);
  }
  return finish(out, "SYSV");
}

template Result<std::vector<uint8_t>> build_gnu_hash<ELF32>(Binary::symbols_t&, uint32_t, const GnuHashShape&, bool);
template Result<std::vector<uint8_t>> build_gnu_hash<ELF64>(Binary::symbols_t&, uint32_t, const GnuHashShape&, bool);
template uint64_t gnu_hash_table_size<ELF32>(const GnuHashShape&, uint64_t);
template uint64_t gnu_hash_table_size<ELF64>(const GnuHashShape&, uint64_t);

Result<uint64_t> ExeLayout::gnu_hash_size() {
  if (!raw_gnu_hash.empty()) {
    return raw_gnu_hash.size();
  }
  const GnuHash* parsed = binary_.gnu_hash();
  if (parsed == nullptr || binary_.get_dynamic_entry(DynamicTag::GNU_HASH) == nullptr) {
    return uint64_t{0};
  }
  const auto& buckets = parsed->buckets();
  const GnuHashShape shape{static_cast<uint32_t>(parsed->nb_buckets()), static_cast<uint32_t>(parsed->maskwords()),
                           parsed->shift2(),
                           std::all_of(buckets.begin(), buckets.end(), [](uint32_t b) { return b == 0; })};
  Binary::symbols_t& symbols = binary_.dynamic_symbols();
  const uint32_t symndx = first_defined_dynsym_index_;
  Result<std::vector<uint8_t>> table = binary_.elf_class() == ElfClass::ELF64
                                           ? build_gnu_hash<ELF64>(symbols, symndx, shape, big_endian_)
                                           : build_gnu_hash<ELF32>(symbols, symndx, shape, big_endian_);
  if (!table) {
    return table.error();
  }
  raw_gnu_hash = std::move(table).value();
  return raw_gnu_hash.size();
}

Status Builder::size_gnu_hash() {
  ExeLayout& layout = *exe_layout();
  if (!config_.rebuild_gnu_hash || binary_.get_dynamic_entry(DynamicTag::GNU_HASH) == nullptr) {
    return {};
  }
  Result<uint64_t> size = layout.gnu_hash_size();
  if (!size) {
    return size.error();
  }
  // The parser counts a chain value for every symbol behind symndx, which a table without
  // hashed symbols does not have: the section the linker gave the table bounds its room.
  uint64_t room = binary_.parsed_sizes().gnu_hash_size;
  const DynamicEntry& entry = *binary_.get_dynamic_entry(DynamicTag::GNU_HASH);
  if (const Section* section = binary_.section_from_virtual_address(entry.value(), true);
      section != nullptr && section->virtual_address() == entry.value()) {
    room = std::min(room, section->size());
  }
  layout.move_gnu_hash = room < *size || config_.force_relocation;
  return {};
}

Status Builder::size_sysv_hash() {
  ExeLayout& layout = *exe_layout();
  const SysvHash* parsed = binary_.sysv_hash();
  if (!config_.rebuild_sysv_hash || binary_.get_dynamic_entry(DynamicTag::HASH) == nullptr || parsed == nullptr) {
    return {};
  }
  layout.sysv_nchain = static_cast<uint32_t>(binary_.dynamic_symbols().size());
  layout.sysv_word_size = sysv_hash_word_size(binary_.header().machine_type(), binary_.elf_class());
  const uint64_t size = layout.sysv_word_size * (2 + parsed->nbucket() + uint64_t{layout.sysv_nchain});
  if (binary_.parsed_sizes().sysv_hash_size < size || config_.force_relocation) {
    layout.new_sysv_hash_size = size;
  }
  // The GNU hash step before this one fixed the symbol order.
  if (parsed->nbucket() != 0 && parsed->nbucket() <= UINT32_MAX) {
    layout.sysv_beside = std::make_unique<SysvHashBeside>(binary_.dynamic_symbols(),
                                                          static_cast<uint32_t>(parsed->nbucket()), layout.sysv_nchain);
  }
  return {};
}

namespace {

Status write_sysv_hash(Builder& builder, const DynamicEntry& entry) {
  const Binary& binary = builder.binary();
  const SysvHash* parsed = binary.sysv_hash();
  if (parsed == nullptr) {
    log_error("Can't find the original SYSV hash in the binary");
    return ErrorCode::LOOKUP_FAILED;
  }
  ExeLayout& layout = *builder.exe_layout();
  SysvHashWords* ready = layout.sysv_beside ? layout.sysv_beside->words_for(binary.dynamic_symbols()) : nullptr;
  Result<std::vector<uint8_t>> table = build_sysv_hash(binary.dynamic_symbols(), static_cast<uint32_t>(parsed->nbucket()),
                                                       layout.sysv_nchain, layout.big_endian(), layout.sysv_word_size, ready);
  if (!table) {
    return table.error();
  }
  return builder.patch_address(entry.value(), *table);
}

}  // namespace

// The SysV table is computed from the final symbol order when it is written; the GNU table was
// built while sizing, when it regrouped the symbols. Both exist in the file, so a failure of
// either fails the build: a stale table makes the loader miss or misbind symbols.
template <class ELF>
Status Builder::write_hash_tables() {
  Status result;
  if (const DynamicEntry* hash = binary_.get_dynamic_entry(DynamicTag::HASH);
      config_.rebuild_sysv_hash && hash != nullptr) {
    if (Status written = write_sysv_hash(*this, *hash); !written) {
      log_error("Building the new SYSV Hash section failed");
      result = ErrorCode::BUILD_FAILED;
    }
  }
  const ExeLayout& layout = *exe_layout();
  if (const DynamicEntry* gnu = binary_.get_dynamic_entry(DynamicTag::GNU_HASH);
      config_.rebuild_gnu_hash && gnu != nullptr && !layout.raw_gnu_hash.empty()) {
    if (Status written = patch_address(gnu->value(), layout.raw_gnu_hash); !written) {
      result = written;
    }
  }
  return result;
}

template Status Builder::write_hash_tables<ELF32>();
template Status Builder::write_hash_tables<ELF64>();

}  // namespace morv
