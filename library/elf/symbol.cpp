/*
 * Builds Symbol objects from 32-bit and 64-bit symbol records, packs the type and binding back
 * into one byte, and derives the readable name, the import or export status and the printed line.
 * Both constructors go through init_from, so the two record layouts end in the same fields.
 * is_exported and is_imported split on shndx_: zero means undefined, so no symbol can be both.
 * Printing uses the demangled name and hands the version part to the attached SymbolVersion, if
 * there is one.
 */
#include "elf/symbol.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <fmt/format.h>

#include "core/visitor.hpp"
#include "elf/machine_type.hpp"
#include "elf/symbol_version.hpp"

namespace morv {

// One template serves both record layouts, as the fields have the same names and differ only in
// width and place.
template <class Sym>
void Symbol::init_from(const Sym& record) {
  // st_info holds two four-bit fields: 0x12 gives type 2 (FUNC) and binding 1 (GLOBAL).
  type_ = static_cast<SymbolType>(record.st_info & 0xf);
  binding_ = static_cast<SymbolBinding>(record.st_info >> 4);
  other_ = record.st_other;
  shndx_ = record.st_shndx;
  AbstractSymbol::set_value(record.st_value);
  AbstractSymbol::set_size(record.st_size);
}

Symbol::Symbol(const details::Elf32_Sym& record, uint32_t machine) : machine_(machine) { init_from(record); }

Symbol::Symbol(const details::Elf64_Sym& record, uint32_t machine) : machine_(machine) { init_from(record); }

void Symbol::accept(Visitor& visitor) const { visitor.visit(*this); }

uint64_t Symbol::value() const { return AbstractSymbol::value(); }
void Symbol::set_value(uint64_t value) { AbstractSymbol::set_value(value); }
uint64_t Symbol::size() const { return AbstractSymbol::size(); }
void Symbol::set_size(uint64_t size) { AbstractSymbol::set_size(size); }

// Reverses the split in init_from: FUNC (2) and GLOBAL (1) give 0x12. Bits above the low four of
// either value are dropped.
uint8_t Symbol::information() const {
  return static_cast<uint8_t>((static_cast<uint32_t>(type_) & 0xf) | (static_cast<uint32_t>(binding_) << 4));
}

std::string Symbol::demangled_name() const {
  const std::string& full = name();
  // The stored name may hold a NUL; the demangler reads a C string, so the test and the call both
  // use the part before it.
  const std::string plain = full.substr(0, full.find('\0'));
  // The demangler also accepts bare type encodings ("i" is "int"); only names that are
  // mangled as such are handed to it, so a C symbol keeps its name.
  if (plain.rfind("_Z", 0) != 0) {
    return full;
  }
  int status = 0;
  // With a null buffer the demangler allocates the text with malloc, so it must be released with
  // free once copied.
  char* text = abi::__cxa_demangle(plain.c_str(), nullptr, nullptr, &status);
  if (status != 0 || text == nullptr) {
    std::free(text);
    return full;
  }
  std::string result(text);
  std::free(text);
  return result;
}

namespace {

bool has_exportable_binding(SymbolBinding binding) {
  return binding == SymbolBinding::GLOBAL || binding == SymbolBinding::WEAK;
}

bool has_exportable_type(SymbolType type) {
  return type == SymbolType::OBJECT || type == SymbolType::FUNC || type == SymbolType::GNU_IFUNC;
}

// On these machines an undefined symbol may carry the address of a PLT stub or a
// function descriptor, so its value says nothing about whether it is imported.
bool imports_ignore_value(uint32_t machine) {
  switch (static_cast<MachineType>(machine)) {
    case MachineType::MIPS:
    case MachineType::MIPS_RS3_LE:
    case MachineType::PPC:
    case MachineType::PPC64:
    case MachineType::MIPS_X:
    case MachineType::RISCV:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool Symbol::is_exported() const {
  if (shndx_ == 0) {
    return false;
  }
  // Only both being zero rules the symbol out; a sized symbol at address 0 still counts.
  if (value() == 0 && size() == 0) {
    return false;
  }
  return has_exportable_binding(binding_) && has_exportable_type(type_);
}

bool Symbol::is_imported() const {
  if (shndx_ != 0) {
    return false;
  }
  if (value() != 0 && !imports_ignore_value(machine_)) {
    return false;
  }
  if (name().empty()) {
    return false;
  }
  return has_exportable_binding(binding_) && has_exportable_type(type_);
}

std::ostream& Symbol::print(std::ostream& os) const {
  std::string shown = demangled_name();
  if (shown.empty()) {
    shown = name();
  }
  // The widths are minimums: value 0x1040 prints as 0x001040 and size 5 as 0x05.
  os << fmt::format("{} ({}/{}): 0x{:06x} (0x{:02x})", shown, symbol_type_name(type_), symbol_binding_name(binding_),
                    value(), size());
  if (symbol_version_ != nullptr) {
    symbol_version_->print(os);
  }
  return os;
}

std::ostream& operator<<(std::ostream& os, const Symbol& symbol) { return symbol.print(os); }

}  // namespace morv
