#pragma once
// The DT_VERSYM entry of one dynamic symbol.
#include <cstdint>
#include <new>
#include <ostream>

#include "core/object.hpp"
#include "core/object_block.hpp"

namespace morv {

class SymbolVersionAux;
class Visitor;

class SymbolVersion : public Object {
 public:
  SymbolVersion() = default;
  explicit SymbolVersion(uint16_t value) : value_(value) {}
  SymbolVersion(const SymbolVersion&) = default;
  SymbolVersion& operator=(const SymbolVersion&) = default;
  ~SymbolVersion() override = default;

  // The versions of a DT_VERSYM table are made in one ObjectBlock (see the parser); deleting one
  // gives its slot back to the block, deleting any other its memory to the heap.
  static void operator delete(SymbolVersion* version, std::destroying_delete_t) { ObjectBlock::destroy(version); }

  void accept(Visitor& visitor) const override;

  // 0 local, 1 global, higher values name a definition or a requirement (bit 15 hides it).
  uint16_t value() const { return value_; }
  void set_value(uint16_t value) { value_ = value; }

  // The version name this index stands for; borrowed, null when none.
  SymbolVersionAux* auxiliary() const { return auxiliary_; }
  void set_auxiliary(SymbolVersionAux* aux) { auxiliary_ = aux; }
  bool has_auxiliary() const { return auxiliary_ != nullptr; }

  // Value 1 and no name: the symbol binds to any version.
  void make_global() {
    value_ = 1;
    auxiliary_ = nullptr;
  }

  std::ostream& print(std::ostream& os) const;

 private:
  friend class ObjectBlock;

  uint16_t value_ = 0;
  SymbolVersionAux* auxiliary_ = nullptr;
  BlockLink block_;
};

std::ostream& operator<<(std::ostream& os, const SymbolVersion& version);

}  // namespace morv
