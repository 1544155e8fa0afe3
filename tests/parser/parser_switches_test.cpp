// Each parser switch leaves out exactly what it names, on a real program with an overlay, and
// the table sizes the builder compares against are recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "elf/parser/parser_config.hpp"
#include "facade/elf_binary.hpp"
#include "facade/elf_parser_config.hpp"
#include "support/fixtures.hpp"
#include "support/parse_summary.hpp"
#include "support/scratch_dir.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// Copies of fixtures with 16 bytes behind their end.
class ParserSwitches : public testing::Test {
 protected:
  std::string copy_with_overlay(const std::string& fixture) {
    EXPECT_TRUE(fixture_exists(fixture)) << fixture;
    const std::string path = dir_.file(fs::path(fixture).filename().string());
    fs::copy_file(fixture_path(fixture), path, fs::copy_options::overwrite_existing);
    std::ofstream(path, std::ios::binary | std::ios::app) << "overlay overlay.";
    return path;
  }

  static ParseSummary parse(const std::string& path, const ParserConfig& config) {
    std::unique_ptr<Binary> binary = Parser::parse(path, config);
    EXPECT_NE(binary, nullptr);
    return binary ? ParseSummary(*binary) : ParseSummary(Binary());
  }

  ScratchDir dir_{"switches"};
};

// A PIE holds notes, relocations, symbols of both tables, version indexes and requirements.
TEST_F(ParserSwitches, EachSwitchLeavesOutWhatItNames) {
  const std::string path = copy_with_overlay("x86_64/pie");
  const ParseSummary full = parse(path, ParserConfig{});
  EXPECT_GT(full.notes, 0u);
  EXPECT_GT(full.relocations, 0u);
  EXPECT_GT(full.dynamic_symbols, 1u);
  EXPECT_GT(full.static_symbols, 1u);
  EXPECT_EQ(full.symbol_versions, full.dynamic_symbols);
  EXPECT_GT(full.version_requirements, 0u);
  EXPECT_EQ(full.overlay, 16u);

  struct Case {
    const char* name;
    std::function<void(ParserConfig&)> turn_off;
    std::function<void(ParseSummary&)> left_out;
  };
  const Case cases[] = {
      {"notes", [](ParserConfig& c) { c.with_notes = false; }, [](ParseSummary& s) { s.notes = 0; }},
      {"relocations", [](ParserConfig& c) { c.with_relocations = false; }, [](ParseSummary& s) { s.relocations = 0; }},
      {"versions", [](ParserConfig& c) { c.with_symbol_versions = false; },
       [](ParseSummary& s) { s.symbol_versions = s.version_requirements = 0; }},
      {"overlay", [](ParserConfig& c) { c.with_overlay = false; }, [](ParseSummary& s) { s.overlay = 0; }},
      {"static symbols", [](ParserConfig& c) { c.with_static_symbols = false; },
       [](ParseSummary& s) { s.static_symbols = 0; }},
      // DT_VERSYM needs the dynamic symbols; the requirements do not.
      {"dynamic symbols", [](ParserConfig& c) { c.with_dynamic_symbols = false; },
       [](ParseSummary& s) { s.dynamic_symbols = s.symbol_versions = 0; }},
  };
  for (const Case& c : cases) {
    ParserConfig config;
    c.turn_off(config);
    ParseSummary expected = full;
    c.left_out(expected);
    EXPECT_EQ(parse(path, config), expected) << "without " << c.name;
  }
}

// Each field of the facade's configuration changed alone gives what the parser gives with that
// field: none is dropped or lands in another. The library exports symbols that no relocation
// names, so the count from relocations differs from the automatic one.
TEST_F(ParserSwitches, TheFacadesConfigurationArrivesFieldByField) {
  struct Case {
    const char* name;
    std::function<void(ELF_ParserConfig&, ParserConfig&)> set;
  };
  const Case cases[] = {
      {"relocations", [](auto& f, auto& p) { f.with_relocations = p.with_relocations = false; }},
      {"dynamic symbols", [](auto& f, auto& p) { f.with_dynamic_symbols = p.with_dynamic_symbols = false; }},
      {"static symbols", [](auto& f, auto& p) { f.with_static_symbols = p.with_static_symbols = false; }},
      {"versions", [](auto& f, auto& p) { f.with_symbol_versions = p.with_symbol_versions = false; }},
      {"notes", [](auto& f, auto& p) { f.with_notes = p.with_notes = false; }},
      {"overlay", [](auto& f, auto& p) { f.with_overlay = p.with_overlay = false; }},
      {"count method",
       [](auto& f, auto& p) {
         f.symbol_count_method = 3;
         p.symbol_count_method = SymbolCountMethod::COUNT_FROM_RELOCATIONS;
       }},
      {"page size", [](auto& f, auto& p) { f.page_size = p.page_size = 0x4000; }},
  };
  const std::string path = copy_with_overlay("x86_64/libversioned.so");
  const ParseSummary full = parse(path, ParserConfig{});
  for (const Case& c : cases) {
    std::unique_ptr<ELF_ParserConfig> facade_config = ELF_ParserConfig::create();
    ParserConfig config;
    c.set(*facade_config, config);
    const ParseSummary expected = parse(path, config);
    EXPECT_NE(expected, full) << c.name << " changes nothing on this file";
    std::unique_ptr<ELF_Binary> binary = ELF_Binary::parse(path, *facade_config);
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(ParseSummary(*binary->object()), expected) << c.name;
  }
}

TEST_F(ParserSwitches, VersionIndexSizeIsRecorded) {
  std::unique_ptr<Binary> binary = Parser::parse(copy_with_overlay("x86_64/pie"));
  ASSERT_NE(binary, nullptr);
  ASSERT_GT(binary->dynamic_symbols().size(), 1u);
  EXPECT_EQ(binary->parsed_sizes().versym_size, 2 * binary->dynamic_symbols().size());
}

}  // namespace
}  // namespace morv::test
