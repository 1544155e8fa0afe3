// Growing edits beyond a program's search path, through the tool: libraries a program loads,
// long interpreters on every machine, static-pie programs and core files. Each result must load
// and run (natively or under qemu-user), lint as well as its input, and survive the machine's own
// strip, as packagers strip after patching.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <iostream>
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
#include "tool/edit_tool_support.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

const std::string kGreeting = "morv fixture: greeting\n";

// Results that work elsewhere in progress will change. Each is still checked; a check that now
// passes says so, so that the row can go.
struct KnownGap {
  const char* file;   // a manifest name
  const char* check;  // "strip", "load without section", or the part of an eu-elflint message not counted
  const char* reason;
};
const std::vector<KnownGap> kKnownGaps = {};

// Checks `holds` unless a row of the table excuses it; an excused check is reported either way.
bool expect_or_known_gap(const std::string& name, const std::string& check, bool holds) {
  for (const KnownGap& gap : kKnownGaps) {
    if (gap.check == check && gap.file == name) {
      std::cout << "[ known gap ] " << name << ": " << check << (holds ? " now holds, drop the row: " : ": ")
                << gap.reason << "\n";
      return true;
    }
  }
  EXPECT_TRUE(holds) << name << ": " << check;
  return holds;
}

// The eu-elflint complaints that count. A rewritten version-definition table gives all the
// definitions first and their names behind them, which readelf and the loader walk but eu-elflint
// stops at ("entry 2 has invalid offset to next entry", the number being the last definition's);
// that layout is decided. The definitions it then never reached make it call every version index
// invalid, so in such a file those go too, and the caller checks the symbol versions with readelf.
bool stops_at_the_definitions(const std::string& line) {
  return contains(line, "'.gnu.version_d': entry ") && contains(line, " has invalid offset to next entry");
}

std::vector<std::string> counted_lint(const FixtureInfo& fixture, const std::string& path) {
  const std::vector<std::string> lines = lint_problems(path);
  const bool stopped = std::any_of(lines.begin(), lines.end(), stops_at_the_definitions);
  std::vector<std::string> counted;
  for (const std::string& line : lines) {
    bool excused = stops_at_the_definitions(line) ||
                   (stopped && contains(line, "invalid version index"));
    for (const KnownGap& gap : kKnownGaps) {
      excused = excused || (gap.file == fixture.name && contains(line, gap.check));
    }
    if (!excused) {
      counted.push_back(line);
    }
  }
  return counted;
}

void expect_lints_as_well_as(const FixtureInfo& fixture, const std::string& input, const std::string& output) {
  const std::vector<std::string> before = counted_lint(fixture, input);
  const std::vector<std::string> after = counted_lint(fixture, output);
  EXPECT_LE(after.size(), before.size()) << testing::PrintToString(after);
}

// Each dynamic symbol as "name@version", sorted, as readelf reads the version tables.
std::vector<std::string> versioned_symbols(const std::string& path) {
  std::vector<std::string> symbols;
  std::istringstream lines(readelf("--dyn-syms", path));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(':') != std::string::npos && line.find('@') != std::string::npos) {
      symbols.push_back(line.substr(line.rfind(' ') + 1));
    }
  }
  std::sort(symbols.begin(), symbols.end());
  return symbols;
}

// strip keeps a PT_LOAD's place only through the sections it holds: a load that holds none (the
// program headers aside) gets an offset of strip's choosing, and the loader refuses the file.
void expect_strip_proof_layout(const FixtureInfo& fixture, const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  ASSERT_NE(binary, nullptr);
  EXPECT_ELF_INVARIANTS(*binary);
  const uint64_t table = binary->header().program_headers_offset();
  bool seen_load = false;
  for (const auto& segment : binary->segments()) {
    if (segment->type() == SegmentType::INTERP) {
      EXPECT_FALSE(seen_load) << "PT_INTERP after a PT_LOAD";
    }
    if (segment->type() != SegmentType::LOAD) {
      continue;
    }
    seen_load = true;
    const bool holds_table = segment->file_offset() <= table && table < segment->file_offset() + segment->physical_size();
    if (!expect_or_known_gap(fixture.name, "load without section",
                             holds_table || !segment->sections().empty())) {
      ADD_FAILURE() << "PT_LOAD at 0x" << std::hex << segment->virtual_address() << " holds no section";
    }
  }
  for (const auto& section : binary->sections()) {
    if (section->alignment() > 1 && section->virtual_address() != 0) {
      EXPECT_EQ(section->virtual_address() % section->alignment(), 0u) << section->name();
    }
  }
}

