// The static symbol table and the section-name table written anew by the builder's own string
// tables: readelf shows the same header, segments, sections and symbols as for the input.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "support/builder_configs.hpp"
#include "support/captured_log.hpp"
#include "support/fixtures.hpp"
#include "support/system_files.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// readelf's view without what a new string table changes: the size of the two rewritten
// tables in the section list.
std::string readelf_view(const std::string& path, const std::vector<std::string>& rewritten) {
  const CommandResult result = run_command({"readelf", "-W", "-h", "-l", "-S", "-s", path});
  EXPECT_EQ(result.exit_code, 0) << path << ": " << result.err;
  std::istringstream lines(result.out);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    bool drop = line.find("File: ") != std::string::npos;
    for (const std::string& name : rewritten) {
      drop = drop || line.find("] " + name + " ") != std::string::npos;
    }
    if (!drop) {
      out += line + '\n';
    }
  }
  return out;
}

void expect_same_readelf(const std::string& input, const std::string& output) {
  SCOPED_TRACE(input);
  std::unique_ptr<Binary> binary = Parser::parse(input);
  ASSERT_NE(binary, nullptr);
  // Sections made in memory carry no name offset of their own: the section names are then
  // laid out anew, as after a rename.
  for (const auto& section : binary->sections()) {
    section->set_name_index(0);
  }
  std::vector<std::string> rewritten = {binary->shstrtab_name()};
  const Section* symtab = binary->get_symtab_section();
  if (symtab != nullptr && symtab->link() < binary->sections().size()) {
    rewritten.push_back(binary->sections()[symtab->link()]->name());
  }
  Status written;
  const std::string log = captured_log([&] { written = binary->write(output, only_switches({&BuilderConfig::rebuild_symtab})); });
  ASSERT_TRUE(written.ok()) << log;
  EXPECT_EQ(readelf_view(output, rewritten), readelf_view(input, rewritten));
}

class StringTablesReadelf : public testing::Test {
 protected:
  ~StringTablesReadelf() override {
    std::error_code ec;
    fs::remove(output_, ec);
  }
  const std::string output_ = (fs::temp_directory_path() / ("morv-strtab-" + std::to_string(getpid()))).string();
};

TEST_F(StringTablesReadelf, FixturesAgree) {
  size_t seen = 0;
  size_t with_symtab = 0;
  for (const FixtureInfo& fixture : load_manifest()) {
    if (fixture.type == "REL") {
      continue;
    }
    const std::string input = fixture_path(fixture.name);
    with_symtab += Parser::parse(input)->get_symtab_section() != nullptr ? 1 : 0;
    expect_same_readelf(input, output_);
    ++seen;
  }
  EXPECT_GE(seen, 30u);
  EXPECT_GE(with_symtab, 20u);
}

TEST_F(StringTablesReadelf, SystemFilesAgree) {
  const std::vector<std::string> files = sample_system_files(50, false);
  ASSERT_GE(files.size(), 50u);
  for (const std::string& file : files) {
    expect_same_readelf(file, output_);
  }
}

}  // namespace
}  // namespace morv::test
