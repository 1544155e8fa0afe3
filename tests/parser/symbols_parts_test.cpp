// A large dynamic symbol table read over memory (in parts, on several threads) gives exactly what
// the record-by-record read over a stream of the file kind gives: the same symbols in the same order, the
// same names, sections and sizes, the same name budget left, and the same single warning when the
// budget runs out somewhere in the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/binary_stream.hpp"
#include "elf/binary.hpp"
#include "elf/parser/parse_symbols.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"
#include "parser/symbols_readelf.hpp"
#include "parser/symbols_test_image.hpp"
#include "support/captured_log.hpp"
#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"

namespace morv::test {
namespace {

// Above the size from which a table over memory is read in parts.
constexpr uint32_t COUNT = 40'000;
constexpr uint64_t STRTAB = 0x1000;
constexpr uint32_t MISSING_SECTION = 6;
const char BUDGET_WARNING[] = "The names of this file add up to more bytes than it can hold";

// A stream of the file kind (one the readers do not split over threads) that serves the image's
// bytes from memory, which keeps the one-thread reads of the test fast.
class FileKindStream final : public BinaryStream {
 public:
  explicit FileKindStream(std::span<const uint8_t> bytes) : BinaryStream(StreamKind::STREAM_FILE), bytes_(bytes) {}
  uint64_t size() const override { return bytes_.size(); }
  Result<const uint8_t*> pointer_at(uint64_t offset, uint64_t size, uint64_t) const override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) {
      return ErrorCode::READ_FAILED;
    }
    return bytes_.data() + offset;
  }

 private:
  std::span<const uint8_t> bytes_;
};

struct ReadOutcome {
  Binary::symbols_t symbols;
  std::string log;
  uint64_t remaining = 0;
  uint64_t position = 0;
  uint64_t dynsym_size = 0;
};

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The first difference between two symbol lists; empty when they agree in every field.
std::string first_difference(const Binary::symbols_t& a, const Binary::symbols_t& b) {
  if (a.size() != b.size()) {
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  }
  for (size_t i = 0; i < a.size(); ++i) {
    const Symbol& x = *a[i];
    const Symbol& y = *b[i];
    if (x.name() != y.name() || x.value() != y.value() || x.size() != y.size() ||
        x.information() != y.information() || x.other() != y.other() || x.shndx() != y.shndx() ||
        x.section() != y.section()) {
      return "symbol #" + std::to_string(i) + ": '" + x.name() + "' and '" + y.name() + "'";
    }
  }
  return "";
}

class LargeDynamicTable : public testing::TestWithParam<Layout> {
 protected:
  void SetUp() override { build(); }

  // COUNT symbols named "sym_<i>" with a few odd ones among them: unnamed ones, one named past
  // DT_STRSZ, one named from the middle of another name, one whose name runs into the table's end.
  void build() {
    std::string strings(1, '\0');
    std::vector<uint32_t> names(COUNT);
    for (uint32_t i = 0; i < COUNT; ++i) {
      if (i % 1000 != 0) {
        names[i] = static_cast<uint32_t>(strings.size());
        strings += "sym_" + std::to_string(i) + '\0';
      }
    }
    names[COUNT * 3 / 4] = static_cast<uint32_t>(strings.size());
    strings += "unterminated";
    const uint64_t strsz = strings.size();
    strings += "XYZ";  // past DT_STRSZ: not part of any name
    names[COUNT / 2 + 1] = static_cast<uint32_t>(strsz + 1);
    names[COUNT / 2 + 2] = names[COUNT / 2 + 3] + 2;

    symtab_ = (STRTAB + strings.size() + 1 + 7) & ~uint64_t{7};
    const uint64_t n = image_.symbol_size();
    image_.factory().reserve(symtab_ + COUNT * n + 0x100);
    image_.put_text(STRTAB, strings);
    for (uint32_t i = 0; i < COUNT; ++i) {
      const uint16_t shndx = i % 7 == 0 ? 0xfff1 : static_cast<uint16_t>(i % (MISSING_SECTION + 1));
      image_.put_symbol(symtab_ + i * n, names[i], 0x1000 + 16 * uint64_t{i}, i % 64, i % 3 == 0 ? 0x11 : 0x12,
                        static_cast<uint8_t>(i % 4), shndx);
    }
    image_.section({.name = "", .type = SectionType::SHT_NULL_});
    image_.section({.name = ".text", .offset = 0x200, .size = 0x10});
    image_.section({.name = ".data", .offset = 0x300, .size = 0x10});
    image_.section({.name = ".rodata", .offset = 0x400, .size = 0x10});
    image_.section({.name = ".dynstr", .type = SectionType::STRTAB, .offset = STRTAB, .size = strsz});
    image_.section({.name = ".dynsym", .type = SectionType::DYNSYM, .offset = symtab_, .size = COUNT * n});
    image_.dynstr = STRTAB;
    image_.entry(DynamicTag::STRSZ, strsz);
  }

