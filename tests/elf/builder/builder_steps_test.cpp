// The steps of a build that need no file: the dynamic symbol order, the static symbol table,
// the removal of emptied version requirements and the program-header table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "support/binary_factory.hpp"
#include "support/builder_configs.hpp"
#include "support/captured_log.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// Checks single steps of an ELF build against small binaries put together in memory by
// BinaryFactory. The dynamic-symbol tests call the ordering step on a Builder directly and then
// look at the same binary, which the step reorders in place. The symbol-table and program-header
// tests write a real file and parse it back, so they judge what a reader of the file would see.
// The version-requirement test runs a full build but checks the in-memory model. Order matters in
// each: the factory has to be filled before the Builder is made or the file written.
std::vector<std::string> names_of(const Binary::symbols_t& symbols) {
  std::vector<std::string> names;
  for (const auto& symbol : symbols) {
    names.push_back(symbol->name());
  }
  return names;
}

struct OrderCase {
  const char* what;
  std::vector<SymbolDesc> symbols;
  std::vector<std::string> order;
  // The value sort_dynamic_symbols() must return: the index of the first symbol a hash table may
  // cover. With nothing to hash it equals the table size, as in "only locals", where two symbols
  // give 2.
  uint32_t first_hashed;
  // The symoffset of the file's GNU hash; none when it has only a SysV table.
  std::optional<uint32_t> gnu_offset = std::nullopt;
};

constexpr auto LOCAL = SymbolBinding::LOCAL;
constexpr auto GLOBAL = SymbolBinding::GLOBAL;
constexpr auto FUNC = SymbolType::FUNC;

// Each case gives the input order, the expected order and the expected return value. In the
// canonical PLT case "puts" has no section but a nonzero value, so it counts as hashed: the
// unhashed "u" goes before it, and the hashed part starts at 3. That case has no GNU hash either,
// yet its misplaced local forces a full reorder; in the last case the locals already lead, so d1
// stays before u1 and the result is 1, the number of locals.
TEST(SortDynamicSymbols, LocalsThenUnhashedThenHashedInTheirFormerOrder) {
  const OrderCase cases[] = {
      {"empty", {}, {}, 0},
      {"only locals", {{"", FUNC, LOCAL}, {"a", FUNC, LOCAL}}, {"", "a"}, 2},
      {"a local behind a global moves to the front",
       {{"", FUNC, LOCAL}, {"g1", FUNC, GLOBAL, 0x10, 0, 5}, {"l", FUNC, LOCAL}, {"g2", FUNC, GLOBAL, 0x20, 0, 5}},
       {"", "l", "g1", "g2"}, 2},
      {"undefined symbols go before defined ones",
       {{"", FUNC, LOCAL}, {"d1", FUNC, GLOBAL, 0x10, 0, 5}, {"u1", FUNC, GLOBAL}, {"d2", FUNC, GLOBAL, 0x20, 0, 5},
        {"u2", FUNC, GLOBAL}},
       {"", "u1", "u2", "d1", "d2"}, 3, 3},
      {"an undefined symbol with a canonical PLT address stays hashed",
       {{"", FUNC, LOCAL}, {"puts", FUNC, GLOBAL, 0x401030}, {"l", FUNC, LOCAL}, {"u", FUNC, GLOBAL}},
       {"", "l", "u", "puts"}, 3},
      {"without a GNU hash the order of the globals does not matter",
       {{"", FUNC, LOCAL}, {"d1", FUNC, GLOBAL, 0x10, 0, 5}, {"u1", FUNC, GLOBAL}}, {"", "d1", "u1"}, 1},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryFactory factory(ElfClass::ELF64, false);
    factory.add_section({"", SectionType::SHT_NULL_});
    // The last value, 7, is a starting section information that equals no case's local count, so
    // the check at the end of the loop passes only if the sort really stores a new one.
    Section& dynsym = factory.add_section({".dynsym", SectionType::DYNSYM, 0x100, 0x10, 0, 0, 0, 7});
    factory.add_dynamic_entry(DynamicTag::SYMTAB, 0x100);
    for (const SymbolDesc& symbol : c.symbols) {
      factory.add_dynamic_symbol(symbol);
    }
    if (c.gnu_offset) {
      auto gnu = std::make_unique<GnuHash>();
      // With the offset at 3, a defined symbol at index 1 such as d1 lies outside the hash, so the
      // given order can't be accepted and the undefined symbols must move forward.
      gnu->set_symbol_index(*c.gnu_offset);
      factory.binary().set_gnu_hash(std::move(gnu));
    }
    Builder builder(factory.binary(), BuilderConfig{});
    EXPECT_EQ(builder.sort_dynamic_symbols(), c.first_hashed);
    EXPECT_EQ(names_of(factory.binary().dynamic_symbols()), c.order);
    // Counted from the case's input, not from the sorted table. ELF wants a symbol table's
    // information field to be the index of the first non-local symbol, which is the local count
    // once the locals lead.
    const auto locals = static_cast<uint32_t>(std::count_if(
        c.symbols.begin(), c.symbols.end(), [](const SymbolDesc& s) { return s.binding == LOCAL; }));
    EXPECT_EQ(dynsym.information(), locals);
  }
}

