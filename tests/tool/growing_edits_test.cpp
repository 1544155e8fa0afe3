// Edits that grow a file: the grown tables move into new segments and the file still loads,
// runs, passes eu-elflint as well as before and survives strip.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "support/elf_invariants.hpp"
#include "support/fixtures.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

size_t elflint_complaints(const std::string& path) {
  const CommandResult result = run_command({"eu-elflint", "--gnu-ld", path});
  return static_cast<size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
}

// What the loader and strict-alignment machines need of the program headers and sections.
void expect_loadable_layout(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  ASSERT_NE(binary, nullptr);
  EXPECT_ELF_INVARIANTS(*binary);
  const auto& segments = binary->segments();
  const auto first_load = std::find_if(segments.begin(), segments.end(),
                                       [](const auto& s) { return s->type() == SegmentType::LOAD; });
  const auto interp = std::find_if(segments.begin(), segments.end(),
                                   [](const auto& s) { return s->type() == SegmentType::INTERP; });
  if (interp != segments.end()) {
    EXPECT_LT(interp - segments.begin(), first_load - segments.begin()) << "PT_INTERP after a PT_LOAD";
  }
  for (const auto& section : binary->sections()) {
    if (section->alignment() > 1 && section->virtual_address() != 0) {
      EXPECT_EQ(section->virtual_address() % section->alignment(), 0u) << section->name();
    }
  }
}

// The largest p_align among the PT_LOADs; new segments must use the file's own.
uint64_t load_alignment(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  uint64_t alignment = 0;
  for (const auto& segment : binary->segments()) {
    if (segment->type() == SegmentType::LOAD) {
      alignment = std::max(alignment, segment->alignment());
    }
  }
  return alignment;
}

std::string run_output(const FixtureInfo& fixture, const std::string& path) {
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  std::vector<std::string> argv = fixture_run_argv(fixture);
  argv.back() = path;
  const CommandResult run = run_command(argv);
  EXPECT_EQ(run.exit_code, 0) << path << ": " << run.err;
  return run.out;
}

// Three growing edits, the first a --set-rpath of 4 KiB, on every program the fixtures run.
TEST(GrowingEdits, ALongRunpathMovesTheStringTableAndTheProgramRuns) {
  size_t ran = 0;
  std::vector<std::string> refused;
  for (const FixtureInfo& fixture : load_manifest()) {
    if (!fixture.runnable() || fixture.type == "REL" || fixture.name.find("static") != std::string::npos) {
      continue;
    }
    SCOPED_TRACE(fixture.name);
    const std::string input = fixture_path(fixture.name);
    const std::string output = input + ".grown-" + std::to_string(getpid());
    const size_t complaints = elflint_complaints(input);
    std::string rpath = "$ORIGIN";
    for (int edit = 0; edit < 3; ++edit) {
      rpath += ":/" + std::string(4096 / 3, static_cast<char>('a' + edit));
      const std::string before = edit == 0 ? std::string() : read_file(output);
      const CommandResult edited = run_command(
          {tool_path(), "--set-rpath", rpath, "--output", output, edit == 0 ? input : output});
      if (edited.exit_code == 1) {
        // No way to make room for another program header: the edit writes nothing.
        EXPECT_EQ(edit == 0 ? !fs::exists(output) : read_file(output) == before, true);
        // The first edit finds room everywhere; later ones may run out of it where the program
        // headers could only move into a gap (ET_EXEC). MIPS PIEs shift in place like the others.
        const bool first_allowed = false;
        const bool later_allowed = fixture.type == "EXEC";
        EXPECT_TRUE(edit == 0 ? first_allowed : later_allowed) << "edit " << edit << ": " << edited.err;
        refused.push_back(fixture.name);
        break;
      }
      ASSERT_EQ(edited.exit_code, 0) << edited.err;
      expect_loadable_layout(output);
      EXPECT_EQ(load_alignment(output), load_alignment(input));
      EXPECT_NE(run_output(fixture, output).find(fixture.output), std::string::npos);
    }
    if (!refused.empty() && refused.back() == fixture.name) {
      fs::remove(output);
      continue;
    }
    EXPECT_EQ(run_command({tool_path(), "--print-rpath", output}).out, rpath + "\n");
    // strip lays a segment's program headers out at its start; those of an ET_EXEC moved into
    // a gap of its text segment, and strip then shifts the sections behind them.
    if (fixture.run == "native" && fixture.type != "EXEC") {
      EXPECT_LE(elflint_complaints(output), complaints);
      const CommandResult stripped = run_command({"strip", output});
      EXPECT_EQ(stripped.exit_code, 0) << stripped.err;
      EXPECT_NE(run_output(fixture, output).find(fixture.output), std::string::npos) << "after strip";
    }
    fs::remove(output);
    ++ran;
  }
  EXPECT_GE(ran, 15u);
}

// A 300-byte interpreter path (a link to the real loader) needs a new PT_INTERP place.
TEST(GrowingEdits, ALongInterpreterPathStillLoads) {
  ScratchDir dir("long_interpreter");
  std::string path = dir.path();
  while (path.size() < 280) {
    path += "/" + std::string(40, 'd');
  }
  fs::create_directories(path);
  for (const char* name : {"x86_64/pie", "x86_64/nopie", "x86_64/cxx"}) {
    SCOPED_TRACE(name);
    const FixtureInfo* fixture = find_fixture(name);
    ASSERT_NE(fixture, nullptr);
    const std::string input = fixture_path(name);
    const CommandResult old = run_command({tool_path(), "--print-interpreter", input});
    const std::string loader = old.out.substr(0, old.out.find('\n'));
    const std::string link = path + "/ld.so";
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(loader, link);
    ASSERT_GE(link.size(), 300u);
    const std::string output = dir.file("out");
    const CommandResult edited = run_command({tool_path(), "--set-interpreter", link, "--output", output, input});
    ASSERT_EQ(edited.exit_code, 0) << edited.err;
    expect_loadable_layout(output);
    EXPECT_EQ(run_command({tool_path(), "--print-interpreter", output}).out, link + "\n");
    EXPECT_NE(run_output(*fixture, output).find(fixture->output), std::string::npos);
    fs::remove(output);
  }
}

// New segments go behind the file content, not behind the memory image: a large .bss costs
// the file nothing.
TEST(GrowingEdits, ALargeBssDoesNotGrowTheFile) {
  ScratchDir dir("large_bss");
  const std::string source = dir.write("bss.c",
                                       "#include <stdio.h>\n"
                                       "static char big[64 << 20];\n"
                                       "int main(void) { big[sizeof big - 1] = 1; puts(\"bss\"); return big[0]; }\n");
  for (const char* pie : {"-no-pie", "-pie"}) {
    SCOPED_TRACE(pie);
    const std::string program = dir.file(std::string("bss") + pie);
    const CommandResult built = run_command({"gcc", "-O1", pie, source, "-o", program});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    const std::string output = program + ".grown";
    const CommandResult edited =
        run_command({tool_path(), "--set-rpath", "/" + std::string(4096, 'r'), "--output", output, program});
    ASSERT_EQ(edited.exit_code, 0) << edited.err;
    EXPECT_LT(fs::file_size(output), fs::file_size(program) + 64 * 1024);
    expect_loadable_layout(output);
    const CommandResult run = run_command({output});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "bss\n");
  }
}

}  // namespace
}  // namespace morv::test
