#pragma once
// The DT_GNU_HASH table as read.
#include <cstdint>
#include <vector>

#include "core/object.hpp"

namespace morv {

class Visitor;

class GnuHash : public Object {
 public:
  GnuHash() = default;
  GnuHash(const GnuHash&) = default;
  GnuHash& operator=(const GnuHash&) = default;
  ~GnuHash() override;

  void accept(Visitor& visitor) const override;

  // Index of the first dynamic symbol the table covers (symoffset).
  uint32_t symbol_index() const { return symbol_index_; }
  void set_symbol_index(uint32_t index) { symbol_index_ = index; }
  uint32_t shift2() const { return shift2_; }
  void set_shift2(uint32_t shift2) { shift2_ = shift2; }
  // ELF32 mask words are widened to 64 bits.
  const std::vector<uint64_t>& bloom_filters() const { return bloom_filters_; }
  void set_bloom_filters(std::vector<uint64_t> filters) { bloom_filters_ = std::move(filters); }
  const std::vector<uint32_t>& buckets() const { return buckets_; }
  void set_buckets(std::vector<uint32_t> buckets) { buckets_ = std::move(buckets); }
  // The chain words, one per dynamic symbol from symbol_index on.
  const std::vector<uint32_t>& hash_values() const { return hash_values_; }
  void set_hash_values(std::vector<uint32_t> values) { hash_values_ = std::move(values); }
  // Width in bits of a Bloom word: 32 for ELF32 files, 64 for ELF64 files.
  uint32_t word_size() const { return word_size_; }
  void set_word_size(uint32_t bits) { word_size_ = bits; }

  uint64_t nb_buckets() const { return buckets_.size(); }
  uint64_t maskwords() const { return bloom_filters_.size(); }

 private:
  uint32_t symbol_index_ = 0;
  uint32_t shift2_ = 0;
  std::vector<uint64_t> bloom_filters_;
  std::vector<uint32_t> buckets_;
  std::vector<uint32_t> hash_values_;
  uint32_t word_size_ = 0;
};

}  // namespace morv
