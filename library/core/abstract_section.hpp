#pragma once
// Format-independent base of a section: a named range of the file with an address.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/object.hpp"

namespace morv {

class AbstractSection : public Object {
 public:
  AbstractSection() = default;
  AbstractSection(const AbstractSection&) = default;
  AbstractSection& operator=(const AbstractSection&) = default;
  ~AbstractSection() override;

  void accept(Visitor& visitor) const override;

  // The name up to its first NUL character.
  virtual std::string name() const;
  virtual const std::string& name_ref() const;
  virtual std::span<const uint8_t> content() const;
  virtual void set_size(uint64_t size);
  virtual uint64_t size() const;
  virtual uint64_t offset() const;
  virtual uint64_t virtual_address() const;
  virtual void set_virtual_address(uint64_t virtual_address);
  virtual void set_name(std::string name);
  virtual void set_content(const std::vector<uint8_t>& content);
  virtual void set_offset(uint64_t offset);

  // Shannon entropy of the content in bits per byte (0 to 8).
  double entropy() const;

 protected:
  std::string name_;
  uint64_t virtual_address_ = 0;
  uint64_t size_ = 0;
  uint64_t offset_ = 0;
};

}  // namespace morv
