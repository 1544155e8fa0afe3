// The print options through the real tool, against readelf: every fixture and a sample of the
// system's ELF files, on copies whose bytes must stay as they were. Also the OS ABI names on
// patched copies and the error paths of the main loop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/system_files.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// What the six prints must show, from `readelf -h -l -d -W`.
struct Expected {
  std::string interpreter;
  std::string os_abi;
  std::optional<std::string> soname;
  std::vector<std::string> search_paths;  // in table order, DT_RPATH ones with " (legacy)"
  std::vector<std::string> needed;
  char execstack = '?';
  bool has_rpath = false;
};

std::string between_brackets(const std::string& line) {
  const size_t open = line.find('[');
  const size_t close = line.rfind(']');
  return open == std::string::npos || close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// readelf's OS/ABI texts for the bytes the tool names the same way on every machine.
std::string tool_os_abi(const std::string& readelf_text) {
  static const std::vector<std::pair<std::string, std::string>> names{
      {"UNIX - System V", "System V"}, {"UNIX - GNU", "Linux"},     {"UNIX - HP-UX", "HP-UX"},
      {"UNIX - NetBSD", "NetBSD"},     {"UNIX - Solaris", "Solaris"}, {"UNIX - FreeBSD", "FreeBSD"},
      {"UNIX - OpenBSD", "OpenBSD"},   {"Standalone App", "STANDALONE"}};
  for (const auto& [readelf, tool] : names) {
    if (readelf_text == readelf) {
      return tool;
    }
  }
  return "unmapped: " + readelf_text;
}

Expected readelf_expectation(const std::string& path) {
  const CommandResult readelf = run_command({"readelf", "-h", "-l", "-d", "-W", path});
  Expected expected;
  std::istringstream lines(readelf.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (line.find("OS/ABI:") != std::string::npos) {
      std::string text = line.substr(line.find(':') + 1);
      text.erase(0, text.find_first_not_of(' '));
      expected.os_abi = tool_os_abi(text);
    } else if (line.find("[Requesting program interpreter:") != std::string::npos) {
      const std::string inside = between_brackets(line);
      expected.interpreter = inside.substr(inside.find(": ") + 2);
    } else if (first == "GNU_STACK") {
      // Type, offset, three addresses and sizes, then the flags (which may hold spaces), then
      // the alignment.
      std::vector<std::string> tokens{first};
      for (std::string token; words >> token;) {
        tokens.push_back(token);
      }
      std::string flags;
      for (size_t i = 6; i + 1 < tokens.size(); ++i) {
        flags += tokens[i];
      }
      expected.execstack = flags.find('E') != std::string::npos ? 'X' : '-';
    } else if (line.find("(SONAME)") != std::string::npos && !expected.soname) {
      expected.soname = between_brackets(line);
    } else if (line.find("(RPATH)") != std::string::npos) {
      expected.search_paths.push_back(between_brackets(line) + " (legacy)");
      expected.has_rpath = true;
    } else if (line.find("(RUNPATH)") != std::string::npos) {
      expected.search_paths.push_back(between_brackets(line));
    } else if (line.find("(NEEDED)") != std::string::npos) {
      expected.needed.push_back(between_brackets(line));
    }
  }
  return expected;
}

// The standard output of the six prints in step order, as far as the run gets.
std::string expected_output(const Expected& expected) {
  std::string out = expected.interpreter + "\n" + expected.os_abi + "\n";
  if (!expected.soname) {
    return out;
  }
  out += *expected.soname + "\n";
  for (const std::string& path : expected.search_paths) {
    out += path + "\n";
  }
  for (const std::string& library : expected.needed) {
    out += library + "\n";
  }
  return out + "execstack: " + expected.execstack + "\n";
}

const std::vector<std::string> kPrintOptions{"--print-interpreter", "--print-os-abi", "--print-soname",
                                             "--print-rpath",       "--print-needed", "--print-execstack"};

// Runs the tool with its standard output on a pipe whose reader has already gone. The exit
// status, 128 + the signal when one ended it; standard error goes to `err_path`.
int run_into_closed_pipe(const std::vector<std::string>& args, const std::string& err_path) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return -1;
  }
  ::close(fds[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fds[1], 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    for (const std::string& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class PrintTool : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tool_path().empty()) << "MORV_TOOL is not set (ctest sets it)";
    ASSERT_TRUE(have_program("readelf")) << "readelf is missing (scripts/deps.sh test installs it)";
  }

  // Runs the six prints on a copy of the file, the options in an order that turns with `turn`.
  void expect_prints_like_readelf(const std::string& original, size_t turn) {
    SCOPED_TRACE(original);
    const std::string copy = scratch_.file("copy");
    fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
    const std::string before = read_file(copy);
    const Expected expected = readelf_expectation(copy);

    std::vector<std::string> argv{tool_path()};
    std::vector<std::string> options = kPrintOptions;
    std::rotate(options.begin(), options.begin() + static_cast<long>(turn % options.size()), options.end());
    if (turn % 2 == 1) {
      std::reverse(options.begin(), options.end());
    }
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(copy);
    const CommandResult result = run_command(argv);

    EXPECT_EQ(result.out, expected_output(expected));
    // The library's warnings about the file (a machine whose relocations it does not know)
    // may come before the report; the report is the last line.
    const std::string report = "Error: 'DT_SONAME' is missing\n";
    if (!expected.soname) {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_TRUE(result.err.size() >= report.size() &&
                  result.err.compare(result.err.size() - report.size(), report.size(), report) == 0)
          << result.err;
    } else if (expected.has_rpath) {
      // Every run turns DT_RPATH into DT_RUNPATH, so such a file is written again.
      EXPECT_EQ(result.exit_code, 0) << result.err;
      const std::string dynamic = run_command({"readelf", "-W", "-d", copy}).out;
      EXPECT_EQ(dynamic.find("(RPATH)"), std::string::npos) << dynamic;
      EXPECT_NE(dynamic.find("(RUNPATH)"), std::string::npos) << dynamic;
      return;
    } else {
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.err.find("Error: "), std::string::npos) << result.err;
    }
    EXPECT_TRUE(read_file(copy) == before) << "the input changed";
  }

  ScratchDir scratch_{"print_tool"};
};