// A table whose GNU hash covers every defined symbol keeps its order, even with an undefined
// symbol inside the hashed tail; a table that is not written again is never reordered.
TEST(SortDynamicSymbols, LeavesAnAcceptedOrderAndAnUnwrittenTableAlone) {
  const std::vector<SymbolDesc> symbols = {
      {"", FUNC, LOCAL}, {"u1", FUNC, GLOBAL}, {"d1", FUNC, GLOBAL, 0x10, 0, 5}, {"u2", FUNC, GLOBAL},
      {"d2", FUNC, GLOBAL, 0x20, 0, 5}};
  const std::vector<std::string> as_given = {"", "u1", "d1", "u2", "d2"};
  {
    BinaryFactory factory(ElfClass::ELF32, true);
    factory.add_dynamic_entry(DynamicTag::SYMTAB, 0x100);
    for (const SymbolDesc& symbol : symbols) {
      factory.add_dynamic_symbol(symbol);
    }
    auto gnu = std::make_unique<GnuHash>();
    // From index 2 on the hash covers d1, u2 and d2. No defined symbol lies before it, so the
    // order stands although u2 sits between two defined ones.
    gnu->set_symbol_index(2);
    factory.binary().set_gnu_hash(std::move(gnu));
    Builder builder(factory.binary(), BuilderConfig{});
    EXPECT_EQ(builder.sort_dynamic_symbols(), 2u);
    EXPECT_EQ(names_of(factory.binary().dynamic_symbols()), as_given);
  }
  // Each round has just one reason to leave the table alone: first there is no SYMTAB entry though
  // rebuilding is on, then there is an entry but rebuilding is off. A sort would put "l" before
  // "g", so the unchanged order shows that none took place.
  for (bool has_symtab_entry : {false, true}) {
    BinaryFactory factory(ElfClass::ELF64, false);
    if (has_symtab_entry) {
      factory.add_dynamic_entry(DynamicTag::SYMTAB, 0x100);
    }
    factory.add_dynamic_symbol({"g", FUNC, GLOBAL, 0x10, 0, 5});
    factory.add_dynamic_symbol({"l", FUNC, LOCAL});
    BuilderConfig config;
    config.rebuild_dynsym = !has_symtab_entry;
    Builder builder(factory.binary(), config);
    builder.sort_dynamic_symbols();
    EXPECT_EQ(names_of(factory.binary().dynamic_symbols()), (std::vector<std::string>{"g", "l"}));
  }
}

