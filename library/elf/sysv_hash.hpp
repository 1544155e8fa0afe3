#pragma once
// The DT_HASH table as read.
#include <cstdint>
#include <vector>

#include "core/object.hpp"
#include "elf/elf_class.hpp"
#include "elf/machine_type.hpp"

namespace morv {

class Visitor;

// The width of every word of the table: 8 bytes on 64-bit s390 and Alpha, whose loaders read
// nbucket, nchain, the buckets and the chains as 64-bit words, 4 everywhere else.
constexpr uint64_t sysv_hash_word_size(MachineType machine, ElfClass elf_class) {
  return elf_class == ElfClass::ELF64 &&
                 (machine == MachineType::S390 || machine == MachineType::ALPHA || machine == MachineType::ALPHA_ALT)
             ? 8
             : 4;
}

class SysvHash : public Object {
 public:
  SysvHash() = default;
  SysvHash(const SysvHash&) = default;
  SysvHash& operator=(const SysvHash&) = default;
  ~SysvHash() override;

  void accept(Visitor& visitor) const override;

  const std::vector<uint32_t>& buckets() const { return buckets_; }
  void set_buckets(std::vector<uint32_t> buckets) { buckets_ = std::move(buckets); }
  const std::vector<uint32_t>& chains() const { return chains_; }
  void set_chains(std::vector<uint32_t> chains) { chains_ = std::move(chains); }

  uint64_t nbucket() const { return buckets_.size(); }
  uint64_t nchain() const { return chains_.size(); }

 private:
  std::vector<uint32_t> buckets_;
  std::vector<uint32_t> chains_;
};

}  // namespace morv