TEST_F(PrintTool, EveryFixturePrintsWhatReadelfShows) {
  const std::vector<FixtureInfo> fixtures = fixtures_at_least(ALL_FIXTURES);
  for (size_t i = 0; i < fixtures.size(); ++i) {
    expect_prints_like_readelf(fixture_path(fixtures[i].name), i);
  }
}

TEST_F(PrintTool, ASampleOfSystemFilesPrintsWhatReadelfShows) {
  const std::vector<std::string> sample = sample_system_files({.count = 16, .per_sysroot = 3});
  for (size_t i = 0; i < sample.size(); ++i) {
    expect_prints_like_readelf(sample[i], i);
  }
}

TEST_F(PrintTool, OsAbiNamesOnPatchedCopies) {
  const std::string original = fixture_path("x86_64/libversioned.so");
  ASSERT_TRUE(fixture_exists("x86_64/libversioned.so"));
  const std::vector<std::pair<int, std::string>> cases{{3, "Linux"},        {4, "GNU Hurd"},  {11, "MODESTO"},
                                                       {64, "AMDGPU_HSA"},  {255, "STANDALONE"}, {5, "UNKNOWN(5)"},
                                                       {200, "UNKNOWN(200)"}, {0, "System V"}};
  for (const auto& [byte, line] : cases) {
    std::string bytes = read_file(original);
    bytes[7] = static_cast<char>(byte);
    const std::string copy = scratch_.write("abi", bytes);
    const CommandResult result = run_command({tool_path(), "--print-os-abi", copy});
    EXPECT_EQ(result.exit_code, 0) << byte << result.err;
    EXPECT_EQ(result.out, line + "\n") << byte;
    EXPECT_TRUE(read_file(copy) == bytes) << byte;
  }
}

