// The parsed symbols, symbol versions and hash tables against readelf and llvm-readelf: every
// fixture, and a sample of the system's own ELF files.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "parser/log_capture.hpp"
#include "parser/symbols_readelf.hpp"
#include "support/fixtures.hpp"
#include "support/system_files.hpp"

namespace morv::test {
namespace {

struct Comparison {
  bool symbols = true;
  bool versions = true;
  bool hash_tables = true;
};

// Every difference for one file, and every error-level line the parse logged.
std::vector<std::string> differences(const std::string& path, Comparison what) {
  std::vector<std::string> out;
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(path);
  if (binary == nullptr) {
    return {"no Binary"};
  }
  for (const std::string& line : log.at(spdlog::level::err)) {
    // Relocations of a machine without relocation types are kept with their raw numbers; the
    // library says so once, at error level, for a sound file too.
    if (line.rfind("MORV does not support relocation for", 0) != 0) {
      out.push_back("error logged: " + line);
    }
  }
  if (what.symbols || what.versions) {
    CommandResult readelf = run_command({"readelf", "-W", "--dyn-syms", "-s", "-V", path});
    if (readelf.exit_code != 0) {
      return {"readelf failed: " + readelf.err};
    }
    const PrintedSymbols printed = read_readelf_symbols(readelf.out);
    if (what.symbols) {
      for (std::string& line : compare_symbols(printed, *binary)) {
        out.push_back(std::move(line));
      }
    }
    if (what.versions) {
      for (std::string& line : compare_versions(printed, *binary)) {
        out.push_back(std::move(line));
      }
    }
  }
  if (what.hash_tables) {
    CommandResult llvm = run_command({"llvm-readelf-14", "--hash-table", "--gnu-hash-table", path});
    if (llvm.exit_code != 0) {
      return {"llvm-readelf failed: " + llvm.err};
    }
    PrintedHashTables printed = read_llvm_hash_tables(llvm.out);
    // llvm-readelf declines the 8-byte words of 64-bit s390's SysV table (the parser's own
    // test covers them): only the GNU table is compared there.
    printed.sysv_unreadable = llvm.err.find("non-standard 8 byte entries") != std::string::npos;
    for (std::string& line : compare_hash_tables(printed, *binary)) {
      out.push_back(std::move(line));
    }
  }
  return out;
}

std::string report(const std::string& path, const std::vector<std::string>& lines) {
  std::string text = path + ":\n";
  for (size_t i = 0; i < lines.size() && i < 20; ++i) {
    text += "  " + lines[i] + "\n";
  }
  return text;
}

TEST(SymbolsReadelf, EveryFixtureMatchesReadelf) {
  const std::vector<FixtureInfo> fixtures = fixtures_at_least(ALL_FIXTURES);
  for (const FixtureInfo& fixture : fixtures) {
    const std::vector<std::string> lines = differences(fixture_path(fixture.name), {});
    EXPECT_TRUE(lines.empty()) << report(fixture.name, lines);
  }
}

TEST(SymbolsReadelf, SampleOfSystemFilesMatchesReadelf) {
  const std::vector<std::string> sample =
      sample_system_files({.count = 100, .with_largest = true, .max_size = UINTMAX_MAX});
  size_t failed = 0;
  for (const std::string& path : sample) {
    const std::vector<std::string> lines = differences(path, {});
    if (!lines.empty() && ++failed <= 10) {
      ADD_FAILURE() << report(path, lines);
    }
  }
  EXPECT_EQ(failed, 0u) << "of " << sample.size() << " files";
}

}  // namespace
}  // namespace morv::test
