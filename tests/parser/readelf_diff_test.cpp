// The parsed model against readelf, field by field: every fixture (each machine, byte order
// and class) and a sample of the system's own ELF files.
#include <gtest/gtest.h>

#include <algorithm>

#include "dump/normal_form.hpp"
#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "parser/log_capture.hpp"
#include "support/fixtures.hpp"
#include "support/system_files.hpp"

namespace morv::test {
namespace {

// Every difference between readelf and the model for one file, and every error-level line the
// parse logged; empty when they agree.
std::vector<std::string> differences(const std::string& path) {
  CommandResult readelf = run_command({"readelf", "-W", "-h", "-S", "-l", "-d", path});
  if (readelf.exit_code != 0) {
    return {"readelf failed: " + readelf.err};
  }
  LogCapture log;
  std::unique_ptr<Binary> binary = Parser::parse(path);
  if (binary == nullptr) {
    return {"no Binary"};
  }
  std::vector<std::string> out = compare_forms(readelf_form(readelf.out), model_form(*binary));
  for (const std::string& line : log.at(spdlog::level::err)) {
    // Relocations of a machine without relocation types are kept with their raw numbers; the
    // library says so once, at error level, for a sound file too.
    if (line.rfind("MORV does not support relocation for", 0) != 0) {
      out.push_back("error logged: " + line);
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

TEST(ParserReadelf, EveryFixtureMatchesReadelf) {
  const std::vector<FixtureInfo> fixtures = fixtures_at_least(ALL_FIXTURES);
  for (const FixtureInfo& fixture : fixtures) {
    const std::vector<std::string> lines = differences(fixture_path(fixture.name));
    EXPECT_TRUE(lines.empty()) << report(fixture.name, lines);
  }
}

TEST(ParserReadelf, SampleOfSystemFilesMatchesReadelf) {
  const std::vector<std::string> sample =
      sample_system_files({.count = 300, .with_objects = true, .with_largest = true, .max_size = UINTMAX_MAX});
  RecordProperty("files", static_cast<int>(sample.size()));
  size_t failed = 0;
  for (const std::string& path : sample) {
    const std::vector<std::string> lines = differences(path);
    if (!lines.empty() && ++failed <= 10) {
      ADD_FAILURE() << report(path, lines);
    }
  }
  EXPECT_EQ(failed, 0u) << "of " << sample.size() << " files";
}

}  // namespace
}  // namespace morv::test
