/*
 * Turns ELF symbol types and bindings into printable names. Each enum has its own constant table,
 * a function that exposes it as a span, and a name function that passes that span to find_name
 * with "UNKNOWN" as the fallback text.
 */
#include "elf/symbol_type.hpp"

#include <array>

namespace morv {
namespace {

// ELF numbers these 0 to 6 and then 10, so a row's index isn't always its value.
constexpr std::array<NameRow<SymbolType>, 8> SYMBOL_TYPE_NAMES{{
    {SymbolType::NOTYPE, "NOTYPE"},
    {SymbolType::OBJECT, "OBJECT"},
    {SymbolType::FUNC, "FUNC"},
    {SymbolType::SECTION, "SECTION"},
    {SymbolType::FILE, "FILE"},
    {SymbolType::COMMON, "COMMON"},
    {SymbolType::TLS, "TLS"},
    {SymbolType::GNU_IFUNC, "GNU_IFUNC"},
}};

// GNU_UNIQUE is 10 in ELF, far from WEAK at 2.
constexpr std::array<NameRow<SymbolBinding>, 4> SYMBOL_BINDING_NAMES{{
    {SymbolBinding::LOCAL, "LOCAL"},
    {SymbolBinding::GLOBAL, "GLOBAL"},
    {SymbolBinding::WEAK, "WEAK"},
    {SymbolBinding::GNU_UNIQUE, "GNU_UNIQUE"},
}};

}  // namespace

std::span<const NameRow<SymbolType>> symbol_type_table() { return SYMBOL_TYPE_NAMES; }

std::span<const NameRow<SymbolBinding>> symbol_binding_table() { return SYMBOL_BINDING_NAMES; }

const char* symbol_type_name(SymbolType type) { return find_name(symbol_type_table(), type, "UNKNOWN"); }

const char* symbol_binding_name(SymbolBinding binding) {
  return find_name(symbol_binding_table(), binding, "UNKNOWN");
}

}  // namespace morv
