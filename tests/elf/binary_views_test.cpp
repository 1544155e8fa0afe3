// Symbol, relocation and format-independent views, and the function lists.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using testing::ElementsAre;

// Checks what the Binary's list-returning methods give back, which entries they leave out and in
// what order. BinaryFactory builds a small Binary, and the result is compared with ElementsAre,
// either by pointers to the very objects the factory added or as reduced values. For the latter,
// rows turns Function objects into FunctionRow values, whose equality the matcher uses and which
// PrintTo shows on a mismatch, and addresses does the same for relocations. The last test looks up
// single addresses by name.
struct FunctionRow {
  std::string name;
  uint64_t address;
  uint32_t flags;
  bool operator==(const FunctionRow&) const = default;
};

std::vector<FunctionRow> rows(const std::vector<Function>& functions) {
  std::vector<FunctionRow> out;
  for (const Function& f : functions) {
    // The lists carry no sizes: even the exported function, whose symbol has size 8, comes back
    // with 0.
    EXPECT_EQ(f.size(), 0u);
    out.push_back({f.name(), f.address(), f.flags()});
  }
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FunctionRow. The switch back to std::dec matters because std::hex would otherwise stick and
// print flags 16 as 10.
void PrintTo(const FunctionRow& row, std::ostream* os) {
  *os << "{" << row.name << ", 0x" << std::hex << row.address << ", " << std::dec << row.flags << "}";
}

// Works for the views of a const and of a mutable Binary, since auto* takes either kind of
// pointer; the view comes by value, so a temporary can be passed straight in.
template <class Iterator>
std::vector<uint64_t> addresses(Iterator relocations) {
  std::vector<uint64_t> out;
  for (auto* relocation : relocations) {
    out.push_back(relocation->address());
  }
  return out;
}

TEST(BinaryViews, SymbolsDynamicFirst) {
  BinaryFactory factory(ElfClass::ELF64, false);
  Symbol& d0 = factory.add_dynamic_symbol({.name = "d0"});
  Symbol& d1 = factory.add_dynamic_symbol({.name = "d1"});
  Symbol& s0 = factory.add_symtab_symbol({.name = "s0"});
  Binary& binary = factory.binary();
  // Comparing pointers shows that the views hand out the Binary's own symbols, not copies.
  EXPECT_THAT(binary.get_symbols(), ElementsAre(&d0, &d1, &s0));
  EXPECT_THAT(binary.get_abstract_symbols(), ElementsAre(&d0, &d1, &s0));
  EXPECT_THAT(std::as_const(binary).get_symbols(), ElementsAre(&d0, &d1, &s0));
}

TEST(BinaryViews, AbstractSectionsAndRelocationsInListOrder) {
  BinaryFactory factory(ElfClass::ELF32, true, FileType::DYN, MachineType::MIPS);
  Section& a = factory.add_section({.name = "a", .offset = 0x40, .size = 4});
  Section& b = factory.add_section({.name = "b", .offset = 0x44, .size = 4});
  Relocation& r0 = factory.add_relocation(0x10, 2, RelocationPurpose::DYNAMIC, RelocationEncoding::REL);
  Relocation& r1 = factory.add_relocation(0x20, 5, RelocationPurpose::PLTGOT, RelocationEncoding::REL);
  EXPECT_THAT(factory.binary().get_abstract_sections(), ElementsAre(&a, &b));
  EXPECT_THAT(factory.binary().get_abstract_relocations(), ElementsAre(&r0, &r1));
}

TEST(BinaryViews, RelocationsByPurposeFollowTheList) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_relocation(0x10, 8, RelocationPurpose::DYNAMIC);
  factory.add_relocation(0x20, 7, RelocationPurpose::PLTGOT);
  // RELR is only the encoding; the purpose alone picks the view, so 0x30 is listed beside 0x10.
  factory.add_relocation(0x30, 8, RelocationPurpose::DYNAMIC, RelocationEncoding::RELR);
  factory.add_relocation(0x40, 1, RelocationPurpose::NONE);
  factory.add_relocation(0x50, 1, RelocationPurpose::OBJECT);
  Binary& binary = factory.binary();

  EXPECT_THAT(addresses(binary.get_dynamic_relocations()), ElementsAre(0x10, 0x30));
  EXPECT_THAT(addresses(binary.get_pltgot_relocations()), ElementsAre(0x20));
  EXPECT_THAT(addresses(binary.get_object_relocations()), ElementsAre(0x50));
  EXPECT_THAT(addresses(std::as_const(binary).get_dynamic_relocations()), ElementsAre(0x10, 0x30));
  EXPECT_EQ(binary.get_dynamic_relocations().size(), 2u);

  // The view reads the Binary's own list: a relocation added later shows in a later iteration.
  factory.add_relocation(0x60, 7, RelocationPurpose::PLTGOT);
  EXPECT_THAT(addresses(binary.get_pltgot_relocations()), ElementsAre(0x20, 0x60));
}

