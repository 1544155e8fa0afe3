#pragma once
// Format-independent base of a relocation: the address it patches and the patched width.
#include <cstdint>

#include "core/object.hpp"

namespace morv {

class AbstractRelocation : public Object {
 public:
  AbstractRelocation() = default;
  AbstractRelocation(uint64_t address, uint8_t size) : address_(address), size_(size) {}
  AbstractRelocation(const AbstractRelocation&) = default;
  AbstractRelocation& operator=(const AbstractRelocation&) = default;
  ~AbstractRelocation() override;

  virtual uint64_t address() const;
  // Width of the relocated field in bits; signed so a format can answer -1 for "unknown".
  virtual int32_t size() const;
  virtual void set_address(uint64_t address);
  // Keeps the low 8 bits.
  virtual void set_size(uint32_t size);

  // Relocations order by address alone.
  virtual bool operator<(const AbstractRelocation& other) const;
  virtual bool operator<=(const AbstractRelocation& other) const;
  virtual bool operator>(const AbstractRelocation& other) const;
  virtual bool operator>=(const AbstractRelocation& other) const;

 protected:
  uint64_t address_ = 0;
  uint8_t size_ = 0;
};

}  // namespace morv