size_t load_count(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  return binary == nullptr ? 0
                           : static_cast<size_t>(std::count_if(
                                 binary->segments().begin(), binary->segments().end(),
                                 [](const auto& segment) { return segment->type() == SegmentType::LOAD; }));
}

// The machine's own strip: binutils' for the host's machines, the cross one beside the sysroot.
std::string strip_program(const FixtureInfo& runnable) {
  return runnable.sysroot.empty() ? "strip" : fs::path(runnable.sysroot).filename().string() + "-strip";
}

// Strips `file` (of fixture `of`) and runs `program` (which may load it) for `expected`.
void expect_runs_stripped(const FixtureInfo& of, const FixtureInfo& program_fixture, const std::string& file,
                          const std::string& program, const std::string& expected) {
  const CommandResult stripped = run_command({strip_program(program_fixture), file});
  const CommandResult run = stripped.exit_code == 0 ? run_fixture_copy(program_fixture, program) : stripped;
  const bool works = run.exit_code == 0 && run.out == expected;
  if (!expect_or_known_gap(of.name, "strip", works)) {
    ADD_FAILURE() << "after strip: " << run.exit_code << " " << run.out << run.err;
  }
}

const FixtureInfo& fixture_named(const std::string& name) {
  const FixtureInfo* fixture = find_fixture(name);
  EXPECT_NE(fixture, nullptr) << name;
  static const FixtureInfo none;
  return fixture != nullptr ? *fixture : none;
}

std::string machine_of(const std::string& name) { return name.substr(0, name.find('/')); }

class GrowingLibraries : public testing::Test {
 protected:
  void SetUp() override { require_tool_and_fixture("x86_64/libgreet.so"); }
};