// A name that is not UTF-8 prints with one U+FFFD for each ill-formed part: here a four-byte
// sequence cut after three bytes, in place of "c.s" of "libc.so.6".
TEST_F(PrintTool, AnIllFormedNameGetsOneReplacementCharacterPerIllFormedPart) {
  std::string bytes = read_file(fixture_path("x86_64/pie"));
  const size_t at = bytes.find(std::string("libc.so.6\0", 10));
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + 3, 3, "\xf0\x9f\x98");
  const std::string copy = scratch_.write("cut", bytes);
  const CommandResult result = run_command({tool_path(), "--print-needed", copy});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "lib\xef\xbf\xbdo.6\n");
}

TEST_F(PrintTool, ErrorPathsOfTheMainLoop) {
  const std::string missing = scratch_.file("missing");
  CommandResult result = run_command({tool_path(), "--print-needed", missing});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Can't open '" + missing + "'\nError: Can't parse ELF: \"" + missing + "\"\n");

  // The first file is handled, the report names the second, the third is never opened.
  const std::string first = scratch_.file("first");
  fs::copy_file(fixture_path("x86_64/pie"), first);
  const std::string text = scratch_.write("text", "not an ELF file\n");
  const std::string third = scratch_.file("never-opened");
  result = run_command({tool_path(), "--print-needed", first, text, third});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "libc.so.6\n");
  EXPECT_EQ(result.err, "Error: Can't parse ELF: \"" + text + "\"\n");

  // A printed line that cannot be written ends the file with an error, whichever print it is;
  // each option is given a file where it prints a line.
  const std::string library = scratch_.file("library");
  fs::copy_file(fixture_path("x86_64/libversioned.so"), library);
  const std::string program = scratch_.file("program");
  fs::copy_file(fixture_path("x86_64/runpath"), program);
  for (const std::string& option : kPrintOptions) {
    const std::string& file = option == "--print-soname" ? library : program;
    result = run_command("T=" + shell_quote(tool_path()) + "; $T " + option + " " + shell_quote(file) + " >/dev/full");
    EXPECT_EQ(result.exit_code, 1) << option;
    EXPECT_EQ(result.err, "Error: failed printing to stdout: No space left on device (os error 28)\n") << option;
  }
  // A file without any print line writes nothing, so a full device does not matter.
  result = run_command("T=" + shell_quote(tool_path()) + "; $T --print-rpath " + shell_quote(first) + " >/dev/full");
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// A reader that has gone is a write error like any other, not a signal that ends the tool.
TEST_F(PrintTool, APrintIntoAClosedPipeEndsWithTheBrokenPipeError) {
  const std::string program = scratch_.file("program");
  fs::copy_file(fixture_path("x86_64/runpath"), program);
  const std::string err = scratch_.file("stderr");
  EXPECT_EQ(run_into_closed_pipe({tool_path(), "--print-needed", program}, err), 1);
  EXPECT_EQ(read_file(err), "Error: failed printing to stdout: Broken pipe (os error 32)\n");
}

TEST_F(PrintTool, EveryPrintOptionOnEveryFixtureRunsCleanUnderTheSanitizers) {
  // The test build's tool is built with AddressSanitizer and UBSan and stops at the first
  // report, so a clean run is an exit status of 0 or 1 with nothing on standard error but
  // the tool's own report.
  for (const FixtureInfo& fixture : fixtures_at_least(ALL_FIXTURES)) {
    std::vector<std::string> argv{tool_path()};
    argv.insert(argv.end(), kPrintOptions.begin(), kPrintOptions.end());
    argv.insert(argv.end(), {"--no-sort", "--debug"});
    const std::string copy = scratch_.file("sanitized");
    fs::copy_file(fixture_path(fixture.name), copy, fs::copy_options::overwrite_existing);
    argv.push_back(copy);
    const CommandResult result = run_command(argv);
    EXPECT_TRUE(result.exit_code == 0 || result.exit_code == 1) << fixture.name << " " << result.exit_code;
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << fixture.name << "\n" << result.err;
    EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << fixture.name << "\n" << result.err;
  }
}

}  // namespace
}  // namespace morv::test
