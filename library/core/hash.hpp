#pragma once
// Structural hashing: a visitor that folds the leaves of an object tree into a 32-bit value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/object.hpp"
#include "core/visitor.hpp"

namespace morv {

class Hash : public Visitor {
 public:
  Hash() = default;
  ~Hash() override;

  // Each overload folds one leaf into the running value and returns the hasher.
  virtual Hash& process(const Object& object);
  // Only the low 32 bits enter the hash, so 64-bit fields fold like their truncation.
  virtual Hash& process(size_t value);
  virtual Hash& process(const std::string& text);
  virtual Hash& process(const std::u16string& text);
  virtual Hash& process(const std::vector<uint8_t>& bytes);
  virtual Hash& process(std::span<const uint8_t> bytes);

  // Folds each byte as an integer leaf, in order.
  Hash& process_byte_array(const std::array<uint8_t, 16>& bytes);

  uint32_t value() const { return value_; }

  static uint32_t combine(uint32_t h, uint32_t v);

  // Leaf hashes, exposed for the tests and for hashers that need the raw values.
  static uint32_t murmur2(const void* data, size_t size);
  static uint32_t digest_bytes(std::span<const uint8_t> bytes);

 protected:
  uint32_t value_ = 0;
};

// Runs the PE, ELF and Mach-O hashers over the object and folds their values.
uint32_t hash_object(const Object& object);

}  // namespace morv