  ReadOutcome read(BinaryStream& stream, uint64_t budget) {
    SymbolTablesContext& shared = image_.context();
    NameReader names(budget);
    SymbolTablesContext context{image_.binary(), stream, shared.sections, names, shared.dynamic_strings};
    Binary& binary = image_.binary();
    binary.dynamic_symbols().clear();
    ReadOutcome outcome;
    outcome.log = captured_log([&] {
      const Status status = image_.is64()
                                ? read_dynsym_symbols<ELF64>(context, symtab_, SymbolCountMethod::COUNT_FROM_SECTION)
                                : read_dynsym_symbols<ELF32>(context, symtab_, SymbolCountMethod::COUNT_FROM_SECTION);
      EXPECT_TRUE(status.ok());
    });
    outcome.symbols = std::move(binary.dynamic_symbols());
    binary.dynamic_symbols().clear();
    outcome.remaining = names.remaining();
    outcome.position = stream.position();
    outcome.dynsym_size = binary.parsed_sizes().dynsym_size;
    return outcome;
  }

  // The record-by-record read.
  ReadOutcome read_in_order(uint64_t budget) {
    const DataHandler& bytes = *image_.binary().data_handler();
    FileKindStream stream(std::span<const uint8_t>(bytes.content().data(), bytes.content().size()));
    stream.set_swap(GetParam().big_endian);
    return read(stream, budget);
  }

  SymbolImage image_{GetParam().elf_class, GetParam().big_endian};
  uint64_t symtab_ = 0;
};

TEST_P(LargeDynamicTable, ReadsAsTheOneThreadReadDoesWhereverTheNameBudgetEnds) {
  const uint64_t plenty = NameReader::budget_for(image_.stream().size());
  const ReadOutcome full = read_in_order(plenty);
  ASSERT_EQ(full.symbols.size(), COUNT);
  ASSERT_EQ(full.symbols[5]->name(), "sym_5");
  ASSERT_EQ(full.symbols[1]->section()->name(), ".text");
  const uint64_t needed = plenty - full.remaining;

  struct Case {
    const char* what;
    uint64_t budget;
    bool cut;
  };
  const Case cases[] = {
      {"plenty", plenty, false},
      {"exactly the names' bytes", needed, false},
      {"one byte short: the last name is cut", needed - 1, true},
      {"runs out in a middle part", needed * 5 / 8, true},
      {"runs out within every part", needed / 16, true},
      {"none left", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadOutcome expected = read_in_order(c.budget);
    const ReadOutcome parts = read(image_.stream(), c.budget);
    EXPECT_EQ(first_difference(parts.symbols, expected.symbols), "");
    EXPECT_EQ(parts.remaining, expected.remaining);
    EXPECT_EQ(parts.position, expected.position);
    EXPECT_EQ(parts.dynsym_size, expected.dynsym_size);
    EXPECT_EQ(parts.log, expected.log);
    EXPECT_EQ(occurrences(parts.log, BUDGET_WARNING), c.cut ? 1u : 0u) << parts.log;
    EXPECT_EQ(parts.symbols.back()->name().empty(), c.cut);
  }
}

// Both record sizes, both byte orders.
const Layout LAYOUTS[] = {{ElfClass::ELF32, true}, {ElfClass::ELF64, false}};
INSTANTIATE_TEST_SUITE_P(Layouts, LargeDynamicTable, testing::ValuesIn(LAYOUTS),
                         [](const auto& info) { return layout_name(info.param); });

// A library the system compiler builds with COUNT exported data objects and functions, parsed
// from its file as the tool parses it, against readelf.
TEST(LargeDynamicLibrary, ParsesAsReadelfPrintsIt) {
  ScratchDir dir("symbols_parts_library");
  std::string source;
  for (uint32_t i = 0; i < COUNT; ++i) {
    const std::string n = std::to_string(i);
    source += i % 4 == 0 ? "int f" + n + "(void) { return " + n + "; }\n" : "int v" + n + " = " + n + ";\n";
  }
  const std::string c_file = dir.write("big.c", source);
  const std::string library = dir.file("libbig.so");
  const CommandResult gcc = run_command({"gcc", "-shared", "-fPIC", "-O0", "-o", library, c_file});
  ASSERT_EQ(gcc.exit_code, 0) << gcc.err;

  std::unique_ptr<Binary> binary = Parser::parse(library);
  ASSERT_NE(binary, nullptr);
  ASSERT_GT(binary->dynamic_symbols().size(), COUNT);
  const CommandResult readelf = run_command({"readelf", "-W", "--dyn-syms", "-s", "-V", library});
  ASSERT_EQ(readelf.exit_code, 0) << readelf.err;
  const PrintedSymbols printed = read_readelf_symbols(readelf.out);
  ASSERT_EQ(printed.dynsym.symbols.size(), binary->dynamic_symbols().size());
  const std::vector<std::string> differences = compare_symbols(printed, *binary);
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences, the first: " << differences.front();
}

}  // namespace
}  // namespace morv::test
