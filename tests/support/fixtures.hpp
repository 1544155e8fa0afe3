#pragma once

// Access to the ELF fixtures that tests/fixtures/build_fixtures.sh builds, and a way to run
// commands (the tool, readelf, a fixture under qemu) and capture what they print.

#include <string>
#include <vector>

namespace morv::test {

// The directory in MORV_FIXTURE_DIR; empty when the variable is not set.
std::string fixture_dir();

// The path of a fixture by its manifest name, e.g. "x86_64/pie" or "aarch64/lld_lib.so".
std::string fixture_path(const std::string& name);

// True when the fixture directory is known and holds a regular file of that name.
bool fixture_exists(const std::string& name);

// The tool under test (MORV_TOOL) and the source tree (MORV_SOURCE_DIR); empty when unset.
std::string tool_path();
std::string source_dir();

// One row of manifest.tsv.
struct FixtureInfo {
  std::string name;
  std::string elf_class;   // "ELF32" or "ELF64"
  std::string data;        // "little" or "big"
  std::string machine;     // as `readelf -h` prints it
  std::string type;        // "EXEC", "DYN" or "REL"
  std::string run;         // "native", "qemu-ARCH" or "no"
  std::string sysroot;     // the qemu -L prefix, or empty
  std::vector<std::string> features;
  std::string output;      // the line a runnable fixture prints, or empty

  bool has_feature(const std::string& feature) const;
  bool runnable() const { return run != "no"; }
};

// Every row of MORV_FIXTURE_DIR/manifest.tsv; empty when it cannot be read.
std::vector<FixtureInfo> load_manifest();

// The manifest row of a fixture; nullptr when there is none.
const FixtureInfo* find_fixture(const std::string& name);

struct CommandResult {
  int exit_code = -1;  // the exit status, 128 + signal when killed, -1 when it did not start
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs a program with its arguments (searched in PATH), standard input from /dev/null.
CommandResult run_command(const std::vector<std::string>& argv);

// Runs a line through /bin/sh -c.
CommandResult run_command(const std::string& shell_line);

// Quotes a word for /bin/sh.
std::string shell_quote(const std::string& word);

// The command line that runs a runnable fixture: the file itself, or qemu with its sysroot.
std::vector<std::string> fixture_run_argv(const FixtureInfo& fixture);

}  // namespace morv::test