// The local behind the global would have to move to the front. On MIPS the global GOT entries
// correspond by position to the tail of the dynamic symbol table, so a move would break that
// pairing. The check must report an error and leave the symbols as they were.
TEST(SortDynamicSymbols, AMipsTableThatWouldMoveFailsTheBuild) {
  BinaryFactory factory(ElfClass::ELF32, true, FileType::DYN, MachineType::MIPS);
  factory.add_dynamic_entry(DynamicTag::SYMTAB, 0x100);
  factory.add_dynamic_symbol({"g", FUNC, GLOBAL, 0x10, 0, 5});
  factory.add_dynamic_symbol({"l", FUNC, LOCAL});
  Builder builder(factory.binary(), BuilderConfig{});
  Status built;
  const std::string log = captured_log([&] { built = builder.check_dynamic_symbol_order(); });
  EXPECT_EQ(built.error(), ErrorCode::BUILD_FAILED);
  EXPECT_NE(log.find("MIPS file follow its GOT"), std::string::npos) << log;
  EXPECT_EQ(names_of(factory.binary().dynamic_symbols()), (std::vector<std::string>{"g", "l"}));
}

class BuiltFile : public testing::Test {
 protected:
  ~BuiltFile() override {
    // The error_code overload keeps a missing file, as after a failed write, from throwing out of
    // the destructor.
    std::error_code ec;
    fs::remove(path_, ec);
  }
  // Returns null when the write fails, after recording the captured log as a non-fatal failure.
  // Callers therefore assert on the result before they use it.
  std::unique_ptr<Binary> build_and_parse(Binary& binary, const BuilderConfig& config) {
    Status written;
    const std::string log = captured_log([&] { written = binary.write(path_, config); });
    EXPECT_TRUE(written.ok()) << log;
    return written.ok() ? Parser::parse(path_) : nullptr;
  }
  // The process id keeps test processes running at the same time off each other's file.
  const std::string path_ =
      (fs::temp_directory_path() / ("morv-built-" + std::to_string(getpid()))).string();
};

// A small file with a section table: null, .symtab, .strtab, .shstrtab.
void add_symbol_sections(BinaryFactory& factory) {
  // The entry sizes of Elf64_Sym and Elf32_Sym. The section is sized for five entries, the number
  // the caller adds; at 24 bytes each they end at 0x278, below .strtab at 0x300. The link 2 and
  // the name table index 3 are fixed positions, so these sections must be the first ones added.
  const uint64_t sym = factory.is64() ? 24 : 16;
  factory.add_section({"", SectionType::SHT_NULL_});
  factory.add_section({".symtab", SectionType::SYMTAB, 0x200, 5 * sym, 0, 0, 2, 0, 8, sym});
  factory.add_section({".strtab", SectionType::STRTAB, 0x300, 32});
  factory.add_section({".shstrtab", SectionType::STRTAB, 0x340, 32});
  factory.binary().header().set_section_headers_offset(0x400);
  factory.binary().header().set_section_name_table_idx(3);
}

