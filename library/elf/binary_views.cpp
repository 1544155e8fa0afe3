// Derived views of the Binary: symbol, relocation and format-independent lists, and the
// exported, imported and constructor function lists.
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"

namespace morv {

namespace {

// Mask for the low half of a 64-bit value. With it, one comparison recognises -1 both as a 32-bit
// array element widened to 0x00000000ffffffff and as a 64-bit element with all bits set.
constexpr uint64_t kLow32 = 0xffffffff;

// The purpose is captured by value because the returned predicate outlives this call. Pointer is a
// parameter so that the const and non-const getters can share the test.
template <class Pointer>
auto purpose_filter(RelocationPurpose purpose) {
  return [purpose](Pointer relocation) { return relocation->purpose() == purpose; };
}

// Every dynamic symbol, then every static one, in table order.
template <class Pointer, class List>
std::vector<Pointer> symbol_view(const List& dynamic, const List& symtab) {
  // The result borrows its pointers: the symbols stay owned by the two lists, so a pointer is good
  // only as long as its symbol remains there. Nothing is merged, so a symbol present in both
  // tables appears twice.
  std::vector<Pointer> symbols;
  symbols.reserve(dynamic.size() + symtab.size());
  for (const List* list : {&dynamic, &symtab}) {
    for (const auto& symbol : *list) {
      symbols.push_back(symbol.get());
    }
  }
  return symbols;
}

}  // namespace

std::vector<Symbol*> Binary::get_symbols() { return symbol_view<Symbol*>(dynamic_symbols_, symtab_symbols_); }

std::vector<const Symbol*> Binary::get_symbols() const {
  return symbol_view<const Symbol*>(dynamic_symbols_, symtab_symbols_);
}

std::vector<AbstractSymbol*> Binary::get_abstract_symbols() {
  std::vector<Symbol*> symbols = get_symbols();
  // The range constructor converts each pointer to its base class, which a plain return of the
  // other vector type could not do.
  return {symbols.begin(), symbols.end()};
}

std::vector<AbstractSection*> Binary::get_abstract_sections() {
  std::vector<AbstractSection*> sections;
  sections.reserve(sections_.size());
  for (const auto& section : sections_) {
    sections.push_back(section.get());
  }
  return sections;
}

std::vector<AbstractRelocation*> Binary::get_abstract_relocations() {
  std::vector<AbstractRelocation*> relocations;
  relocations.reserve(relocations_.size());
  for (const auto& relocation : relocations_) {
    relocations.push_back(relocation.get());
  }
  return relocations;
}

// The relocations of all purposes share one list, and this getter and its siblings differ just in
// the purpose they select from it.
Binary::it_relocations Binary::get_dynamic_relocations() {
  return {relocations_, purpose_filter<Relocation*>(RelocationPurpose::DYNAMIC)};
}

Binary::it_const_relocations Binary::get_dynamic_relocations() const {
  return {relocations_, purpose_filter<const Relocation*>(RelocationPurpose::DYNAMIC)};
}

Binary::it_relocations Binary::get_pltgot_relocations() {
  return {relocations_, purpose_filter<Relocation*>(RelocationPurpose::PLTGOT)};
}

Binary::it_const_relocations Binary::get_pltgot_relocations() const {
  return {relocations_, purpose_filter<const Relocation*>(RelocationPurpose::PLTGOT)};
}

Binary::it_relocations Binary::get_object_relocations() {
  return {relocations_, purpose_filter<Relocation*>(RelocationPurpose::OBJECT)};
}

Binary::it_const_relocations Binary::get_object_relocations() const {
  return {relocations_, purpose_filter<const Relocation*>(RelocationPurpose::OBJECT)};
}

std::vector<Function> Binary::symbol_functions(bool exported) const {
  std::vector<Function> functions;
  // Both symbol tables are walked, so a function recorded in the dynamic and the static table is
  // listed once for each record that passes the test.
  for (const Symbol* symbol : get_symbols()) {
    const bool listed = exported ? symbol->is_exported() : symbol->is_imported();
    if (listed && symbol->type() == SymbolType::FUNC) {
      functions.emplace_back(symbol->name(), symbol->value(),
                             exported ? Function::FLAG_EXPORTED : Function::FLAG_IMPORTED);
    }
  }
  return functions;
}

std::vector<Function> Binary::get_exported_functions() const { return symbol_functions(true); }

std::vector<Function> Binary::get_imported_functions() const { return symbol_functions(false); }

std::vector<Function> Binary::get_array_functions(DynamicTag tag) const {
  if (tag != DynamicTag::INIT_ARRAY && tag != DynamicTag::FINI_ARRAY && tag != DynamicTag::PREINIT_ARRAY) {
    return {};
  }
  // The cast gives null for a missing entry as well as for an entry of another class, so the one
  // check below covers both and yields an empty list.
  const auto* array = dynamic_cast<const DynamicEntryArray*>(get_dynamic_entry(tag));
  if (array == nullptr) {
    return {};
  }
  std::vector<Function> functions;
  for (uint64_t value : array->array()) {
    // 0 and -1 are the terminators and placeholders linkers leave in these arrays.
    if (value == 0 || (value & kLow32) == kLow32) {
      continue;
    }
    // Array elements are bare addresses without a symbol, so the name stays empty here and
    // get_ctor_functions fills it in.
    functions.emplace_back("", value, Function::FLAG_NONE);
  }
  return functions;
}

// Lists INIT_ARRAY, then PREINIT_ARRAY, then the single INIT function. This is not the order of
// execution: a loader runs the preinit array first, then INIT, then the init array.
std::vector<Function> Binary::get_ctor_functions() const {
  std::vector<Function> functions;
  const auto add_array = [&](DynamicTag tag, const char* name) {
    for (Function& function : get_array_functions(tag)) {
      function.set_name(name);
      function.add_flag(Function::FLAG_CONSTRUCTOR);
      functions.push_back(std::move(function));
    }
  };
  add_array(DynamicTag::INIT_ARRAY, "__dt_init_array");
  add_array(DynamicTag::PREINIT_ARRAY, "__dt_preinit_array");
  if (const DynamicEntry* init = get_dynamic_entry(DynamicTag::INIT)) {
    functions.emplace_back("__dt_init", init->value(), Function::FLAG_CONSTRUCTOR);
  }
  return functions;
}

// Searches in two passes, and the first match in table order wins within each. A demangled match
// anywhere therefore beats a raw match that stands earlier.
Result<uint64_t> Binary::get_function_address(const std::string& name) const {
  const std::vector<const Symbol*> symbols = get_symbols();
  for (const Symbol* symbol : symbols) {
    if (symbol->type() != SymbolType::FUNC) {
      continue;
    }
    std::string demangled = symbol->demangled_name();
    // A name that does not demangle, such as a C function's, is compared as it stands.
    if ((demangled.empty() ? symbol->name() : demangled) == name) {
      return symbol->value();
    }
  }
  // Second pass for callers who give the mangled name: "_Z3foov" fails above, where the symbol
  // counts as "foo()", and matches here.
  for (const Symbol* symbol : symbols) {
    if (symbol->type() == SymbolType::FUNC && symbol->name() == name) {
      return symbol->value();
    }
  }
  return ErrorCode::LOOKUP_FAILED;
}

}  // namespace morv
