#pragma once
// One entry of the dynamic or static symbol table.
#include <cstdint>
#include <new>
#include <ostream>
#include <string>

#include "core/abstract_symbol.hpp"
#include "core/elf_records.hpp"
#include "core/object_block.hpp"
#include "elf/symbol_type.hpp"

namespace morv {

class Section;
class SymbolVersion;
class Visitor;

class Symbol : public AbstractSymbol {
 public:
  Symbol() = default;
  // Records are expected in host byte order; the name comes later from the string table.
  Symbol(const details::Elf32_Sym& record, uint32_t machine);
  Symbol(const details::Elf64_Sym& record, uint32_t machine);
  Symbol(const Symbol&) = default;
  Symbol& operator=(const Symbol&) = default;
  ~Symbol() override = default;

  // The dynamic symbols of a file are made in one ObjectBlock (see the parser); deleting one
  // gives its slot back to the block, deleting any other its memory to the heap.
  static void operator delete(Symbol* symbol, std::destroying_delete_t) { ObjectBlock::destroy(symbol); }

  void accept(Visitor& visitor) const override;

  uint64_t value() const override;
  void set_value(uint64_t value) override;
  uint64_t size() const override;
  void set_size(uint64_t size) override;

  SymbolType type() const { return type_; }
  void set_type(SymbolType type) { type_ = type; }
  SymbolBinding binding() const { return binding_; }
  void set_binding(SymbolBinding binding) { binding_ = binding; }
  uint8_t other() const { return other_; }
  void set_other(uint8_t other) { other_ = other; }
  uint16_t shndx() const { return shndx_; }
  void set_shndx(uint16_t shndx) { shndx_ = shndx; }
  uint32_t machine() const { return machine_; }

  Section* section() const { return section_; }
  void set_section(Section* section) { section_ = section; }
  SymbolVersion* symbol_version() const { return symbol_version_; }
  void set_symbol_version(SymbolVersion* version) { symbol_version_ = version; }
  bool has_version() const { return symbol_version_ != nullptr; }

  // The st_info byte.
  uint8_t information() const;

  // The C++ name behind a mangled ("_Z...") name; any other name as it is.
  std::string demangled_name() const;

  bool is_exported() const;
  bool is_imported() const;

  // "name (TYPE/BINDING): 0xvalue (0xsize)" and the version, without a line end.
  std::ostream& print(std::ostream& os) const;

 private:
  friend class ObjectBlock;

  template <class Sym>
  void init_from(const Sym& record);

  SymbolType type_ = SymbolType::NOTYPE;
  SymbolBinding binding_ = SymbolBinding::LOCAL;
  uint8_t other_ = 0;
  uint16_t shndx_ = 0;
  Section* section_ = nullptr;
  SymbolVersion* symbol_version_ = nullptr;
  uint32_t machine_ = 0;
  BlockLink block_;
};

std::ostream& operator<<(std::ostream& os, const Symbol& symbol);

}  // namespace morv
