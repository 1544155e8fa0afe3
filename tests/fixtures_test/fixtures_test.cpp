/*
 * Checks the prebuilt ELF fixtures against the manifest that describes them, so that other tests
 * can rely on its rows. Most tests loop over the manifest and compare a row with what readelf or
 * the running program prints, using small text helpers to pick out fields. The rest check the
 * command runner that these comparisons depend on, and the build script, both when nothing is left
 * to do and when the compiler is missing. The fixtures must already be built when these tests run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/system_files.hpp"

namespace morv::test {
namespace {

// The C locale keeps readelf's wording untranslated and -W keeps each program header on one line;
// the text searches below need both. A failed run is recorded but does not stop the test, and
// whatever was printed is still returned.
std::string readelf(const std::string& options, const std::string& path) {
  auto result = run_command({"env", "LC_ALL=C", "readelf", "-W", options, path});
  EXPECT_EQ(result.exit_code, 0) << path << ": " << result.err;
  return result.out;
}

// The value of a "  Name:   value" line of `readelf -h`, without the padding.
std::string header_field(const std::string& text, const std::string& field) {
  std::istringstream in(text);
  std::string line;
  const std::string key = field + ":";
  while (std::getline(in, line)) {
    // The key has to start the line after its indentation and includes the colon, so a field name
    // inside another line's text is not taken for the field. "  Class:   ELF64" gives "ELF64".
    auto start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    auto value = line.find_first_not_of(' ', start + key.size());
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return {};
}

// The first GNU_STACK line decides, with its flags read from that same line. A file without such a
// line counts as having no executable stack.
bool has_executable_stack(const std::string& program_headers) {
  std::istringstream in(program_headers);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("GNU_STACK") != std::string::npos) {
      return line.find("RWE") != std::string::npos;
    }
  }
  return false;
}

std::vector<FixtureInfo> manifest() { return fixtures_at_least(ALL_FIXTURES); }

// Gathers the distinct values of all rows and compares whole sets, so the test fails both when a
// kind of file is lost and when a new one appears that is not listed here.
TEST(Fixtures, ManifestCoversEveryKindOfFile) {
  std::set<std::string> machines, layouts, features, types;
  for (const auto& row : manifest()) {
    EXPECT_TRUE(fixture_exists(row.name)) << row.name;
    machines.insert(row.machine);
    layouts.insert(row.elf_class + "/" + row.data);
    types.insert(row.type);
    features.insert(row.features.begin(), row.features.end());
  }
  const std::set<std::string> want_machines{"Advanced Micro Devices X86-64", "Intel 80386", "AArch64",
                                            "ARM", "PowerPC", "PowerPC64", "RISC-V", "MIPS R3000",
                                            "IBM S/390", "Sparc v9"};
  EXPECT_EQ(machines, want_machines);
  EXPECT_EQ(layouts, (std::set<std::string>{"ELF32/big", "ELF32/little", "ELF64/big", "ELF64/little"}));
  EXPECT_EQ(types, (std::set<std::string>{"DYN", "EXEC", "REL"}));
  EXPECT_EQ(features, (std::set<std::string>{"android", "execstack", "gnu_hash", "hash", "interp", "relr",
                                             "rpath", "runpath", "soname", "verdef", "verneed"}));
  EXPECT_NE(find_fixture("x86_64/pie"), nullptr);
  EXPECT_EQ(find_fixture("x86_64/no-such-fixture"), nullptr);
  EXPECT_FALSE(fixture_exists("x86_64/no-such-fixture"));
}

TEST(Fixtures, HeaderMatchesManifest) {
  for (const auto& row : manifest()) {
    SCOPED_TRACE(row.name);
    auto header = readelf("-h", fixture_path(row.name));
    EXPECT_EQ(header_field(header, "Class"), row.elf_class);
    EXPECT_EQ(header_field(header, "Data"), "2's complement, " + row.data + " endian");
    EXPECT_EQ(header_field(header, "Machine"), row.machine);
    // readelf follows the type with an explanation in brackets. Comparing one character more than
    // the type, "DYN " for DYN, checks that the word ends there without fixing the explanation.
    EXPECT_EQ(header_field(header, "Type").substr(0, row.type.size() + 1), row.type + " ");
  }
}

TEST(Fixtures, RunnableFixturesPrintTheirOutput) {
  // Counts the rows that really ran; otherwise a manifest with no runnable row would pass without
  // testing anything.
  int runnable = 0;
  for (const auto& row : manifest()) {
    if (!row.runnable()) continue;
    SCOPED_TRACE(row.name + " (" + row.run + ")");
    ++runnable;
    auto result = run_command(fixture_run_argv(row));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, row.output + "\n");
  }
  EXPECT_GT(runnable, 0);
}

TEST(Fixtures, DynamicFeaturesMatchManifest) {
  for (const auto& row : manifest()) {
    SCOPED_TRACE(row.name);
    const auto path = fixture_path(row.name);
    const auto dynamic = readelf("-d", path);
    const auto segments = readelf("-l", path);
    // The brackets belong to the search: "(HASH)" does not occur in "(GNU_HASH)", so the two hash
    // tables are told apart. Each comparison works both ways, and a feature the manifest omits
    // fails as well.
    auto has_tag = [&](const char* tag) { return dynamic.find(std::string("(") + tag + ")") != std::string::npos; };
    EXPECT_EQ(has_tag("RPATH"), row.has_feature("rpath"));
    EXPECT_EQ(has_tag("RUNPATH"), row.has_feature("runpath"));
    EXPECT_EQ(has_tag("RELR"), row.has_feature("relr"));
    EXPECT_EQ(has_tag("VERDEF"), row.has_feature("verdef"));
    EXPECT_EQ(has_tag("VERNEED"), row.has_feature("verneed"));
    EXPECT_EQ(has_tag("SONAME"), row.has_feature("soname"));
    EXPECT_EQ(has_tag("HASH"), row.has_feature("hash"));
    EXPECT_EQ(has_tag("GNU_HASH"), row.has_feature("gnu_hash"));
    EXPECT_EQ(segments.find("Requesting program interpreter") != std::string::npos, row.has_feature("interp"));
    EXPECT_EQ(has_executable_stack(segments), row.has_feature("execstack"));

    // GNU readelf has no names for Android's packed relocation tags.
    auto llvm = run_command({"llvm-readelf-14", "-d", path});
    EXPECT_EQ(llvm.exit_code, 0) << llvm.err;
    bool android = llvm.out.find("(ANDROID_REL)") != std::string::npos ||
                   llvm.out.find("(ANDROID_RELA)") != std::string::npos;
    EXPECT_EQ(android, row.has_feature("android"));
  }
}

TEST(Fixtures, RunCommandCapturesOutputAndStatus) {
  auto result = run_command("echo out; echo err >&2; exit 3");
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_EQ(result.out, "out\n");
  EXPECT_EQ(result.err, "err\n");

  // More than a pipe holds on both streams at once must not block the child.
  result = run_command("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out.size(), 300000u);
  EXPECT_EQ(result.err.size(), 200000u);

  // The shell kills itself with signal 9, and death by signal is reported as 128 plus the signal
  // number, here 137.
  EXPECT_EQ(run_command("kill -9 $$").exit_code, 128 + 9);
  // A program that cannot be started gives -1, distinct from an exit status. The vector type is
  // written out to pick the overload that takes an argument list rather than a shell command.
  EXPECT_EQ(run_command(std::vector<std::string>{"/nonexistent/morv-program"}).exit_code, -1);
  // The quote, the space and the dollar sign must all reach printf literally, with no expansion of
  // the variable.
  EXPECT_EQ(run_command("printf %s " + shell_quote("it's $HOME")).out, "it's $HOME");
}

// A directory under TMPDIR, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "morv-fixtures-XXXXXX").string();
    // mkdtemp replaces the X characters in place, hence the writable buffer. On failure the path
    // stays empty, which callers must check and which tells the destructor to remove nothing.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  // A copy would make two destructors remove the same directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string fixture_script() { return source_dir() + "/tests/fixtures/build_fixtures.sh"; }

TEST(Fixtures, CachedBuildDoesNothing) {
  auto result = run_command({"bash", fixture_script(), fixture_dir()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_NE(result.out.find("up to date"), std::string::npos) << result.out;
}

TEST(Fixtures, MissingCompilerFailsTheBuild) {
  TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  // A PATH with the shell tools the script needs before its check, but no compiler.
  const auto bin = temp.path() / "bin";
  std::filesystem::create_directory(bin);
  // bash is on the list too, because the restricted PATH also applies when the shell looks up the
  // bash that runs the script.
  for (const char* tool : {"bash", "find", "sort", "xargs", "sha256sum", "cat", "dirname", "mkdir"}) {
    auto where = run_command(std::string("command -v ") + tool);
    ASSERT_EQ(where.exit_code, 0) << tool;
    // `command -v` ends its output with a newline, which is cut off to get the link's target.
    std::filesystem::create_symlink(where.out.substr(0, where.out.size() - 1), bin / tool);
  }
  const auto out = temp.path() / "out";
  // The assignment in front of the command changes PATH for that command alone; this test's own
  // environment stays as it was.
  auto result = run_command("PATH=" + shell_quote(bin.string()) + " bash " + shell_quote(fixture_script()) + " " +
                            shell_quote(out.string()));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("missing tools: readelf gcc g++"), std::string::npos) << result.err;
  // A failed build must leave no manifest behind.
  EXPECT_FALSE(std::filesystem::exists(out / "manifest.tsv"));
}

}  // namespace
}  // namespace morv::test
