// The edit options through the real tool on copies of the fixtures: what readelf shows
// afterwards, and that the edited program still runs. These edits fit where the tables stand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/fixtures.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// A scratch directory holding copies of fixtures under their base names.
class EditedCopies {
 public:
  explicit EditedCopies(const std::string& name) : scratch_(name) {}

  std::string copy(const std::string& fixture, const std::string& as = "") {
    const std::string target = scratch_.file(as.empty() ? fs::path(fixture).filename().string() : as);
    fs::copy_file(fixture_path(fixture), target, fs::copy_options::overwrite_existing);
    return target;
  }
  std::string file(const std::string& name) const { return scratch_.file(name); }
  const std::string& dir() const { return scratch_.path(); }

 private:
  ScratchDir scratch_;
};

CommandResult tool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{tool_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv);
}

std::string readelf(const std::string& options, const std::string& path) {
  const CommandResult result = run_command("readelf -W " + options + " " + shell_quote(path));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return result.out;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs a native program with a clean library path and eager binding, so that every symbol the
// loader must resolve is resolved before main.
CommandResult run_program(const std::string& path, const std::string& library_path = "") {
  std::string line = "env -u LD_LIBRARY_PATH LD_BIND_NOW=1 ";
  if (!library_path.empty()) {
    line += "LD_LIBRARY_PATH=" + shell_quote(library_path) + " ";
  }
  return run_command(line + shell_quote(path));
}

const std::string kVersioned = "morv fixture: versioned 42 84\n";
const std::string kHello = "morv fixture: hello\n";

class EditTool : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tool_path().empty()) << "MORV_TOOL is not set";
    ASSERT_TRUE(fixture_exists("x86_64/pie")) << "MORV_FIXTURE_DIR holds no fixtures";
  }
};

TEST_F(EditTool, APrintRunTurnsDtRpathIntoDtRunpath) {
  EditedCopies copies("edit_print_rpath");
  const std::string program = copies.copy("x86_64/rpath");
  copies.copy("x86_64/libversioned.so");
  const CommandResult result = tool({"--print-rpath", program});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "$ORIGIN (legacy)\n");
  const std::string dynamic = readelf("-d", program);
  EXPECT_TRUE(contains(dynamic, "(RUNPATH)            Library runpath: [$ORIGIN]")) << dynamic;
  EXPECT_FALSE(contains(dynamic, "(RPATH)")) << dynamic;
  EXPECT_EQ(run_program(program).out, kVersioned);
  // A second run finds nothing to convert and leaves the file alone.
  const fs::file_time_type written = fs::last_write_time(program);
  EXPECT_EQ(tool({"--print-rpath", program}).out, "$ORIGIN\n");
  EXPECT_EQ(fs::last_write_time(program), written);
}

TEST_F(EditTool, RemoveRpathLeavesTheLibraryToTheLibraryPath) {
  EditedCopies copies("edit_remove_rpath");
  const std::string program = copies.copy("x86_64/runpath");
  copies.copy("x86_64/libversioned.so");
  ASSERT_EQ(tool({"--remove-rpath", program}).exit_code, 0);
  EXPECT_FALSE(contains(readelf("-d", program), "RUNPATH"));
  EXPECT_NE(run_program(program).exit_code, 0);
  EXPECT_EQ(run_program(program, copies.dir()).out, kVersioned);
}

TEST_F(EditTool, OsAbiAndExecStack) {
  EditedCopies copies("edit_identity");
  const std::string program = copies.copy("x86_64/pie");
  ASSERT_EQ(tool({"--set-os-abi", "FreeBSD", "--set-execstack", program}).exit_code, 0);
  EXPECT_TRUE(contains(readelf("-h", program), "UNIX - FreeBSD"));
  EXPECT_EQ(tool({"--print-os-abi", "--print-execstack", program}).out, "FreeBSD\nexecstack: X\n");
  ASSERT_EQ(tool({"--set-os-abi", "linux", "--clear-execstack", program}).exit_code, 0);
  EXPECT_TRUE(contains(readelf("-l", program), "GNU_STACK      0x000000 0x0000000000000000 0x0000000000000000 "
                                               "0x000000 0x000000 RW  0x10"));
  EXPECT_EQ(run_program(program).out, kHello);

  for (const char* refused : {"hpux", "3", ""}) {
    const std::string before = read_file(program);
    const CommandResult result = tool({"--set-os-abi", refused, program});
    EXPECT_EQ(result.exit_code, 1) << refused;
    EXPECT_EQ(result.err, "Error: unrecognized OS ABI\n") << refused;
    EXPECT_EQ(read_file(program), before) << refused;
  }
}

