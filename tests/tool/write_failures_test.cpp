// A write the tool cannot do ends the file with exit status 1 and leaves the input as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

struct FailedWrite {
  const char* what;
  std::string output;   // --output, or empty for a rewrite in place
  const char* message;  // a part of standard error
};

TEST(ToolWriteFailures, ExitWithStatusOneAndKeepTheInput) {
  ScratchDir dir("write_failures");
  const std::string input = dir.file("static");
  fs::copy_file(fixture_path("x86_64/static"), input);
  const std::string original = read_file(input);
  const FailedWrite cases[] = {
      {"a directory", dir.path(), "Can't open"},
      {"a path in a missing directory", dir.file("missing/out"), "Can't open"},
      {"a full device", "/dev/full", "No space left on device"},
  };
  for (const FailedWrite& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandResult run = run_command({tool_path(), "--set-os-abi", "freebsd", "--output", c.output, input});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Error: "), std::string::npos) << run.err;
    EXPECT_EQ(read_file(input), original);
  }
  EXPECT_FALSE(file_exists(dir.file("missing/out")));

  // The same edit with nothing in the way is written, so the failures above are the writes'.
  const CommandResult written = run_command({tool_path(), "--set-os-abi", "freebsd", "--output", dir.file("ok"), input});
  EXPECT_EQ(written.exit_code, 0) << written.err;
  EXPECT_NE(read_file(dir.file("ok")), original);
}

// e_type 0 has no layout: the build fails and the file keeps its bytes.
TEST(ToolWriteFailures, AFileOfTypeNoneIsNotRewritten) {
  ScratchDir dir("write_none");
  const std::string input = dir.file("none");
  fs::copy_file(fixture_path("x86_64/static"), input);
  {
    std::fstream file(input, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(16);
    file.write("\0\0", 2);
  }
  const std::string original = read_file(input);
  const CommandResult run = run_command({tool_path(), "--set-os-abi", "freebsd", input});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("ELF NONE are not supported"), std::string::npos) << run.err;
  EXPECT_EQ(read_file(input), original);
}

// A read-only file, written by a user who is not root (root may write anything, so root runs
// the tool as nobody).
TEST(ToolWriteFailures, AReadOnlyFileKeepsItsBytes) {
  ScratchDir dir("write_readonly");
  fs::permissions(dir.path(), fs::perms::all);
  const std::string input = dir.file("static");
  fs::copy_file(fixture_path("x86_64/static"), input);
  fs::permissions(input, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string original = read_file(input);
  std::vector<std::string> argv;
  if (geteuid() == 0) {
    argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  for (const std::string& word : {tool_path(), std::string("--set-os-abi"), std::string("freebsd"), input}) {
    argv.push_back(word);
  }
  const CommandResult run = run_command(argv);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("Can't open"), std::string::npos) << run.err;
  EXPECT_EQ(read_file(input), original);
}

}  // namespace
}  // namespace morv::test
