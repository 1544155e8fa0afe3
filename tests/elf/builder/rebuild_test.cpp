// A rebuild with every table switch off gives back the input: every byte that a section, a
// segment, a header table or the overlay covers is the input's, and programs still run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "support/builder_configs.hpp"
#include "support/captured_log.hpp"
#include "support/fixtures.hpp"
#include "support/system_files.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// Rebuilds a file with the table switches off and compares the output with the input byte by byte.
// Coverage collects the file ranges that the parsed model accounts for, and covered_differences()
// reports differing bytes only inside them, so padding that no part of the model owns may change.
// expect_rebuilt_as_input() joins these steps, and the tests feed it fixtures, library members,
// system files and a fresh core file. RebuildTest hands out the output paths and removes them
// afterwards.
std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes(fs::file_size(path));
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The file ranges that a part of the model covers.
class Coverage {
 public:
  explicit Coverage(const Binary& binary) {
    const Header& h = binary.header();
    add(0, h.header_size());
    add(h.program_headers_offset(), uint64_t{h.numberof_segments()} * h.program_header_size());
    add(h.section_headers_offset(), uint64_t{h.numberof_sections()} * h.section_header_size());
    for (const auto& section : binary.sections()) {
      // NOBITS sections take no bytes in the file, so their size says nothing about file ranges.
      // Offset 0 is left out too, as in the null section.
      if (section->type() != SectionType::NOBITS && section->offset() != 0) {
        add(section->offset(), section->size());
      }
    }
    for (const auto& segment : binary.segments()) {
      add(segment->file_offset(), segment->physical_size());
    }
    add(binary.eof_offset(), binary.overlay().size());
  }
  bool covered(uint64_t offset) const {
    // Subtracting first avoids the sum of offset and size, which could overflow for odd values. A
    // range (0x100, 0x20) covers 0x11f, since 0x1f < 0x20, but not 0x120.
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [offset](const auto& r) { return offset >= r.first && offset - r.first < r.second; });
  }

 private:
  void add(uint64_t offset, uint64_t size) {
    if (size != 0) {
      ranges_.emplace_back(offset, size);
    }
  }
  // Pairs of offset and size, not of begin and end. They may overlap, as sections lie inside
  // segments.
  std::vector<std::pair<uint64_t, uint64_t>> ranges_;
};

// The ranges in which the output differs from the input where the input's model covers it.
std::vector<std::string> covered_differences(const std::vector<uint8_t>& in, const std::vector<uint8_t>& out,
                                             const Coverage& coverage) {
  std::vector<std::string> ranges;
  // Past the end a byte reads as -1, which equals no real byte, so a covered tail missing from a
  // shorter output counts as a difference.
  const auto byte = [](const std::vector<uint8_t>& v, uint64_t at) { return at < v.size() ? int{v[at]} : -1; };
  const uint64_t size = std::max(in.size(), out.size());
  const uint64_t common = std::min(in.size(), out.size());
  uint64_t i = 0;
  // Ten ranges are enough for a failure message; a badly broken output would otherwise list
  // thousands.
  while (i < size && ranges.size() < 10) {
    if (i < common) {
      // Jumps over the equal bytes in one step. If there is no further mismatch it lands on the
      // shorter file's end, and the rest of the longer file is then looked at byte by byte.
      i = static_cast<uint64_t>(std::mismatch(in.begin() + static_cast<ptrdiff_t>(i), in.begin() + static_cast<ptrdiff_t>(common),
                                              out.begin() + static_cast<ptrdiff_t>(i)).first - in.begin());
      if (i == size) {
        break;
      }
    }
    if (i >= size) {
      break;
    }
    if (byte(in, i) == byte(out, i) || !coverage.covered(i)) {
      ++i;
      continue;
    }
    const uint64_t begin = i;
    // A range ends at the first byte that is equal again or not covered. Input 1 2 3 4 against
    // output 1 9 9 4, all covered, gives [0x1, 0x3).
    while (i < size && byte(in, i) != byte(out, i) && coverage.covered(i)) {
      ++i;
    }
    ranges.push_back(fmt::format("[0x{:x}, 0x{:x})", begin, i));
  }
  return ranges;
}

// Parses the input, rebuilds it with every table switch off into `output` and compares.
void expect_rebuilt_as_input(const std::string& input, const std::string& output) {
  SCOPED_TRACE(input);
  const std::vector<uint8_t> in = read_file(input);
  std::unique_ptr<Binary> binary = Parser::parse(input);
  ASSERT_NE(binary, nullptr);
  // Built before write(), so the ranges are those of the model as parsed.
  const Coverage coverage(*binary);
  Status written;
  const std::string log = captured_log([&] { written = binary->write(output, every_switch_off()); });
  // A failed ASSERT returns from this helper only; a caller's loop goes on with its next file.
  ASSERT_TRUE(written.ok()) << log;
  const std::vector<uint8_t> out = read_file(output);
  EXPECT_EQ(covered_differences(in, out, coverage), std::vector<std::string>{});
  EXPECT_NE(Parser::parse(output), nullptr);
}