// Three growing edits on a library a program loads through its $ORIGIN search path: a 4 KiB
// search path of the library's own, a long SONAME, and a long-named needed library (a copy of
// the machine's greeting library) that the library's own search path finds.
TEST_F(GrowingLibraries, ALoadedLibraryGrowsThreeTimesAndStillLoads) {
  struct Loaded {
    const char* library;
    const char* program;
  };
  const Loaded cases[] = {
      {"x86_64/libversioned.so", "x86_64/runpath"}, {"x86_64/libtwover.so", "x86_64/twover"},
      {"x86_64/libbigptr.so", "x86_64/use_bigptr"}, {"i386/libversioned.so", "i386/runpath"},
      {"i386/libbigptr.so", "i386/use_bigptr"},     {"aarch64/libbigptr.so", "aarch64/use_bigptr"},
      {"armv7/libbigptr.so", "armv7/use_bigptr"},   {"ppc64/libbigptr.so", "ppc64/use_bigptr"},
      {"s390x/libbigptr.so", "s390x/use_bigptr"},   {"mips/libbigptr.so", "mips/use_bigptr"},
      {"riscv64/libbigptr.so", "riscv64/use_bigptr"}, {"mips/gold/libbigptr.so", "mips/use_bigptr"},
  };
  const std::string greet = "libgreet-" + std::string(200, 'g') + ".so";
  const std::string rpath = "$ORIGIN:/" + std::string(4096, 'r');
  const std::string soname = "lib" + std::string(300, 's') + ".so";
  size_t seen = 0;
  for (const Loaded& c : cases) {
    SCOPED_TRACE(c.library);
    const FixtureInfo& program_fixture = fixture_named(c.program);
    const FixtureInfo& library_fixture = fixture_named(c.library);
    EditedCopies copies("growing_library");
    const std::string program = copies.copy(c.program);
    const std::string library = copies.copy(c.library);
    copies.copy(machine_of(c.library) + "/libgreet.so", greet);
    const std::string output = program_fixture.output + "\n";

    ASSERT_EQ(tool({"--set-rpath", rpath, library}).exit_code, 0);
    expect_strip_proof_layout(library_fixture, library);
    EXPECT_EQ(run_fixture_copy(program_fixture, program).out, output);
    const size_t loads = load_count(library);
    ASSERT_EQ(tool({"--set-soname", soname, library}).exit_code, 0);
    expect_strip_proof_layout(library_fixture, library);
    EXPECT_EQ(run_fixture_copy(program_fixture, program).out, output);
    // The string table moved again: the load the first edit made for it went.
    EXPECT_EQ(load_count(library), loads);

    // A MIPS dynamic table can't move, but the spare DT_NULL records the linker left hold the
    // new entry: the earlier edits kept them.
    const CommandResult needed = tool({"--add-needed", greet, library});
    ASSERT_EQ(needed.exit_code, 0) << needed.err;
    expect_strip_proof_layout(library_fixture, library);
    EXPECT_EQ(tool({"--print-needed", library}).out.find(greet + "\n"), 0u);
    EXPECT_EQ(run_fixture_copy(program_fixture, program).out, kGreeting + output);
    EXPECT_EQ(tool({"--print-rpath", "--print-soname", library}).out, soname + "\n" + rpath + "\n");
    expect_lints_as_well_as(library_fixture, fixture_path(c.library), library);
    EXPECT_EQ(versioned_symbols(library), versioned_symbols(fixture_path(c.library)));
    expect_runs_stripped(library_fixture, program_fixture, library, program, kGreeting + output);
    ++seen;
  }
  EXPECT_EQ(seen, std::size(cases));
}

// A stripped library with an entry point, as some distributions ship theirs, is not shifted (a
// file with an entry point may read its own header, as glibc's loader does), and nothing shows
// what its code names but its dynamic symbols. Its tables give the program headers room behind
// the ELF header, where strip keeps them; a new load of its own would be moved by strip.
TEST_F(GrowingLibraries, AStrippedLibraryWithAnEntryPointSurvivesStrip) {
  const std::string rpath = "$ORIGIN:/" + std::string(4096, 'r');
  for (const char* machine : {"x86_64", "i386", "aarch64", "armv7", "ppc64", "s390x", "mips", "riscv64"}) {
    SCOPED_TRACE(machine);
    const std::string name = std::string(machine) + "/libentry.so";
    const FixtureInfo& library_fixture = fixture_named(name);
    const FixtureInfo& program_fixture = fixture_named(std::string(machine) + "/use_bigptr");
    EditedCopies copies("growing_entry");
    const std::string program = copies.copy(program_fixture.name);
    const std::string library = copies.copy(name, "libbigptr.so");
    std::unique_ptr<Binary> input = Parser::parse(library);
    ASSERT_NE(input, nullptr);
    ASSERT_NE(input->entrypoint(), 0u);
    ASSERT_TRUE(input->symtab_symbols().empty());
    const uint64_t code = input->get_section(".text")->virtual_address();

    ASSERT_EQ(tool({"--set-rpath", rpath, library}).exit_code, 0);
    expect_strip_proof_layout(library_fixture, library);
    std::unique_ptr<Binary> grown = Parser::parse(library);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->entrypoint(), input->entrypoint());
    EXPECT_EQ(grown->get_section(".text")->virtual_address(), code);
    EXPECT_EQ(tool({"--print-rpath", library}).out, rpath + "\n");
    EXPECT_EQ(run_fixture_copy(program_fixture, program).out, program_fixture.output + "\n");
    expect_lints_as_well_as(library_fixture, fixture_path(name), library);
    expect_runs_stripped(library_fixture, program_fixture, library, program, program_fixture.output + "\n");
  }
}

