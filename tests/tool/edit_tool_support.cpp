/*
 * Copies fixtures into a scratch directory, runs the tool and the system's ELF programs on the
 * copies, and patches bytes of a copy directly. Helpers that return a value record a failure with
 * EXPECT and go on, because ASSERT needs a void function; an ASSERT in a void helper ends that
 * helper but not the test that called it. The patching helpers read the whole file, find an offset
 * through its 64-bit program headers and write in place through patch_file().
 */
#include "tool/edit_tool_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tool/tool_test_support.hpp"

namespace morv::test {

namespace fs = std::filesystem;

std::string EditedCopies::copy(const std::string& fixture, const std::string& as) const {
  const std::string target = scratch_.file(as.empty() ? fs::path(fixture).filename().string() : as);
  fs::copy_file(fixture_path(fixture), target, fs::copy_options::overwrite_existing);
  return target;
}

void require_tool_and_fixture(const std::string& fixture) {
  ASSERT_FALSE(tool_path().empty()) << "MORV_TOOL is not set";
  ASSERT_TRUE(fixture_exists(fixture)) << "MORV_FIXTURE_DIR holds no fixture " << fixture;
}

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

// env first drops an inherited LD_LIBRARY_PATH and then sets the given one, so an empty argument
// means no library path at all, whatever the test itself runs under.
CommandResult run_program(const std::string& path, const std::string& library_path) {
  std::string line = "env -u LD_LIBRARY_PATH LD_BIND_NOW=1 ";
  if (!library_path.empty()) {
    line += "LD_LIBRARY_PATH=" + shell_quote(library_path) + " ";
  }
  return run_command(line + shell_quote(path));
}

// The last argument is taken to be the program, so it alone is replaced and whatever starts it
// stays in front.
CommandResult run_fixture_copy(const FixtureInfo& fixture, const std::string& copy) {
  std::vector<std::string> argv = fixture_run_argv(fixture);
  argv.back() = copy;
  return run_command(argv);
}

void gcc(const std::string& arguments) {
  const CommandResult result = run_command("gcc -O1 -Wall -Werror " + arguments);
  ASSERT_EQ(result.exit_code, 0) << arguments << "\n" << result.err;
}

std::vector<std::string> lint_problems(const std::string& path) {
  const CommandResult result = run_command("eu-elflint --gnu-ld " + shell_quote(path));
  // Only a linter that did not start fails here; one that finds problems may exit with another
  // code, and its lines are what the caller wants.
  EXPECT_NE(result.exit_code, -1) << "eu-elflint did not start";
  std::vector<std::string> problems;
  std::istringstream lines(result.out + result.err);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line != "No errors") {
      problems.push_back(line);
    }
  }
  return problems;
}

void expect_lints_as_well(const std::string& input, const std::string& output) {
  const std::vector<std::string> before = lint_problems(input);
  const std::vector<std::string> after = lint_problems(output);
  // Counts are compared and not texts, so problems the fixture already had are no failure.
  EXPECT_LE(after.size(), before.size()) << output << ": " << testing::PrintToString(after);
}

void patch_file(const std::string& path, long offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

namespace {

// Reads past the end give zero instead of touching memory outside the string, and memcpy allows an
// offset of any alignment.
template <typename T>
T load(const std::string& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) {
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
  }
  return value;
}

// The file offset of the first dynamic entry with that tag, or 0 when there is none.
size_t dynamic_entry_offset(const std::string& bytes, unsigned tag) {
  const auto phoff = load<uint64_t>(bytes, 0x20);
  const auto phentsize = load<uint16_t>(bytes, 0x36);
  const auto phnum = load<uint16_t>(bytes, 0x38);
  for (size_t i = 0; i < phnum; ++i) {
    const size_t header = phoff + i * phentsize;
    if (load<uint32_t>(bytes, header) != 2) {  // PT_DYNAMIC
      continue;
    }
    // p_offset lies 8 bytes into the program header. Each entry is 16 bytes, tag then value, and
    // the loop ends before an entry that would be cut off by the end of the file.
    for (size_t entry = load<uint64_t>(bytes, header + 8); entry + 16 <= bytes.size(); entry += 16) {
      const auto entry_tag = load<uint64_t>(bytes, entry);
      if (entry_tag == tag) {
        return entry;
      }
      if (entry_tag == 0) {
        break;
      }
    }
  }
  return 0;
}

}  // namespace

void patch_dynamic_entry(const std::string& path, unsigned from, unsigned to, unsigned long value) {
  const size_t entry = dynamic_entry_offset(read_file(path), from);
  // 0 means not found, and writing there would overwrite the ELF header.
  ASSERT_NE(entry, 0u) << path << " has no dynamic entry " << from;
  std::string bytes(16, '\0');
  // Widened to 64 bits first, because the file's tag field takes 8 bytes and an unsigned holds
  // fewer on common platforms.
  const uint64_t tag = to;
  const uint64_t val = value;
  std::memcpy(bytes.data(), &tag, 8);
  std::memcpy(bytes.data() + 8, &val, 8);
  patch_file(path, static_cast<long>(entry), bytes);
}

void hide_gnu_stack(const std::string& path) {
  const std::string bytes = read_file(path);
  const auto phoff = load<uint64_t>(bytes, 0x20);
  const auto phentsize = load<uint16_t>(bytes, 0x36);
  for (size_t i = 0; i < load<uint16_t>(bytes, 0x38); ++i) {
    if (load<uint32_t>(bytes, phoff + i * phentsize) == 0x6474e551) {
      patch_file(path, static_cast<long>(phoff + i * phentsize), std::string(4, '\0'));
      return;
    }
  }
  ADD_FAILURE() << path << " has no GNU_STACK";
}

unsigned long dynamic_value(const std::string& path, unsigned tag) {
  const std::string bytes = read_file(path);
  const size_t entry = dynamic_entry_offset(bytes, tag);
  EXPECT_NE(entry, 0u) << path << " has no dynamic entry " << tag;
  // EXPECT does not stop, so the missing entry is handled again here instead of reading offset 8
  // of the ELF header as its value.
  return entry == 0 ? 0 : load<uint64_t>(bytes, entry + 8);
}

}  // namespace morv::test
