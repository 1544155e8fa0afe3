#include "core/hash.hpp"

#include <mbedtls/sha256.h>

#include "elf/elf_hash.hpp"
#include "other_formats/macho_hash.hpp"
#include "other_formats/pe_hash.hpp"

namespace morv {

namespace {

constexpr uint32_t kStringSeed = 0xc70f6907;

uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Runs one freshly built hasher over the object and returns what it folded.
template <class Hasher>
uint32_t run_hasher(const Object& object) {
  Hasher hasher;
  object.accept(hasher);
  return hasher.value();
}

}  // namespace

Hash::~Hash() = default;

uint32_t Hash::combine(uint32_t h, uint32_t v) {
  return (h ^ v) + (h << 6) + (v >> 2) + 0x9e3779b9u;
}

// MurmurHash2, 32-bit, reading words in little-endian order; with the seed above it is the
// string hash of a 32-bit platform, and the length enters as a 32-bit number there too.
uint32_t Hash::murmur2(const void* data, size_t size) {
  constexpr uint32_t m = 0x5bd1e995;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t h = kStringSeed ^ static_cast<uint32_t>(size);
  size_t left = size;
  while (left >= 4) {
    uint32_t k = load_le32(p);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h *= m;
    h ^= k;
    p += 4;
    left -= 4;
  }
  switch (left) {
    case 3:
      h ^= static_cast<uint32_t>(p[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<uint32_t>(p[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= static_cast<uint32_t>(p[0]);
      h *= m;
      break;
    default:
      break;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

// SHA-256 of the bytes, folded to its last four digest bytes read big-endian.
uint32_t Hash::digest_bytes(std::span<const uint8_t> bytes) {
  unsigned char digest[32] = {};
  // A null pointer with length 0 is accepted by mbed TLS; give it a valid one anyway.
  static const unsigned char kEmpty = 0;
  const unsigned char* input = bytes.empty() ? &kEmpty : bytes.data();
  mbedtls_sha256_ret(input, bytes.size(), digest, /*is224=*/0);
  return (static_cast<uint32_t>(digest[28]) << 24) | (static_cast<uint32_t>(digest[29]) << 16) |
         (static_cast<uint32_t>(digest[30]) << 8) | static_cast<uint32_t>(digest[31]);
}

Hash& Hash::process(const Object& object) {
  value_ = combine(value_, hash_object(object));
  return *this;
}

Hash& Hash::process(size_t value) {
  value_ = combine(value_, static_cast<uint32_t>(value));
  return *this;
}

Hash& Hash::process(const std::string& text) {
  value_ = combine(value_, murmur2(text.data(), text.size()));
  return *this;
}

Hash& Hash::process(const std::u16string& text) {
  value_ = combine(value_, murmur2(text.data(), text.size() * sizeof(char16_t)));
  return *this;
}

Hash& Hash::process(const std::vector<uint8_t>& bytes) {
  return process(std::span<const uint8_t>(bytes));
}

Hash& Hash::process(std::span<const uint8_t> bytes) {
  value_ = combine(value_, digest_bytes(bytes));
  return *this;
}

Hash& Hash::process_byte_array(const std::array<uint8_t, 16>& bytes) {
  for (uint8_t byte : bytes) {
    process(static_cast<size_t>(byte));
  }
  return *this;
}

uint32_t hash_object(const Object& object) {
  const uint32_t pe = run_hasher<PeHash>(object);
  const uint32_t elf = run_hasher<ElfHash>(object);
  const uint32_t macho = run_hasher<MachOHash>(object);
  return Hash::combine(Hash::combine(Hash::combine(0, pe), elf), macho);
}

}  // namespace morv