// The system's own C++ library, with its many version definitions, grown three times and
// stripped: the C++ program the fixtures build loads it through LD_LIBRARY_PATH and runs.
TEST_F(GrowingLibraries, TheSystemCxxLibraryGrowsAndStillServesAProgram) {
  const CommandResult found = run_command(std::vector<std::string>{"g++", "-print-file-name=libstdc++.so.6"});
  const std::string system = fs::canonical(found.out.substr(0, found.out.find('\n'))).string();
  ASSERT_TRUE(fs::is_regular_file(system)) << system;
  EditedCopies copies("growing_libstdcxx");
  const std::string library = copies.file("libstdc++.so.6");
  fs::copy_file(system, library);
  const std::string program = copies.copy("x86_64/cxx");
  ASSERT_EQ(tool({"--set-rpath", "/" + std::string(4096, 'r'), library}).exit_code, 0);
  ASSERT_EQ(tool({"--set-soname", "libstdc++.so.6." + std::string(300, 's'), library}).exit_code, 0);
  ASSERT_EQ(tool({"--add-needed", "libm.so.6", library}).exit_code, 0);
  const FixtureInfo& fixture = fixture_named("x86_64/cxx");
  expect_strip_proof_layout(fixture, library);
  expect_lints_as_well_as(fixture, system, library);
  EXPECT_EQ(versioned_symbols(library), versioned_symbols(system));
  const std::string loaded = run_command({"env", "LD_DEBUG=libs", "LD_LIBRARY_PATH=" + copies.dir(), program}).err;
  EXPECT_TRUE(contains(loaded, "calling init: " + library)) << "the program did not load the copy";
  const auto expect_serves = [&](const char* step) {
    const CommandResult run = run_program(program, copies.dir());
    EXPECT_EQ(run.exit_code, 0) << step << ": " << run.err;
    EXPECT_EQ(run.out, fixture.output + "\n") << step;
  };
  expect_serves("edited");
  ASSERT_EQ(run_command({"strip", library}).exit_code, 0);
  expect_serves("stripped");
}

// The highest end in memory of any segment.
uint64_t memory_end(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  uint64_t end = 0;
  if (binary != nullptr) {
    for (const auto& segment : binary->segments()) {
      end = std::max(end, segment->virtual_address() + segment->virtual_size());
    }
  }
  return end;
}

// New loads go at the next power of two above the image, plus their file offset; a created
// PT_INTERP that moves into them at once must not push them higher still.
void expect_compact_image(const std::string& input, const std::string& output) {
  EXPECT_LT(memory_end(output), 2 * std::bit_ceil(memory_end(input))) << std::hex << memory_end(output);
}

uint64_t first_load_address(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  if (binary != nullptr) {
    for (const auto& segment : binary->segments()) {
      if (segment->type() == SegmentType::LOAD) {
        return segment->virtual_address();
      }
    }
  }
  return 0;
}

// Each edit moves the string table again. The load the edit before made for it goes, the room it
// left behind the program headers takes the new header, and the image keeps its place (the first
// edit may lower the first segment of a fixed-address program by a page, later ones don't), so
// strip still finds every load where it was.
TEST_F(GrowingLibraries, SuccessiveEditsOfAProgramKeepItsShape) {
  for (const char* name : {"x86_64/nopie", "i386/nopie", "x86_64/pie", "aarch64/nopie", "s390x/gcc_prog"}) {
    SCOPED_TRACE(name);
    const FixtureInfo& fixture = fixture_named(name);
    EditedCopies copies("growing_program");
    const std::string program = copies.copy(name);
    std::string rpath = "$ORIGIN";
    size_t loads = 0;
    uint64_t first = 0;
    for (char part : {'a', 'b', 'c'}) {
      rpath += ":/" + std::string(1365, part);
      ASSERT_EQ(tool({"--set-rpath", rpath, program}).exit_code, 0);
      expect_strip_proof_layout(fixture, program);
      EXPECT_EQ(run_fixture_copy(fixture, program).out, fixture.output + "\n");
      if (part == 'a') {
        loads = load_count(program);
        first = first_load_address(program);
      } else {
        EXPECT_EQ(load_count(program), loads);
        EXPECT_EQ(first_load_address(program), first);
      }
    }
    expect_runs_stripped(fixture, fixture, program, program, fixture.output + "\n");
  }
}