TEST(BinaryViews, ExportedAndImportedFunctions) {
  BinaryFactory factory(ElfClass::ELF64, false);
  // Takes index 0, so that .text becomes section 1, the index the defined symbols name in shndx.
  factory.add_section({.name = "", .type = SectionType::SHT_NULL_});
  factory.add_section({.name = ".text", .offset = 0x100, .size = 0x100, .address = 0x1100});
  factory.add_dynamic_symbol({.name = "", .type = SymbolType::NOTYPE, .binding = SymbolBinding::LOCAL});
  factory.add_dynamic_symbol({.name = "exported", .value = 0x1100, .size = 8, .shndx = 1});
  factory.add_dynamic_symbol({.name = "data", .type = SymbolType::OBJECT, .value = 0x1180, .size = 8, .shndx = 1});
  // With no section index and value 0 this is an undefined function, so it counts as imported. The
  // undefined environ is an object and is left out.
  factory.add_dynamic_symbol({.name = "puts"});
  factory.add_dynamic_symbol({.name = "environ", .type = SymbolType::OBJECT});
  factory.add_symtab_symbol({.name = "exported", .value = 0x1100, .size = 8, .shndx = 1});
  // A defined function, but its LOCAL binding keeps it out of the exports.
  factory.add_symtab_symbol({.name = "local", .binding = SymbolBinding::LOCAL, .value = 0x1108, .size = 4, .shndx = 1});
  Binary& binary = factory.binary();

  // A function in both tables is listed twice, the dynamic one first.
  EXPECT_THAT(rows(binary.get_exported_functions()),
              ElementsAre(FunctionRow{"exported", 0x1100, 8}, FunctionRow{"exported", 0x1100, 8}));
  EXPECT_THAT(rows(binary.get_imported_functions()), ElementsAre(FunctionRow{"puts", 0, 16}));
}

TEST(BinaryViews, ArrayAndConstructorFunctions) {
  BinaryFactory factory(ElfClass::ELF64, false);
  auto init_array = std::make_unique<DynamicEntryArray>(DynamicTag::INIT_ARRAY);
  // 0 and the all-ones values are dropped, the 32-bit one even though this is a 64-bit file, which
  // leaves 0x1000 and 0x1010.
  init_array->set_array({0, 0xffffffff, 0x1000, 0xffffffffffffffff, 0x1010});
  factory.add_dynamic_entry(std::move(init_array));
  auto second_init_array = std::make_unique<DynamicEntryArray>(DynamicTag::INIT_ARRAY);
  // Only the first INIT_ARRAY entry is read, so 0x9999 turns up in none of the results below.
  second_init_array->set_array({0x9999});
  factory.add_dynamic_entry(std::move(second_init_array));
  auto fini_array = std::make_unique<DynamicEntryArray>(DynamicTag::FINI_ARRAY);
  fini_array->set_array({0x2000});
  factory.add_dynamic_entry(std::move(fini_array));
  factory.add_dynamic_entry(DynamicTag::FINI, 0x3000);
  // Added before PREINIT_ARRAY but listed after it: the constructor list takes the init array, the
  // preinit array and then DT_INIT, not the order of the dynamic table.
  factory.add_dynamic_entry(DynamicTag::INIT, 0x4000);
  auto preinit = std::make_unique<DynamicEntryArray>(DynamicTag::PREINIT_ARRAY);
  preinit->set_array({0x5000});
  factory.add_dynamic_entry(std::move(preinit));
  Binary& binary = factory.binary();

  EXPECT_THAT(rows(binary.get_array_functions(DynamicTag::INIT_ARRAY)),
              ElementsAre(FunctionRow{"", 0x1000, 0}, FunctionRow{"", 0x1010, 0}));
  EXPECT_THAT(rows(binary.get_array_functions(DynamicTag::FINI_ARRAY)), ElementsAre(FunctionRow{"", 0x2000, 0}));
  EXPECT_TRUE(binary.get_array_functions(DynamicTag::INIT).empty());
  EXPECT_THAT(rows(binary.get_ctor_functions()),
              ElementsAre(FunctionRow{"__dt_init_array", 0x1000, 1}, FunctionRow{"__dt_init_array", 0x1010, 1},
                          FunctionRow{"__dt_preinit_array", 0x5000, 1}, FunctionRow{"__dt_init", 0x4000, 1}));

  BinaryFactory none(ElfClass::ELF32, false);
  EXPECT_TRUE(none.binary().get_ctor_functions().empty());
  EXPECT_TRUE(none.binary().get_array_functions(DynamicTag::PREINIT_ARRAY).empty());
}

TEST(BinaryViews, FunctionAddressDemangledPassFirst) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_dynamic_symbol({.name = "data", .type = SymbolType::OBJECT, .value = 0x10});
  factory.add_dynamic_symbol({.name = "_Z3fooi", .value = 0x20});
  factory.add_symtab_symbol({.name = "foo(int)", .value = 0x30});
  factory.add_symtab_symbol({.name = "_Z3bari", .value = 0x40});
  // Comes before the static _Z3bari in the search, because dynamic symbols are visited first,
  // although it is added later. Only its OBJECT type makes the lookup go on to 0x40.
  factory.add_dynamic_symbol({.name = "_Z3bari", .type = SymbolType::OBJECT, .value = 0x50});
  Binary& binary = factory.binary();

  // The mangled dynamic symbol is found by its demangled text before the static one of that name.
  EXPECT_EQ(*binary.get_function_address("foo(int)"), 0x20u);
  // Its mangled name is found in the plain pass.
  EXPECT_EQ(*binary.get_function_address("_Z3fooi"), 0x20u);
  // Only functions count: the dynamic object named alike is passed over.
  EXPECT_EQ(*binary.get_function_address("bar(int)"), 0x40u);
  // A name that exists but belongs to an object fails with the same error as an unknown name.
  EXPECT_EQ(binary.get_function_address("data").error(), ErrorCode::LOOKUP_FAILED);
  EXPECT_EQ(binary.get_function_address("missing").error(), ErrorCode::LOOKUP_FAILED);
}

}  // namespace
}  // namespace morv
