// Programs whose code reads their own ELF header: moving what lies behind the program
// headers would move their view of it, so they take another way to more program headers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/in_place_shift.hpp"
#include "support/scratch_dir.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* READS_ITS_HEADER =
    "#include <stdio.h>\n"
    "extern const char __ehdr_start[];\n"
    "int main(void) {\n"
    "  puts(__ehdr_start[1] == 'E' && __ehdr_start[2] == 'L' ? \"header found\" : \"header lost\");\n"
    "  return 0;\n"
    "}\n";

struct Target {
  const char* compiler;
  std::vector<std::string> runner;  // empty: runs natively
};

TEST(ShiftRefusalFiles, AProgramThatReadsItsElfHeaderKeepsFindingIt) {
  const Target targets[] = {{"gcc", {}}, {"mips-linux-gnu-gcc", {"qemu-mips", "-L", "/usr/mips-linux-gnu"}}};
  for (const Target& target : targets) {
    SCOPED_TRACE(target.compiler);
    ScratchDir dir("reads_its_header");
    const std::string program = dir.file("prog");
    const CommandResult built =
        run_command({target.compiler, "-O1", "-fPIE", "-pie", dir.write("prog.c", READS_ITS_HEADER), "-o", program});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    EXPECT_FALSE(shift_in_place(program, dir.file("shifted")));
    const std::string output = dir.file("edited");
    const CommandResult edited =
        run_command({tool_path(), "--set-rpath", "/" + std::string(4096, 'r'), "--output", output, program});
    if (edited.exit_code != 0) {
      EXPECT_FALSE(fs::exists(output)) << "a refused edit writes nothing";
      continue;
    }
    std::vector<std::string> argv = target.runner;
    argv.push_back(output);
    const CommandResult run = run_command(argv);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "header found\n");
  }
}

}  // namespace
}  // namespace morv::test
