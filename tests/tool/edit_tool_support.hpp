#pragma once
// Helpers for the tests that edit copies of the fixtures through the real tool and then look at
// the result with readelf and eu-elflint and by running it.
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"

namespace morv::test {

// A scratch directory holding copies of fixtures under their base names.
class EditedCopies {
 public:
  explicit EditedCopies(const std::string& name) : scratch_(name) {}

  // Copies a fixture into the directory, under its base name or `as`, and returns the copy's path.
  std::string copy(const std::string& fixture, const std::string& as = "") const;
  std::string file(const std::string& name) const { return scratch_.file(name); }
  std::string write(const std::string& name, const std::string& content) const { return scratch_.write(name, content); }
  const std::string& dir() const { return scratch_.path(); }

 private:
  ScratchDir scratch_;
};

// For a suite's SetUp: the tool and the fixture the suite edits must be there (a missing one
// fails the test, never skips it).
void require_tool_and_fixture(const std::string& fixture);

// Runs the tool with these arguments.
CommandResult tool(const std::vector<std::string>& args);

// `readelf -W OPTIONS PATH`; a failing readelf fails the test.
std::string readelf(const std::string& options, const std::string& path);

bool contains(const std::string& text, const std::string& part);

// Runs a native program with a clean library path and eager binding, so that every symbol the
// loader must resolve is resolved before main.
CommandResult run_program(const std::string& path, const std::string& library_path = "");

// Runs a copy of a runnable fixture the way the manifest says: natively or under qemu-user.
CommandResult run_fixture_copy(const FixtureInfo& fixture, const std::string& copy);

// Compiles with the system gcc; a failing compiler fails the test.
void gcc(const std::string& arguments);

// The problems eu-elflint --gnu-ld reports for a file (none for a clean file).
std::vector<std::string> lint_problems(const std::string& path);

// An edited file must lint at least as well as the file it came from.
void expect_lints_as_well(const std::string& input, const std::string& output);

// Overwrites bytes of a file in place.
void patch_file(const std::string& path, long offset, const std::string& bytes);

// Changes the first dynamic entry of tag `from` into tag `to` with value `value`, in a 64-bit
// little-endian file: makes the odd tables no linker writes (two search-path entries).
void patch_dynamic_entry(const std::string& path, unsigned from, unsigned to, unsigned long value);

// Turns the GNU_STACK program header of a 64-bit little-endian file into PT_NULL.
void hide_gnu_stack(const std::string& path);

// The value of the first dynamic entry with that tag in a 64-bit little-endian file.
unsigned long dynamic_value(const std::string& path, unsigned tag);

}  // namespace morv::test
