/*
 * Gives symbols of different formats one interface of name, value and size. Function builds on it
 * by keeping its address in the inherited value and adding a set of flags. Its address accessors
 * go through the virtual value() and set_value(), so both views of the number stay the same.
 */
#pragma once
// Format-independent base of a symbol, and Function: a named address from the function lists.
#include <cstdint>
#include <string>

#include "core/object.hpp"

namespace morv {

class AbstractSymbol : public Object {
 public:
  AbstractSymbol() = default;
  AbstractSymbol(std::string name, uint64_t value, uint64_t size)
      : name_(std::move(name)), value_(value), size_(size) {}
  AbstractSymbol(const AbstractSymbol&) = default;
  AbstractSymbol& operator=(const AbstractSymbol&) = default;
  ~AbstractSymbol() override;

  void accept(Visitor& visitor) const override;

  virtual const std::string& name() const;
  virtual std::string& name();
  virtual void set_name(std::string name);
  virtual uint64_t value() const;
  virtual void set_value(uint64_t value);
  virtual uint64_t size() const;
  virtual void set_size(uint64_t size);

 protected:
  std::string name_;
  uint64_t value_ = 0;
  uint64_t size_ = 0;
};

class Function : public AbstractSymbol {
 public:
  // Each flag other than FLAG_NONE is a separate bit, so they combine: an exported constructor
  // holds 1 | 8 = 9.
  enum Flags : uint32_t {
    FLAG_NONE = 0,
    FLAG_CONSTRUCTOR = 1,
    FLAG_EXPORTED = 8,
    FLAG_IMPORTED = 16,
  };

  Function() = default;
  // The address is kept as the symbol's value; a function's size is always 0.
  Function(std::string name, uint64_t address, uint32_t flags)
      : AbstractSymbol(std::move(name), address, 0), flags_(flags) {}
  Function(const Function&) = default;
  Function& operator=(const Function&) = default;
  ~Function() override;

  void accept(Visitor& visitor) const override;

  uint64_t address() const { return value(); }
  void set_address(uint64_t address) { set_value(address); }
  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  // Only ever sets bits, so adding a flag twice changes nothing; returning the object allows
  // chained calls.
  Function& add_flag(Flags flag) {
    flags_ |= flag;
    return *this;
  }
  // FLAG_NONE has no bits to match, so asking for it gives false even when no flag is set.
  bool has_flag(Flags flag) const { return (flags_ & flag) != 0; }

 private:
  uint32_t flags_ = FLAG_NONE;
};

}  // namespace morv
