#pragma once
// A dynamic symbol, borrowed from its Binary.
#include <optional>
#include <string>

namespace morv {

class Symbol;
class ELF_SymbolVersion;

class ELF_Symbol {
 public:
  explicit ELF_Symbol(Symbol* symbol) : symbol_(symbol) {}

  // The name as held (raw bytes).
  std::string name() const;
  void set_name(std::string name);
  // The symbol's version record; nothing when it has none.
  std::optional<ELF_SymbolVersion> symbol_version() const;

  Symbol* object() const { return symbol_; }

 private:
  Symbol* symbol_;
};

}  // namespace morv
