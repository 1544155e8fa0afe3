// MIPS programs and libraries moved behind their program headers: they load and run under
// qemu-user, survive binutils strip and lint as well as before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/mips_got.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"
#include "support/fixtures.hpp"
#include "support/in_place_shift.hpp"
#include "tool/edit_tool_support.hpp"
#include "support/scratch_dir.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

const FixtureInfo& fixture_named(const std::string& name) {
  const FixtureInfo* fixture = find_fixture(name);
  EXPECT_NE(fixture, nullptr) << name;
  static const FixtureInfo none;
  return fixture == nullptr ? none : *fixture;
}

void expect_runs(const FixtureInfo& fixture, const std::string& path, const std::string& when) {
  const CommandResult run = run_fixture_copy(fixture, path);
  EXPECT_EQ(run.exit_code, 0) << when << ": " << run.err;
  EXPECT_NE(run.out.find(fixture.output), std::string::npos) << when << ": " << run.out;
}

void expect_strip_keeps_it_running(const FixtureInfo& fixture, const std::string& path) {
  const CommandResult stripped = run_command({strip_tool(fixture), path});
  ASSERT_EQ(stripped.exit_code, 0) << stripped.err;
  expect_runs(fixture, path, "after strip");
}

uint64_t big_or_little_word(const Binary& binary, std::span<const uint8_t> bytes, size_t at, size_t width) {
  uint64_t word = 0;
  for (size_t i = 0; i < width && at + width <= bytes.size(); ++i) {
    word = word << 8 | bytes[at + (binary.is_big_endian() ? i : width - 1 - i)];
  }
  return word;
}

std::vector<uint64_t> got_words(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  const Result<MipsGot> got = mips_got(*binary);
  EXPECT_TRUE(got.has_value()) << path;
  if (!got) {
    return {};
  }
  const size_t width = binary->elf_class() == ElfClass::ELF64 ? 8 : 4;
  const uint64_t count = got->local_count + got->global_count;
  const std::span<const uint8_t> bytes = binary->get_content_from_virtual_address(got->address, count * width);
  EXPECT_EQ(bytes.size(), count * width);
  std::vector<uint64_t> words;
  for (size_t at = 0; at + width <= bytes.size(); at += width) {
    words.push_back(big_or_little_word(*binary, bytes, at, width));
  }
  return words;
}