TEST_F(BuiltFile, StaticSymbolsComeLocalsFirstWithTheirNamesInEveryClassAndByteOrder) {
  for (ElfClass elf_class : {ElfClass::ELF32, ElfClass::ELF64}) {
    for (bool big_endian : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(elf_class)) + (big_endian ? " MSB" : " LSB"));
      const bool is64 = elf_class == ElfClass::ELF64;
      const MachineType machine = big_endian ? (is64 ? MachineType::PPC64 : MachineType::PPC)
                                             : (is64 ? MachineType::X86_64 : MachineType::I386);
      BinaryFactory factory(elf_class, big_endian, FileType::EXEC, machine);
      add_symbol_sections(factory);
      factory.add_symtab_symbol({"", SymbolType::NOTYPE, LOCAL});
      factory.add_symtab_symbol({"hello.c", SymbolType::FILE, LOCAL, 0, 0, 0xfff1});
      factory.add_symtab_symbol({"puts", FUNC, GLOBAL});
      // The value needs 33 bits, so the ELF32 rounds also show what happens to a value too wide
      // for its field.
      factory.add_symtab_symbol({"main", FUNC, GLOBAL, 0x100001234, 0x20, 1});
      factory.add_symtab_symbol({"", SymbolType::SECTION, LOCAL, 0, 0, 1});
      std::unique_ptr<Binary> built = build_and_parse(factory.binary(), only_switches({&BuilderConfig::rebuild_symtab}));
      ASSERT_NE(built, nullptr);
      EXPECT_EQ(names_of(built->symtab_symbols()), (std::vector<std::string>{"", "hello.c", "", "puts", "main"}));
      // Three locals lead, so the first global, "puts", is at index 3.
      EXPECT_EQ(built->get_symtab_section()->information(), 3u);
      // Two symbols have an empty name, so only the type tells that the section symbol, added
      // last, came to index 2 behind the earlier locals.
      EXPECT_EQ(built->symtab_symbols()[2]->type(), SymbolType::SECTION);
      // A 32-bit field keeps the low half: 0x100001234 becomes 0x1234.
      const uint64_t value = elf_class == ElfClass::ELF32 ? 0x1234 : 0x100001234;
      EXPECT_EQ(built->symtab_symbols()[4]->value(), value);
      EXPECT_EQ(built->symtab_symbols()[4]->size(), 0x20u);
      EXPECT_EQ(built->get_section(".shstrtab")->type(), SectionType::STRTAB);
    }
  }
}

// The program-header table as written: PT_PHDR covers exactly it, inside and at e_phoff.
TEST_F(BuiltFile, ThePhdrSegmentDescribesExactlyTheTable) {
  BinaryFactory factory(ElfClass::ELF64, false, FileType::EXEC);
  // The given size of 0x200 is deliberately not that of the table, so the build has to replace it.
  // Two segments at 56 bytes per ELF64 entry make 112.
  factory.add_segment({.type = SegmentType::PHDR, .offset = 64, .file_size = 0x200, .address = 0x400040,
                       .alignment = 8});
  factory.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x1000, .address = 0x400000});
  std::unique_ptr<Binary> built = build_and_parse(factory.binary(), only_switches({&BuilderConfig::rebuild_symtab}));
  ASSERT_NE(built, nullptr);
  const Segment* phdr = built->get_segment(SegmentType::PHDR);
  ASSERT_NE(phdr, nullptr);
  EXPECT_EQ(phdr->physical_size(), 2u * 56);
  EXPECT_EQ(phdr->virtual_size(), 2u * 56);
}

// An emptied requirement goes, and the count follows; a kept one keeps the count.
TEST(RemoveEmptyVersionRequirements, DropsRequirementsWithoutVersionsUnlessKept) {
  for (bool keep : {false, true}) {
    BinaryFactory factory(ElfClass::ELF64, false);
    factory.add_version_requirement("libc.so.6", {{"GLIBC_2.2.5", 2}});
    factory.add_version_requirement("libm.so.6", {});
    factory.add_dynamic_entry(DynamicTag::VERNEEDNUM, 2);
    // Matches the two requirements in their ELF layout: 16 bytes for each of the two requirement
    // records and 16 for the single version, 48 together.
    factory.binary().parsed_sizes().verneed_size = 48;
    BuilderConfig config = only_switches({&BuilderConfig::rebuild_symtab});
    config.keep_empty_verneed = keep;
    Builder builder(factory.binary(), config);
    const std::string log = captured_log([&] { EXPECT_TRUE(builder.build().ok()); });
    EXPECT_EQ(factory.binary().symbol_version_requirements().size(), keep ? 2u : 1u) << log;
    // The entry starts at 2, so the round without keeping proves that the count was lowered along
    // with the list.
    EXPECT_EQ(factory.binary().get_dynamic_entry(DynamicTag::VERNEEDNUM)->value(), keep ? 2u : 1u);
  }
}

}  // namespace
}  // namespace morv::test