// A directory path that makes a 300-byte interpreter path with "/ld.so".
std::string long_directory(const std::string& base) {
  std::string path = base;
  while (path.size() < 294) {
    path += "/" + std::string(std::min<size_t>(60, 293 - path.size()), 'd');
  }
  fs::create_directories(path);
  return path;
}

// The loader as the host sees it: under qemu-user -L the guest path falls back to the host path,
// so the link names the sysroot's copy.
std::string link_to_loader(const FixtureInfo& fixture, const std::string& with_interpreter,
                           const std::string& directory) {
  const CommandResult printed = tool({"--print-interpreter", fixture_path(with_interpreter)});
  const std::string loader = printed.out.substr(0, printed.out.find('\n'));
  EXPECT_FALSE(loader.empty()) << with_interpreter;
  const std::string link = directory + "/ld.so";
  fs::remove(link);
  fs::create_symlink(fixture.sysroot + loader, link);
  EXPECT_EQ(link.size(), 300u);
  return link;
}

// Only the load whose tables all move again goes: the one that holds the interpreter stays.
TEST_F(GrowingLibraries, ALoadWithATableThatStaysIsKept) {
  const FixtureInfo& fixture = fixture_named("x86_64/pie");
  EditedCopies copies("growing_kept");
  const std::string program = copies.copy("x86_64/pie");
  const CommandResult printed = tool({"--print-interpreter", program});
  const std::string link = long_directory(copies.dir()) + "/ld.so";
  fs::create_symlink(printed.out.substr(0, printed.out.find('\n')), link);
  const std::vector<std::vector<std::string>> edits = {
      {"--set-rpath", "/" + std::string(2048, 'a')},
      {"--set-interpreter", link},
      {"--set-rpath", "/" + std::string(4096, 'b')},
  };
  const size_t loads = load_count(program);
  const size_t expected[] = {loads + 1, loads + 2, loads + 2};
  for (size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(edits[i].front());
    std::vector<std::string> args = edits[i];
    args.push_back(program);
    ASSERT_EQ(tool(args).exit_code, 0);
    expect_strip_proof_layout(fixture, program);
    EXPECT_EQ(load_count(program), expected[i]);
    EXPECT_EQ(run_fixture_copy(fixture, program).out, fixture.output + "\n");
  }
  EXPECT_EQ(tool({"--print-interpreter", "--print-rpath", program}).out,
            link + "\n/" + std::string(4096, 'b') + "\n");
  expect_runs_stripped(fixture, fixture, program, program, fixture.output + "\n");
}

// A 300-byte interpreter needs a new PT_INTERP place, on PIE and non-PIE programs of every
// machine the fixtures run and on a C++ program (x86-64's own are covered by the search-path
// tests).
TEST_F(GrowingLibraries, ALongInterpreterOnProgramsOfEveryMachine) {
  EditedCopies copies("growing_interpreter");
  const std::string directory = long_directory(copies.dir());
  const char* const programs[] = {
      "i386/pie",       "i386/nopie",   "aarch64/gcc_prog", "aarch64/nopie", "aarch64/cxx",
      "armv7/gcc_prog", "armv7/nopie",  "ppc64/gcc_prog",   "ppc64/nopie",   "s390x/gcc_prog",
      "s390x/nopie",    "mips/gcc_prog", "mips/nopie",      "riscv64/gcc_prog", "riscv64/nopie",
  };
  for (const char* name : programs) {
    SCOPED_TRACE(name);
    const FixtureInfo& fixture = fixture_named(name);
    const std::string link = link_to_loader(fixture, name, directory);
    const std::string program = copies.copy(name);
    ASSERT_EQ(tool({"--set-interpreter", link, program}).exit_code, 0);
    expect_strip_proof_layout(fixture, program);
    expect_compact_image(fixture_path(name), program);
    EXPECT_EQ(tool({"--print-interpreter", program}).out, link + "\n");
    const CommandResult run = run_fixture_copy(fixture, program);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, fixture.output + "\n");
    expect_lints_as_well_as(fixture, fixture_path(name), program);
    expect_runs_stripped(fixture, fixture, program, program, fixture.output + "\n");
    fs::remove(program);
  }
}