// Every GOT word of these small programs but the resolver slot and the module flag serves
// code or data behind the program headers (an address, a page base, a stub), or is 0 for an
// undefined symbol in the global part.
void expect_got_moved(const std::string& input, const std::string& output) {
  const std::vector<uint64_t> before = got_words(input);
  const std::vector<uint64_t> after = got_words(output);
  ASSERT_EQ(before.size(), after.size());
  ASSERT_GT(before.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  std::unique_ptr<Binary> binary = Parser::parse(input);
  const uint64_t local_count = mips_got(*binary)->local_count;
  for (size_t i = 2; i < before.size(); ++i) {
    const bool moves = i < local_count || before[i] != 0;
    EXPECT_EQ(after[i], moves ? before[i] + 0x1000 : before[i]) << "GOT word " << i;
  }
}

// The gp value of the first register record: .reginfo (o32) or ODK_REGINFO in .MIPS.options.
uint64_t recorded_gp(const Binary& binary) {
  if (const Section* reginfo = binary.get_section(".reginfo")) {
    return big_or_little_word(binary, reginfo->content(), 20, 4);
  }
  const Section* options = binary.get_section(".MIPS.options");
  EXPECT_NE(options, nullptr);
  return options == nullptr ? 0 : big_or_little_word(binary, options->content(), 32, 8);
}

uint64_t gp_symbol(const Binary& binary) {
  for (const auto& symbol : binary.symtab_symbols()) {
    if (symbol->name() == "_gp") {
      return symbol->value();
    }
  }
  ADD_FAILURE() << "no _gp";
  return 0;
}

TEST(MipsShiftFiles, ProgramsRunAfterAnInPlaceShift) {
  for (const char* name : {"mips/gcc_prog", "mips64/gcc_prog", "mips64el/gcc_prog"}) {
    SCOPED_TRACE(name);
    const FixtureInfo& fixture = fixture_named(name);
    ScratchDir dir("mips_shift");
    const std::string input = fixture_path(name);
    const std::string output = dir.file("prog");
    ASSERT_TRUE(shift_in_place(input, output));
    expect_got_moved(input, output);
    std::unique_ptr<Binary> shifted = Parser::parse(output);
    EXPECT_EQ(recorded_gp(*shifted), gp_symbol(*shifted));
    EXPECT_EQ(recorded_gp(*shifted), recorded_gp(*Parser::parse(input)) + 0x1000);
    expect_runs(fixture, output, "shifted");
    expect_lints_as_well(input, output);
    expect_strip_keeps_it_running(fixture, output);
  }
}

// use_bigptr checks that libbigptr.so's pointer into its own array still points at big[1000].
TEST(MipsShiftFiles, ALibraryAndItsProgramBothShifted) {
  const FixtureInfo& program = fixture_named("mips/use_bigptr");
  ScratchDir dir("mips_shift_library");
  const std::string library = dir.file("libbigptr.so");
  const std::string output = dir.file("use_bigptr");
  ASSERT_TRUE(shift_in_place(fixture_path("mips/libbigptr.so"), library));
  expect_got_moved(fixture_path("mips/libbigptr.so"), library);
  expect_lints_as_well(fixture_path("mips/libbigptr.so"), library);
  fs::copy_file(fixture_path("mips/use_bigptr"), output);
  expect_runs(program, output, "library shifted");
  ASSERT_TRUE(shift_in_place(fixture_path("mips/use_bigptr"), output + ".shifted"));
  fs::rename(output + ".shifted", output);
  expect_runs(program, output, "both shifted");
  const CommandResult stripped = run_command({strip_tool(program), library});
  ASSERT_EQ(stripped.exit_code, 0) << stripped.err;
  expect_strip_keeps_it_running(program, output);
}

// The sysroot's libc (TLS, IFUNC, a GOT of thousands of entries), moved and loaded in place
// of the real one by a fixture program.
TEST(MipsShiftFiles, TheSysrootLibcShiftedStillServesPrograms) {
  for (const char* name : {"mips/gcc_prog", "mips64el/gcc_prog"}) {
    SCOPED_TRACE(name);
    const FixtureInfo& fixture = fixture_named(name);
    ScratchDir dir("mips_shift_libc");
    const std::string library = dir.file("libc.so.6");
    ASSERT_TRUE(shift_in_place(fixture.sysroot + "/lib/libc.so.6", library));
    const CommandResult run = run_command({fixture.run, "-L", fixture.sysroot, "-E", "LD_LIBRARY_PATH=" + dir.path(),
                                           "-E", "LD_DEBUG=libs", fixture_path(name)});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find(fixture.output), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("calling init: " + library), std::string::npos) << run.err;
  }
}

// The first growing edit moves everything behind the program headers; the later ones need
// room for program headers again and must find it too.
TEST(MipsShiftFiles, ThreeGrowingEditsThroughTheTool) {
  for (const char* name : {"mips/gcc_prog", "mips64el/gcc_prog"}) {
    SCOPED_TRACE(name);
    const FixtureInfo& fixture = fixture_named(name);
    ScratchDir dir("mips_growing_edits");
    const std::string output = dir.file("prog");
    fs::copy_file(fixture_path(name), output);
    std::string rpath = "$ORIGIN";
    for (int edit = 0; edit < 3; ++edit) {
      rpath += ":/" + std::string(4096, static_cast<char>('a' + edit));
      const CommandResult edited = run_command({tool_path(), "--set-rpath", rpath, output});
      ASSERT_EQ(edited.exit_code, 0) << "edit " << edit << ": " << edited.err;
      expect_runs(fixture, output, "edit " + std::to_string(edit));
    }
    EXPECT_EQ(run_command({tool_path(), "--print-rpath", output}).out, rpath + "\n");
    expect_strip_keeps_it_running(fixture, output);
  }
}

}  // namespace
}  // namespace morv::test