TEST_F(EditTool, NoDefaultLibSetsTheFlag) {
  EditedCopies copies("edit_nodeflib");
  const std::string program = copies.copy("x86_64/pie");
  ASSERT_EQ(tool({"--no-default-lib", program}).exit_code, 0);
  EXPECT_TRUE(contains(readelf("-d", program), "Flags: NODEFLIB PIE")) << readelf("-d", program);
  EXPECT_EQ(run_program(program).out, kHello);
}

TEST_F(EditTool, VersionEditsOfAProgram) {
  EditedCopies copies("edit_versions");
  const std::string program = copies.copy("x86_64/runpath");
  copies.copy("x86_64/libversioned.so");
  const std::string before = readelf("-V", program);
  ASSERT_TRUE(contains(before, "Name: MORV_2.0")) << before;
  ASSERT_EQ(tool({"--clear-symbol-version", "morv_answer", program}).exit_code, 0);
  ASSERT_EQ(tool({"--remove-needed-version", "libversioned.so", "MORV_2.0", program}).exit_code, 0);
  const std::string after = readelf("-V --dyn-syms", program);
  EXPECT_FALSE(contains(after, "Name: MORV_2.0")) << after;
  EXPECT_TRUE(contains(after, "Name: MORV_1.0")) << after;
  EXPECT_TRUE(contains(after, " morv_twice\n")) << after;   // unversioned now
  EXPECT_TRUE(contains(after, " morv_answer\n")) << after;
  EXPECT_EQ(run_program(program).out, kVersioned);
}

TEST_F(EditTool, RenamedSymbolsInAProgramAndItsLibrary) {
  EditedCopies copies("edit_rename");
  const std::string program = copies.copy("x86_64/runpath");
  const std::string library = copies.copy("x86_64/libversioned.so");
  const std::string map = copies.file("map");
  std::ofstream(map) << "morv_twice morv_TWICE\n";
  for (const std::string& file : std::vector<std::string>{program, library}) {
    const CommandResult result = tool({"--rename-dynamic-symbols", map, file});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string symbols = readelf("--dyn-syms", file);
    EXPECT_TRUE(contains(symbols, "morv_TWICE")) << symbols;
    EXPECT_FALSE(contains(symbols, "morv_twice")) << symbols;
  }
  EXPECT_EQ(run_program(program).out, kVersioned);
}

TEST_F(EditTool, ReplaceNeededWithARenamedCopy) {
  EditedCopies copies("edit_replace");
  const std::string program = copies.copy("x86_64/runpath");
  copies.copy("x86_64/libversioned.so", "libversione2.so");
  ASSERT_EQ(tool({"--replace-needed", "libversioned.so", "libversione2.so", program}).exit_code, 0);
  const std::string text = readelf("-d -V", program);
  EXPECT_TRUE(contains(text, "Shared library: [libversione2.so]")) << text;
  EXPECT_TRUE(contains(text, "File: libversione2.so")) << text;
  EXPECT_EQ(run_program(program).out, kVersioned);
}

TEST_F(EditTool, ModeOfTheOutput) {
  EditedCopies copies("edit_mode");
  const std::string program = copies.copy("x86_64/pie");
  const std::string created = copies.file("created");
  const std::string existing = copies.file("existing");
  fs::copy_file(program, existing);
  ::chmod(existing.c_str(), 0644);
  const CommandResult first =
      run_command("umask 077; " + shell_quote(tool_path()) + " --set-os-abi netbsd --output " + shell_quote(created) +
                  " " + shell_quote(program));
  EXPECT_EQ(first.exit_code, 0) << first.err;
  struct stat status {};
  ASSERT_EQ(::stat(created.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  ASSERT_EQ(tool({"--set-os-abi", "netbsd", "--output", existing, program}).exit_code, 0);
  ASSERT_EQ(::stat(existing.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  // Prints only, on a file without DT_RPATH: nothing is modified, so nothing is created.
  const std::string untouched = copies.file("untouched");
  EXPECT_EQ(tool({"--print-needed", "--output", untouched, program}).exit_code, 0);
  EXPECT_FALSE(file_exists(untouched));
}

}  // namespace
}  // namespace morv::test