// A resolver's address is the addend of an IFUNC relocation (and PowerPC64 has one kind for the
// PLT of its own): when everything behind the program headers moves, so must the addend, or
// the loader calls into the old place.
TEST_F(GrowingLibraries, ProgramsWithResolvedFunctionsGrowAndRun) {
  const std::string rpath = "$ORIGIN:/" + std::string(4096, 'r');
  for (const char* name : {"x86_64/ifunc", "i386/ifunc", "aarch64/ifunc", "armv7/ifunc", "ppc64/ifunc",
                           "s390x/ifunc", "riscv64/ifunc"}) {
    SCOPED_TRACE(name);
    const FixtureInfo& fixture = fixture_named(name);
    EditedCopies copies("growing_ifunc");
    const std::string program = copies.copy(name);
    std::unique_ptr<Binary> input = Parser::parse(program);
    ASSERT_NE(input, nullptr);
    const uint64_t phoff = input->header().program_headers_offset();
    ASSERT_EQ(tool({"--set-rpath", rpath, program}).exit_code, 0);
    std::unique_ptr<Binary> grown = Parser::parse(program);
    ASSERT_NE(grown, nullptr);
    // The table stayed behind the ELF header: everything behind it moved.
    EXPECT_EQ(grown->header().program_headers_offset(), phoff);
    const CommandResult run = run_fixture_copy(fixture, program);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, fixture.output + "\n");
    expect_lints_as_well_as(fixture, fixture_path(name), program);
  }
}

// Newer lld counts the .relro_padding in PT_GNU_RELRO's file size, so the segment ends inside the
// .symtab behind the last load: the string table that moves must not land there, where the
// symbol table's bytes would cover it.
TEST_F(GrowingLibraries, AProgramWhoseRelroReachesIntoItsSymbolTableGrows) {
  const FixtureInfo& fixture = fixture_named("x86_64/lld_relro");
  EditedCopies copies("growing_relro");
  const std::string program = copies.copy("x86_64/lld_relro");
  const std::string link = long_directory(copies.dir()) + "/ld.so";
  const CommandResult printed = tool({"--print-interpreter", program});
  fs::create_symlink(printed.out.substr(0, printed.out.find('\n')), link);
  std::unique_ptr<Binary> input = Parser::parse(program);
  ASSERT_NE(input, nullptr);
  const Segment* relro = input->get_segment(SegmentType::GNU_RELRO);
  const Section* symtab = input->get_section(".symtab");
  ASSERT_NE(relro, nullptr);
  ASSERT_NE(symtab, nullptr);
  const uint64_t relro_end = relro->file_offset() + relro->physical_size();
  ASSERT_LT(symtab->offset(), relro_end);
  ASSERT_GT(symtab->offset() + symtab->size(), relro_end);
  const std::string needed = tool({"--print-needed", program}).out;
  const std::string rpath = "/" + std::string(4096, 'r');
  ASSERT_EQ(tool({"--set-rpath", rpath, "--set-interpreter", link, program}).exit_code, 0);
  EXPECT_EQ(tool({"--print-needed", program}).out, needed);
  EXPECT_EQ(tool({"--print-rpath", "--print-interpreter", program}).out, link + "\n" + rpath + "\n");
  expect_strip_proof_layout(fixture, program);
  const CommandResult run = run_fixture_copy(fixture, program);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, fixture.output + "\n");
  expect_lints_as_well_as(fixture, fixture_path("x86_64/lld_relro"), program);
  expect_runs_stripped(fixture, fixture, program, program, fixture.output + "\n");
}

