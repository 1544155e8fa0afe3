// Absolute symbols when the image moves: the linker's address symbols and objects that lie
// in the image move with it, plain numbers stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/parser/parser.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"
#include "support/fixtures.hpp"
#include "support/in_place_shift.hpp"
#include "tool/edit_tool_support.hpp"
#include "support/scratch_dir.hpp"

namespace morv::test {
namespace {

constexpr uint16_t SHN_ABS = 0xfff1;
constexpr uint64_t ALLOC = 2;

struct Case {
  SymbolDesc symbol;
  bool moves;
};

// Allocated .text at [0x900, 0xa00) and .got at [0x2000, 0x2100); the threshold is 0x800.
const Case CASES[] = {
    {{.name = "_DYNAMIC", .type = SymbolType::OBJECT, .value = 0x2f00, .shndx = SHN_ABS}, true},
    {{.name = "_GLOBAL_OFFSET_TABLE_", .type = SymbolType::OBJECT, .value = 0x2000, .shndx = SHN_ABS}, true},
    {{.name = "__global_pointer$", .type = SymbolType::NOTYPE, .value = 0x2800, .shndx = SHN_ABS}, true},
    {{.name = "_end", .type = SymbolType::NOTYPE, .value = 0x2100, .shndx = SHN_ABS}, true},
    {{.name = "in_got", .type = SymbolType::OBJECT, .value = 0x20f8, .shndx = SHN_ABS}, true},
    {{.name = "in_text", .type = SymbolType::FUNC, .value = 0x900, .shndx = SHN_ABS}, true},
    // The factory's section list has no null entry: index 1 is .got, 2 .comment. A symbol of
    // .got moves wherever its value lies; one of .comment holds an offset in it.
    {{.name = "relative", .type = SymbolType::OBJECT, .value = 0x2500, .shndx = 1}, true},
    {{.name = "in_comment", .type = SymbolType::NOTYPE, .value = 0x900, .shndx = 2}, false},
    // Numbers: outside every section, not an object or function, or below the threshold.
    {{.name = "past_got", .type = SymbolType::OBJECT, .value = 0x2100, .shndx = SHN_ABS}, false},
    {{.name = "between", .type = SymbolType::OBJECT, .value = 0x2500, .shndx = SHN_ABS}, false},
    {{.name = "count", .type = SymbolType::NOTYPE, .value = 0x2010, .shndx = SHN_ABS}, false},
    {{.name = "_DYNAMIC_LINKING", .type = SymbolType::SECTION, .value = 0x980, .shndx = SHN_ABS}, false},
    {{.name = "MORV_1.0", .type = SymbolType::OBJECT, .value = 0, .shndx = SHN_ABS}, false},
    {{.name = "_DYNAMIC", .type = SymbolType::OBJECT, .value = 0x7ff, .shndx = SHN_ABS}, false},
    {{.name = "tls", .type = SymbolType::TLS, .value = 0x900, .shndx = 1}, false},
};

// Both orders: the symbols alone, and the sections first, as the in-place strategy runs them.
TEST(ShiftAbsoluteSymbols, AddressesMoveAndNumbersStay) {
  for (bool sections_first : {false, true}) {
    SCOPED_TRACE(sections_first);
    BinaryFactory f(ElfClass::ELF64, false, FileType::DYN, MachineType::AARCH64);
    f.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x3000, .address = 0, .flags = 7});
    f.add_section({.name = ".text", .offset = 0x900, .size = 0x100, .address = 0x900, .flags = ALLOC});
    f.add_section({.name = ".got", .offset = 0x2000, .size = 0x100, .address = 0x2000, .flags = ALLOC});
    // Not allocated: its range holds nothing of the image.
    f.add_section({.name = ".comment", .offset = 0x2400, .size = 0x200, .address = 0x2400});
    std::vector<Symbol*> symbols;
    for (const Case& c : CASES) {
      symbols.push_back(&f.add_symtab_symbol(c.symbol));
    }
    Binary& binary = f.binary();
    if (sections_first) {
      ASSERT_TRUE(binary.data_handler()->make_hole(0x800, 0x1000).ok());
      binary.shift_sections(0x800, 0x1000);
    }
    binary.shift_symbols(0x800, 0x1000);
    for (size_t i = 0; i < std::size(CASES); ++i) {
      const uint64_t value = CASES[i].symbol.value;
      EXPECT_EQ(symbols[i]->value(), CASES[i].moves ? value + 0x1000 : value) << CASES[i].symbol.name;
    }
  }
}

uint64_t symbol_value(const Binary& binary, const std::string& name) {
  for (const auto& symbol : binary.symtab_symbols()) {
    if (symbol->name() == name) {
      return symbol->value();
    }
  }
  ADD_FAILURE() << "no symbol " << name;
  return 0;
}

// BFD makes _DYNAMIC and _GLOBAL_OFFSET_TABLE_ absolute on these machines; eu-elflint checks
// them against the dynamic segment and the GOT.
TEST(ShiftAbsoluteSymbols, LinkerSymbolsFollowTheirTables) {
  for (const char* name : {"aarch64/gcc_prog", "armv7/gcc_prog", "s390x/gcc_prog", "riscv64/gcc_prog"}) {
    SCOPED_TRACE(name);
    const FixtureInfo* fixture = find_fixture(name);
    ASSERT_NE(fixture, nullptr);
    ScratchDir dir("shift_absolute");
    const std::string output = dir.file("prog");
    ASSERT_TRUE(shift_in_place(fixture_path(name), output));
    const std::vector<std::string> complaints = lint_problems(output);
    expect_lints_as_well(fixture_path(name), output);
    for (const std::string& line : complaints) {
      EXPECT_EQ(line.find("does not match"), std::string::npos) << line;
    }
    std::unique_ptr<Binary> input = Parser::parse(fixture_path(name));
    std::unique_ptr<Binary> shifted = Parser::parse(output);
    EXPECT_EQ(symbol_value(*shifted, "_DYNAMIC"), shifted->get_segment(SegmentType::DYNAMIC)->virtual_address());
    EXPECT_EQ(symbol_value(*shifted, "_GLOBAL_OFFSET_TABLE_"), symbol_value(*input, "_GLOBAL_OFFSET_TABLE_") + 0x1000);
    const CommandResult run = run_fixture_copy(*fixture, output);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(fixture->output), std::string::npos);
  }
}

}  // namespace
}  // namespace morv::test