class RebuildTest : public testing::Test {
 protected:
  // Removes whatever paths were handed out, also after a failed assertion. remove_all takes files
  // and whole directories alike, and a path never created is no error.
  void TearDown() override {
    for (const std::string& path : made_) {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  }
  // Next to the input, so that a program finds its libraries through $ORIGIN.
  std::string output_beside(const std::string& input) {
    made_.push_back(input + ".rebuilt-" + std::to_string(getpid()));
    // Returned by value, because a later push_back may move the strings in made_.
    return made_.back();
  }
  std::string output_in_temp(const std::string& name) {
    made_.push_back((fs::temp_directory_path() / (name + "-" + std::to_string(getpid()))).string());
    return made_.back();
  }
  std::vector<std::string> made_;
};

TEST_F(RebuildTest, EveryFixtureComesBackAsItWasAndStillRuns) {
  const std::vector<FixtureInfo> fixtures = load_manifest();
  size_t rebuilt = 0;
  size_t ran = 0;
  for (const FixtureInfo& fixture : fixtures) {
    if (fixture.type == "REL") {
      continue;  // objects have their own build
    }
    const std::string input = fixture_path(fixture.name);
    const std::string output = output_beside(input);
    expect_rebuilt_as_input(input, output);
    ++rebuilt;
    if (fixture.runnable()) {
      fs::permissions(output, fs::perms::owner_all, fs::perm_options::add);
      std::vector<std::string> argv = fixture_run_argv(fixture);
      argv.back() = output;
      const CommandResult run = run_command(argv);
      EXPECT_EQ(run.exit_code, 0) << fixture.name << ": " << run.err;
      EXPECT_NE(run.out.find(fixture.output), std::string::npos) << fixture.name << ": " << run.out;
      ++ran;
    }
  }
  // Lower bounds, so that a manifest that lost its entries doesn't pass unnoticed.
  EXPECT_GE(rebuilt, 30u);
  EXPECT_GE(ran, 15u);
}

// Objects of every machine, and members of the system's static libraries.
TEST_F(RebuildTest, EveryObjectComesBackAsItWas) {
  size_t rebuilt = 0;
  // One path serves all objects, so each build after the first writes over an existing file.
  const std::string output = output_in_temp("morv-rebuilt-object");
  for (const FixtureInfo& fixture : load_manifest()) {
    if (fixture.type == "REL") {
      expect_rebuilt_as_input(fixture_path(fixture.name), output);
      ++rebuilt;
    }
  }
  EXPECT_GE(rebuilt, 12u);
  const fs::path dir = output_in_temp("morv-rebuilt-members");
  fs::create_directories(dir);
  // Every 40th member of libc.a, and libc_nonshared.a whole.
  const CommandResult extracted = run_command(
      "cd " + shell_quote(dir.string()) +
      " && ar x /usr/lib/x86_64-linux-gnu/libc_nonshared.a"
      " && ar x /usr/lib/x86_64-linux-gnu/libc.a $(ar t /usr/lib/x86_64-linux-gnu/libc.a | awk 'NR % 40 == 1')");
  ASSERT_EQ(extracted.exit_code, 0) << extracted.err;
  size_t members = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    expect_rebuilt_as_input(entry.path().string(), output);
    ++members;
  }
  EXPECT_GE(members, 40u);
}

TEST_F(RebuildTest, SystemFilesComeBackAsTheyWere) {
  const std::vector<std::string> files = sample_system_files(50, false);
  ASSERT_GE(files.size(), 50u);
  const std::string output = output_in_temp("morv-rebuilt-system");
  for (const std::string& file : files) {
    expect_rebuilt_as_input(file, output);
  }
}

TEST_F(RebuildTest, ACoreFileComesBackAsItWas) {
  const fs::path dir = output_in_temp("morv-rebuilt-core-dir");
  fs::create_directories(dir);
  const std::string base = (dir / "core").string();
  // The exit status of gcore is saved before kill runs, so that kill can't hide a failure. The
  // output of gcore is discarded, which leaves the process id as the first line printed.
  const CommandResult made = run_command("sleep 30 & pid=$!; gcore -o " + shell_quote(base) +
                                         " $pid >/dev/null 2>&1; status=$?; kill $pid; echo $pid; exit $status");
  ASSERT_EQ(made.exit_code, 0) << "gcore (gdb) is needed: " << made.err;
  // gcore appends a dot and the process id to the base name: with "4321" printed, the file is
  // core.4321.
  const std::string core = base + "." + made.out.substr(0, made.out.find('\n'));
  expect_rebuilt_as_input(core, (dir / "rebuilt").string());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace morv::test
