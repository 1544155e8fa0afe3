// Copies of real libraries without section headers (llvm-objcopy --strip-sections) keep every
// dynamic symbol: the count then comes from the hash tables and the relocations alone, and the
// builder writes back only the symbols that were read.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "elf/symbol.hpp"
#include "parser/log_capture.hpp"
#include "parser/symbols_readelf.hpp"
#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"
#include "support/system_files.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> libraries() {
  std::vector<std::string> out;
  const auto library = [](const FixtureInfo& f) { return f.type == "DYN" && f.name.find(".so") != std::string::npos; };
  for (const FixtureInfo& fixture : fixtures_at_least(10, library)) {
    out.push_back(fixture_path(fixture.name));
  }
  // Common libraries, and some whose relocations name only a few of their symbols (libGL,
  // ICU): for those the counting rule alone would read 19 symbols of libGL's 3,492.
  const fs::path dir = "/usr/lib/x86_64-linux-gnu";
  for (const char* name : {"libc.so.6", "libstdc++.so.6", "libz.so.1", "libGL.so.1", "libicuuc.so", "libicui18n.so"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string file = entry.path().filename().string();
      if (file.rfind(name, 0) == 0 && !entry.is_symlink() && entry.is_regular_file()) {
        out.push_back(entry.path().string());
        break;
      }
    }
  }
  return out;
}

TEST(DynamicSymbolCount, CopiesWithoutSectionHeadersKeepEveryDynamicSymbol) {
  const std::vector<std::string> paths = libraries();
  ASSERT_GE(paths.size(), 10u) << "no fixture manifest in " << fixture_dir();
  const ScratchDir dir("stripped");
  for (const std::string& path : paths) {
    const std::string copy = dir.file(fs::path(path).filename().string());
    CommandResult strip = run_command({"llvm-objcopy-14", "--strip-sections", path, copy});
    ASSERT_EQ(strip.exit_code, 0) << path << ": " << strip.err;
    LogCapture log;
    std::unique_ptr<Binary> original = Parser::parse(path);
    std::unique_ptr<Binary> stripped = Parser::parse(copy);
    ASSERT_NE(original, nullptr) << path;
    ASSERT_NE(stripped, nullptr) << copy;
    ASSERT_TRUE(stripped->sections().empty()) << copy;
    const auto& expected = original->dynamic_symbols();
    const auto& actual = stripped->dynamic_symbols();
    EXPECT_GT(expected.size(), 1u) << path;
    ASSERT_EQ(actual.size(), expected.size()) << path;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(actual[i]->name(), expected[i]->name()) << path << " symbol " << i;
      ASSERT_EQ(actual[i]->value(), expected[i]->value()) << path << " symbol " << i;
    }
    EXPECT_EQ(stripped->symbol_versions().size(), original->symbol_versions().size()) << path;
    EXPECT_EQ(stripped->parsed_sizes().dynsym_size, original->parsed_sizes().dynsym_size) << path;
    for (const std::string& line : log.at(spdlog::level::err)) {
      ADD_FAILURE() << path << ": " << line;
    }
    fs::remove(copy);
  }
}

}  // namespace
}  // namespace morv::test
