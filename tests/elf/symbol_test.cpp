/*
 * Checks the ELF symbol model from raw record to printed text. Most tests build their symbols
 * through make_symbol, which packs binding and type into one byte with info(), fills a 64-bit
 * record and sets the name afterwards, because the record itself carries no text. The results are
 * then read back through the getters, the export and import predicates, the demangler or print().
 * The last tests cover the tables that turn type and binding numbers into names, and the dispatch
 * of a symbol to a visitor.
 */
#include "elf/symbol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "core/visitor.hpp"
#include "elf/machine_type.hpp"
#include "elf/symbol_type.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux.hpp"

namespace morv {
namespace {

constexpr uint32_t X86_64 = static_cast<uint32_t>(MachineType::X86_64);

// Packs st_info as ELF lays it out: binding in the high four bits, type in the low four. The type
// is not masked, so a value above 15 would spill into the binding.
uint8_t info(SymbolBinding binding, SymbolType type) {
  return static_cast<uint8_t>((static_cast<uint32_t>(binding) << 4) | static_cast<uint32_t>(type));
}

// Uses the 64-bit record for each machine, including 32-bit ones, since only the machine number
// passed beside it differs. Fields not set here stay zero through the empty braces.
Symbol make_symbol(const std::string& name, SymbolBinding binding, SymbolType type, uint16_t shndx, uint64_t value,
                   uint64_t size, uint32_t machine = X86_64) {
  details::Elf64_Sym record{};
  record.st_info = info(binding, type);
  record.st_shndx = shndx;
  record.st_value = value;
  record.st_size = size;
  Symbol symbol(record, machine);
  symbol.set_name(name);
  return symbol;
}

// Calls print() directly; the stream operator gets its own check in the printing test.
std::string printed(const Symbol& symbol) {
  std::ostringstream os;
  symbol.print(os);
  return os.str();
}

// The name, section and version start out empty because a record holds at most indexes to them;
// whoever builds the symbol has to attach them later.
TEST(Symbol, TakesFieldsFromBothRecordForms) {
  details::Elf32_Sym r32{};
  r32.st_info = info(SymbolBinding::WEAK, SymbolType::OBJECT);
  r32.st_other = 0x02;
  r32.st_shndx = 7;
  // The top bit is set on purpose: widening through a signed type would give 0xfffffffffffff000
  // and fail the check below.
  r32.st_value = 0xfffff000u;
  r32.st_size = 16;
  Symbol s32(r32, 3);
  EXPECT_EQ(s32.type(), SymbolType::OBJECT);
  EXPECT_EQ(s32.binding(), SymbolBinding::WEAK);
  EXPECT_EQ(s32.other(), 0x02);
  EXPECT_EQ(s32.shndx(), 7);
  EXPECT_EQ(s32.value(), 0xfffff000u);
  EXPECT_EQ(s32.size(), 16u);
  EXPECT_EQ(s32.machine(), 3u);
  EXPECT_EQ(s32.information(), r32.st_info);
  EXPECT_TRUE(s32.name().empty());
  EXPECT_EQ(s32.section(), nullptr);
  EXPECT_EQ(s32.symbol_version(), nullptr);

  details::Elf64_Sym r64{};
  r64.st_info = info(SymbolBinding::GNU_UNIQUE, SymbolType::GNU_IFUNC);
  // Value and size both need more than 32 bits, so a getter or field that truncates them shows up
  // here.
  r64.st_value = 0x123456789aULL;
  r64.st_size = 0x1000000000ULL;
  Symbol s64(r64, X86_64);
  EXPECT_EQ(s64.type(), SymbolType::GNU_IFUNC);
  EXPECT_EQ(s64.binding(), SymbolBinding::GNU_UNIQUE);
  EXPECT_EQ(s64.value(), 0x123456789aULL);
  EXPECT_EQ(s64.size(), 0x1000000000ULL);
  // Binding 10 and type 10 give (10 << 4) | 10 = 0xaa.
  EXPECT_EQ(s64.information(), 0xaa);
}

// One row of the classification table. The text in what identifies the row when a check fails, and
// the last two fields are the expected answers; no row expects both to be true.
struct ClassifyCase {
  const char* what;
  std::string name;
  SymbolBinding binding;
  SymbolType type;
  uint16_t shndx;
  uint64_t value;
  uint64_t size;
  uint32_t machine;
  bool exported;
  bool imported;
};

// In these rows an exported symbol has a section index, global or weak binding, a function, object
// or ifunc type, and a value or size other than zero. An imported one has section index 0, a name,
// global or weak binding and a function or object type. Its value must be 0, except on MIPS, PPC,
// PPC64 and RISC-V, where 0x1000 is accepted too.
TEST(Symbol, ClassifiesExportedAndImported) {
  const uint32_t mips = static_cast<uint32_t>(MachineType::MIPS);
  const uint32_t ppc = static_cast<uint32_t>(MachineType::PPC);
  const uint32_t ppc64 = static_cast<uint32_t>(MachineType::PPC64);
  const uint32_t riscv = static_cast<uint32_t>(MachineType::RISCV);
  using B = SymbolBinding;
  using T = SymbolType;
  const ClassifyCase cases[] = {
      {"defined global func", "f", B::GLOBAL, T::FUNC, 12, 0x1000, 8, X86_64, true, false},
      {"defined weak object", "o", B::WEAK, T::OBJECT, 12, 0x2000, 4, X86_64, true, false},
      {"defined ifunc", "i", B::GLOBAL, T::GNU_IFUNC, 12, 0x3000, 0, X86_64, true, false},
      {"value 0 with a size", "z", B::GLOBAL, T::FUNC, 12, 0, 8, X86_64, true, false},
      {"value and size 0", "f", B::GLOBAL, T::FUNC, 12, 0, 0, X86_64, false, false},
      {"defined local", "l", B::LOCAL, T::FUNC, 12, 0x1000, 8, X86_64, false, false},
      {"defined unique", "u", B::GNU_UNIQUE, T::OBJECT, 12, 0x1000, 8, X86_64, false, false},
      {"defined tls", "t", B::GLOBAL, T::TLS, 12, 0x10, 8, X86_64, false, false},
      {"defined section", "s", B::GLOBAL, T::SECTION, 12, 0x10, 8, X86_64, false, false},
      {"undefined func", "puts", B::GLOBAL, T::FUNC, 0, 0, 0, X86_64, false, true},
      {"undefined weak object", "environ", B::WEAK, T::OBJECT, 0, 0, 0, X86_64, false, true},
      {"undefined notype", "n", B::GLOBAL, T::NOTYPE, 0, 0, 0, X86_64, false, false},
      {"undefined tls", "errno", B::GLOBAL, T::TLS, 0, 0, 0, X86_64, false, false},
      {"undefined local", "l", B::LOCAL, T::FUNC, 0, 0, 0, X86_64, false, false},
      {"undefined unique", "u", B::GNU_UNIQUE, T::FUNC, 0, 0, 0, X86_64, false, false},
      {"undefined without name", "", B::GLOBAL, T::FUNC, 0, 0, 0, X86_64, false, false},
      {"undefined with value on x86-64", "puts", B::GLOBAL, T::FUNC, 0, 0x1000, 0, X86_64, false, false},
      {"undefined with value on MIPS", "puts", B::GLOBAL, T::FUNC, 0, 0x1000, 0, mips, false, true},
      {"undefined with value on PPC", "puts", B::GLOBAL, T::FUNC, 0, 0x1000, 0, ppc, false, true},
      {"undefined with value on PPC64", "puts", B::GLOBAL, T::FUNC, 0, 0x1000, 0, ppc64, false, true},
      {"undefined with value on RISC-V", "puts", B::GLOBAL, T::FUNC, 0, 0x1000, 0, riscv, false, true},
  };
  // The rows share the same two check lines, so the row text is the only thing that tells them
  // apart in a failure message.
  for (const ClassifyCase& c : cases) {
    Symbol symbol = make_symbol(c.name, c.binding, c.type, c.shndx, c.value, c.size, c.machine);
    EXPECT_EQ(symbol.is_exported(), c.exported) << c.what;
    EXPECT_EQ(symbol.is_imported(), c.imported) << c.what;
  }
}

// Covers a successful demangling and the ways a name can come back unchanged, the empty name among
// them.
TEST(Symbol, DemanglesOnlyMangledNames) {
  EXPECT_EQ(make_symbol("_ZN3foo3barEi", SymbolBinding::GLOBAL, SymbolType::FUNC, 1, 1, 1).demangled_name(),
            "foo::bar(int)");
  // A plain C name is never taken for a type encoding ("i" would read as "int").
  EXPECT_EQ(make_symbol("i", SymbolBinding::GLOBAL, SymbolType::OBJECT, 1, 1, 1).demangled_name(), "i");
  EXPECT_EQ(make_symbol("main", SymbolBinding::GLOBAL, SymbolType::FUNC, 1, 1, 1).demangled_name(), "main");
  // A "_Z" name the demangler rejects stays as it is.
  EXPECT_EQ(make_symbol("_Zbroken!", SymbolBinding::GLOBAL, SymbolType::FUNC, 1, 1, 1).demangled_name(),
            "_Zbroken!");
  EXPECT_EQ(make_symbol("", SymbolBinding::GLOBAL, SymbolType::FUNC, 1, 1, 1).demangled_name(), "");
  // The explicit length of 18 (13 mangled characters, the NUL and "junk") keeps the tail in the
  // string. The expected result shows that demangling stops at the NUL.
  std::string with_nul("_ZN3foo3barEv\0junk", 18);
  EXPECT_EQ(make_symbol(with_nul, SymbolBinding::GLOBAL, SymbolType::FUNC, 1, 1, 1).demangled_name(),
            "foo::bar()");
}

// The value is padded to at least six hex digits and the size to at least two: 0x1139 prints as
// 0x001139 and size 0 as 0x00, while longer numbers such as 0x12345678 print in full.
TEST(Symbol, PrintsNameKindsValueAndVersion) {
  Symbol func = make_symbol("_ZN3foo3barEv", SymbolBinding::GLOBAL, SymbolType::FUNC, 12, 0x1139, 0x1b);
  EXPECT_EQ(printed(func), "foo::bar() (FUNC/GLOBAL): 0x001139 (0x1b)");

  // Type 7 has no entry in the name table, so it prints as UNKNOWN without affecting the binding
  // beside it; the next case does the reverse with binding 5.
  Symbol odd = make_symbol("i", SymbolBinding::GNU_UNIQUE, static_cast<SymbolType>(7), 1, 0x12345678, 0x100);
  EXPECT_EQ(printed(odd), "i (UNKNOWN/GNU_UNIQUE): 0x12345678 (0x100)");

  Symbol bad_binding = make_symbol("x", static_cast<SymbolBinding>(5), SymbolType::TLS, 1, 0, 0);
  EXPECT_EQ(printed(bad_binding), "x (TLS/UNKNOWN): 0x000000 (0x00)");

  // The version and its auxiliary are attached by address, so both have to outlive the printing.
  // The version text follows the size with no separator, and the 2 in parentheses is the version's
  // own value.
  SymbolVersionAux aux("GLIBC_2.2.5");
  SymbolVersion version(2);
  version.set_auxiliary(&aux);
  Symbol puts = make_symbol("puts", SymbolBinding::GLOBAL, SymbolType::FUNC, 0, 0, 0);
  puts.set_symbol_version(&version);
  EXPECT_EQ(printed(puts), "puts (FUNC/GLOBAL): 0x000000 (0x00)GLIBC_2.2.5(2)");

  // Replaces the earlier version. Value 1 with no auxiliary has a fixed text instead of a name and
  // number.
  SymbolVersion global(1);
  puts.set_symbol_version(&global);
  std::ostringstream os;
  os << puts;
  EXPECT_EQ(os.str(), "puts (FUNC/GLOBAL): 0x000000 (0x00)* Global *");
}

// The sizes are exact, so adding a type or binding to a table means updating the count here, and a
// new entry has to go in at its place by value.
TEST(Symbol, NameTablesAreSortedAndComplete) {
  auto types = symbol_type_table();
  ASSERT_EQ(types.size(), 8u);
  EXPECT_EQ(types.front().value, SymbolType::NOTYPE);
  EXPECT_STREQ(types.front().name, "NOTYPE");
  EXPECT_EQ(types.back().value, SymbolType::GNU_IFUNC);
  EXPECT_STREQ(types.back().name, "GNU_IFUNC");
  EXPECT_TRUE(std::is_sorted(types.begin(), types.end(),
                             [](const auto& a, const auto& b) { return a.value < b.value; }));

  auto bindings = symbol_binding_table();
  ASSERT_EQ(bindings.size(), 4u);
  EXPECT_STREQ(bindings.front().name, "LOCAL");
  EXPECT_STREQ(bindings.back().name, "GNU_UNIQUE");
  EXPECT_TRUE(std::is_sorted(bindings.begin(), bindings.end(),
                             [](const auto& a, const auto& b) { return a.value < b.value; }));

  EXPECT_STREQ(symbol_type_name(SymbolType::COMMON), "COMMON");
  // 11 lies past the last type, GNU_IFUNC at 10, and binding 3 below falls in the gap between WEAK
  // and GNU_UNIQUE; a miss of either kind must yield UNKNOWN.
  EXPECT_STREQ(symbol_type_name(static_cast<SymbolType>(11)), "UNKNOWN");
  EXPECT_STREQ(symbol_binding_name(SymbolBinding::WEAK), "WEAK");
  EXPECT_STREQ(symbol_binding_name(static_cast<SymbolBinding>(3)), "UNKNOWN");
}

// Counts which overload a symbol reaches. The using line is needed because the overrides would
// otherwise hide the base overloads, including the one that takes an Object.
struct SymbolProbe : Visitor {
  using Visitor::visit;
  int symbols = 0;
  int abstract_symbols = 0;
  void visit(const Symbol&) override { ++symbols; }
  void visit(const AbstractSymbol&) override { ++abstract_symbols; }
};

TEST(Symbol, AcceptsIntoItsOwnVisit) {
  Symbol symbol;
  SymbolProbe probe;
  // The cast selects the Object overload, so the symbol's dynamic type has to lead back to the
  // right visit. Without it the compiler would choose the Symbol overload directly and the
  // dispatch would go untested.
  probe.visit(static_cast<const Object&>(symbol));
  EXPECT_EQ(probe.symbols, 1);
  EXPECT_EQ(probe.abstract_symbols, 0);
}

}  // namespace
}  // namespace morv