// A static-pie program can't take a search path at all: glibc's static start-up asserts that
// it has no DT_RPATH or DT_RUNPATH. It grows through a long needed library instead, which the
// static start-up never looks for, and through an interpreter. That one it can't run under:
// glibc's static start-up crashes under the dynamic loader, as a static-pie that the linker gave
// an interpreter does.
TEST_F(GrowingLibraries, AStaticPieGrowsThroughNeededLibrariesAndAnInterpreter) {
  EditedCopies copies("growing_static_pie");
  const std::string directory = long_directory(copies.dir());
  struct StaticPie {
    const char* program;
    const char* dynamic;  // a program of the machine that names its loader
  };
  const StaticPie cases[] = {
      {"x86_64/static_pie", "x86_64/pie"}, {"i386/static_pie", "i386/pie"}, {"aarch64/static_pie", "aarch64/gcc_prog"}};
  for (const StaticPie& c : cases) {
    SCOPED_TRACE(c.program);
    const FixtureInfo& fixture = fixture_named(c.program);
    const std::string expected = fixture.output + "\n";
    const std::string needing = copies.copy(c.program, "needing");
    const std::string needed = "lib" + std::string(4096, 'n') + ".so";
    ASSERT_EQ(tool({"--add-needed", needed, needing}).exit_code, 0);
    expect_strip_proof_layout(fixture, needing);
    EXPECT_EQ(tool({"--print-needed", needing}).out, needed + "\n");
    EXPECT_EQ(run_fixture_copy(fixture, needing).out, expected);
    expect_lints_as_well_as(fixture, fixture_path(c.program), needing);
    expect_runs_stripped(fixture, fixture, needing, needing, expected);

    const std::string link = link_to_loader(fixture, c.dynamic, directory);
    const std::string loaded = copies.copy(c.program, "loaded");
    ASSERT_EQ(tool({"--set-interpreter", link, loaded}).exit_code, 0);
    expect_strip_proof_layout(fixture, loaded);
    expect_compact_image(fixture_path(c.program), loaded);
    expect_lints_as_well_as(fixture, fixture_path(c.program), loaded);
    EXPECT_EQ(run_command({strip_program(fixture), loaded}).exit_code, 0);
    EXPECT_EQ(tool({"--print-interpreter", loaded}).out, link + "\n");
  }
}

// A core file can't get new segments, and neither it nor a -static program has a dynamic table
// that could take a new entry: the edit fails the file, which keeps every byte.
TEST_F(GrowingLibraries, FilesThatCantHoldTheGrowthRefuseIt) {
  EditedCopies copies("growing_refused");
  const std::string base = copies.file("core");
  const CommandResult made = run_command("sleep 30 & pid=$!; gcore -o " + shell_quote(base) +
                                         " $pid >/dev/null 2>&1; status=$?; kill $pid; echo $pid; exit $status");
  ASSERT_EQ(made.exit_code, 0) << "gcore (gdb) is needed: " << made.err;
  const std::string core = base + "." + made.out.substr(0, made.out.find('\n'));
  const std::string program = copies.copy("x86_64/static");
  const std::vector<std::string> rpath = {"--set-rpath", "/" + std::string(4096, 'r')};
  const std::vector<std::string> needed = {"--add-needed", "lib" + std::string(4096, 'n') + ".so"};
  const std::vector<std::string> interpreter = {"--set-interpreter", "/" + std::string(300, 'i')};
  const struct {
    std::string file;
    std::vector<std::string> edit;
    const char* message;
  } cases[] = {
      {core, rpath, "no dynamic table"},
      {core, needed, "no dynamic table"},
      {core, interpreter, "Adding segment for CORE is not implemented"},
      {program, rpath, "no dynamic table"},
      {program, needed, "no dynamic table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.edit.front());
    const std::string original = read_file(c.file);
    ASSERT_FALSE(original.empty());
    std::vector<std::string> args = c.edit;
    args.push_back(c.file);
    const CommandResult run = tool(args);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    EXPECT_TRUE(contains(run.err, "Error: ")) << run.err;
    EXPECT_TRUE(read_file(c.file) == original) << "the file changed";
  }
}

}  // namespace
}  // namespace morv::test
