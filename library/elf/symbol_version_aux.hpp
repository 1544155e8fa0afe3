#pragma once
// A version name: one name of a version definition, and the base of a required version.
#include <string>

#include "core/object.hpp"

namespace morv {

class Visitor;

class SymbolVersionAux : public Object {
 public:
  SymbolVersionAux() = default;
  explicit SymbolVersionAux(std::string name) : name_(std::move(name)) {}
  SymbolVersionAux(const SymbolVersionAux&) = default;
  SymbolVersionAux& operator=(const SymbolVersionAux&) = default;
  ~SymbolVersionAux() override;

  void accept(Visitor& visitor) const override;

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

 private:
  std::string name_;
};

}  // namespace morv
