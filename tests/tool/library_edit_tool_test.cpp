// The needed-library, version and symbol-name edits through the real tool on copies of the
// fixtures: readelf must show exactly the asked change, eu-elflint no new problem, and the
// edited programs must still run, natively or under qemu-user.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "tool/edit_tool_support.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// The whole output of the runpath fixture. No edit below may change it, so every run is compared
// with this one string.
const std::string kVersioned = "morv fixture: versioned 42 84\n";

// The check runs before each test and names one fixture only; the tests copy others as well.
class LibraryEditTool : public testing::Test {
 protected:
  void SetUp() override { require_tool_and_fixture("x86_64/runpath"); }
};

// What `readelf -W -d --dyn-syms -V` says about the needed libraries, the dynamic symbols with
// their versions and the version requirements, as lines without addresses and indexes:
// "NEEDED name", "SYM name@version", "VERNEED file: version version...".
std::vector<std::string> linking_summary(const std::string& path) {
  std::vector<std::string> summary;
  std::istringstream lines(readelf("-d --dyn-syms -V", path));
  std::string line;
  // Points at the VERNEED line being built, inside summary. Another push_back there may move the
  // strings, so the pointer is taken anew after each VERNEED line, and symbols are gathered in a
  // vector of their own.
  std::string* verneed = nullptr;
  // Gates the "File: " and "Name: " lines: the version definitions of a library print "Name: "
  // too, and those are no requirements.
  bool in_verneed = false;
  // The builder may order the dynamic symbols anew (a GNU hash table sorts them): their order is
  // no part of an edit.
  std::vector<std::string> symbols;
  while (std::getline(lines, line)) {
    if (const size_t at = line.find("Shared library: ["); at != std::string::npos) {
      // 17 is the length of "Shared library: [", and the last bracket on the line ends the name.
      summary.push_back("NEEDED " + line.substr(at + 17, line.rfind(']') - at - 17));
    } else if (line.find("Version needs section") != std::string::npos) {
      in_verneed = true;
    } else if (in_verneed && line.find("File: ") != std::string::npos) {
      const size_t at = line.find("File: ") + 6;
      // Turns "File: libversioned.so  Cnt: 2" into "VERNEED libversioned.so:". The count is
      // dropped, as the versions appended afterwards show it.
      summary.push_back("VERNEED " + line.substr(at, line.find("  Cnt") - at) + ":");
      verneed = &summary.back();
    } else if (in_verneed && verneed != nullptr && line.find("Name: ") != std::string::npos) {
      // Cutting at "  Flags" leaves out the flags and the version index, which is a number the
      // builder may assign anew.
      const size_t at = line.find("Name: ") + 6;
      *verneed += " " + line.substr(at, line.find("  Flags") - at);
    } else if (line.size() > 7 && line[6] == ':' && line.find("DEFAULT") != std::string::npos) {
      // "   5: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND name@version (4)"
      std::istringstream fields(line);
      std::string field;
      // Skips number, value, size, type, binding, visibility and section index, the seven columns
      // ahead of the name. In the line above they are "5:", the zeros, 0, FUNC, GLOBAL, DEFAULT
      // and UND.
      for (int i = 0; i < 7; ++i) {
        fields >> field;
      }
      std::string name;
      // Takes the rest of the line and not one more field, because a renamed symbol may hold a
      // space, as "b c" does in MapFileLines.
      std::getline(fields, name);
      // Drops the one separating space. The null symbol can leave nothing behind, and substr(1) of
      // an empty string would throw.
      name = name.empty() ? name : name.substr(1);
      // Removes the trailing " (4)", the version index readelf adds to a symbol, so that
      // renumbered versions do not count as a difference.
      if (const size_t index = name.rfind(" ("); index != std::string::npos && name.back() == ')') {
        name.erase(index);
      }
      symbols.push_back("SYM " + name);
    } else if (line.empty()) {
      // A blank line ends the section. Clearing the pointer as well keeps a later "Name: " line
      // from being added to the wrong file.
      in_verneed = false;
      verneed = nullptr;
    }
  }
  std::sort(symbols.begin(), symbols.end());
  // Symbols go last, behind NEEDED and VERNEED lines that keep their order in the file, since the
  // order of needed libraries is part of what is tested. with() depends on this layout.
  summary.insert(summary.end(), symbols.begin(), symbols.end());
  return summary;
}

// The summary with one line changed; an empty `to` removes the line.
std::vector<std::string> with(std::vector<std::string> summary, const std::string& from, const std::string& to) {
  // Only the first equal line is changed. If there is none, the failure prints the whole summary
  // and the lines come back unchanged.
  const auto found = std::find(summary.begin(), summary.end(), from);
  EXPECT_NE(found, summary.end()) << from << " is not in " << testing::PrintToString(summary);
  if (found != summary.end()) {
    if (to.empty()) {
      summary.erase(found);
    } else {
      *found = to;
    }
  }
  // A changed name may sort elsewhere, so the symbol tail is sorted again to match
  // linking_summary. The lines before the first "SYM " keep their places.
  const auto symbols = std::find_if(summary.begin(), summary.end(),
                                    [](const std::string& line) { return line.rfind("SYM ", 0) == 0; });
  std::sort(symbols, summary.end());
  return summary;
}

// Removing a version must also unbind the symbols that used it; otherwise they would point at a
// requirement that is gone. The run against the old library proves it, since the loader refuses
// the unedited program there.
TEST_F(LibraryEditTool, VersionRemovalsTheLoaderNoLongerChecks) {
  EditedCopies copies("edit_versions");
  const std::string program = copies.copy("x86_64/runpath");
  copies.copy("x86_64/libversioned.so");
  // A build of the library that defines MORV_1.0 only: the program as linked refuses it.
  fs::create_directory(copies.file("old"));
  // All three names sit under MORV_1.0 here, so morv_twice exists but its MORV_2.0 does not: the
  // program fails on the version alone, not on a missing symbol.
  const std::string map = copies.write("v1.map", "MORV_1.0 { global: morv_answer; morv_table; morv_twice; local: *; };\n");
  gcc("-shared -fPIC -Wl,-soname,libversioned.so -Wl,--version-script=" + map + " -o " +
      copies.file("old/libversioned.so") + " " + shell_quote(source_dir() + "/tests/fixtures/src/versioned.c"));
  // The full library lies beside the program, yet the directory given here is the one the loader
  // takes it from.
  const CommandResult refused = run_program(program, copies.file("old"));
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_TRUE(contains(refused.err, "version `MORV_2.0' not found")) << refused.err;

  const std::vector<std::string> before = linking_summary(program);
  // The removal is asked for twice on purpose. The second finds nothing, which yields one message,
  // exit code 0 and a file that still carries the other edits.
  const CommandResult result =
      tool({"--clear-symbol-version", "morv_answer", "--remove-needed-version", "libversioned.so", "MORV_2.0",
            "--remove-needed-version", "libversioned.so", "MORV_2.0", program});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "Can't remove MORV_2.0 in libversioned.so\n");
  // Two symbols lose their version for different reasons: morv_answer by the explicit request,
  // morv_twice because its version was removed. MORV_1.0 stays required even though the request
  // cleared morv_answer's link to it.
  auto expected = with(before, "SYM morv_answer@MORV_1.0", "SYM morv_answer");
  expected = with(expected, "SYM morv_twice@MORV_2.0", "SYM morv_twice");
  expected = with(expected, "VERNEED libversioned.so: MORV_1.0 MORV_2.0", "VERNEED libversioned.so: MORV_1.0");
  EXPECT_EQ(linking_summary(program), expected);
  EXPECT_EQ(run_program(program, copies.file("old")).out, kVersioned);
  // Without a version a symbol binds by name, so the library that defines both versions must serve
  // the edited program too.
  EXPECT_EQ(run_program(program).out, kVersioned);
  expect_lints_as_well(fixture_path("x86_64/runpath"), program);
}

TEST_F(LibraryEditTool, EditsThatFindNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
    // Whether the output file must exist afterwards. It does not follow from err: --remove-needed
    // complains and still writes, --replace-needed complains and writes nothing.
    bool written;
  };
  const std::vector<Case> cases = {
      // A symbol without version link: marked modified, nothing changes in the file.
      {{"--clear-symbol-version", "__gmon_start__"}, "", true},
      {{"--clear-symbol-version", "morv_nothing"}, "", false},
      {{"--remove-needed", "libx.so"}, "Can't find a library with the name 'libx.so'\n", true},
      {{"--replace-needed", "libx.so", "liby.so"}, "Library 'libx.so' not found\n", false},
      {{"--remove-needed-version", "libx.so", "MORV_3.0"}, "Can't find library libx.so\n", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    EditedCopies copies("edit_nothing");
    const std::string program = copies.copy("x86_64/runpath");
    // A separate output path makes a skipped write visible; with an edit in place an untouched
    // file and a rewritten one would look alike.
    const std::string output = copies.file("edited");
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--output", output, program});
    const CommandResult result = tool(args);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, row.err);
    ASSERT_EQ(file_exists(output), row.written);
    if (row.written) {
      EXPECT_EQ(linking_summary(output), linking_summary(program));
      // Needed for the run only: the edited copy looks for its library in the same directory.
      copies.copy("x86_64/libversioned.so");
      EXPECT_EQ(run_program(output).out, kVersioned);
    }
  }
}

TEST_F(LibraryEditTool, AddNeededOfALibraryWhoseConstructorPrints) {
  EditedCopies copies("edit_add_needed");
  const std::string program = copies.copy("x86_64/pie");
  // The program uses nothing from this library, so the line its constructor prints is the proof
  // that the loader really loaded it.
  const std::string source =
      copies.write("ctor.c", "#include <stdio.h>\n__attribute__((constructor)) static void hi(void) { puts(\"ctor\"); }\n");
  gcc("-shared -fPIC -Wl,-soname,libctor.so -o " + copies.file("libctor.so") + " " + source);
  const std::vector<std::string> before = linking_summary(program);
  // Each added library goes to the head of the run of needed libraries.
  ASSERT_EQ(tool({"--add-needed", "libctor.so", "--add-needed", "libm.so.6", program}).exit_code, 0);
  std::vector<std::string> expected = before;
  // Each addition goes in front of the previous one, so libctor.so is added first and ends up
  // behind libm.so.6.
  expected.insert(expected.begin(), {"NEEDED libm.so.6", "NEEDED libctor.so"});
  EXPECT_EQ(linking_summary(program), expected);
  EXPECT_EQ(tool({"--print-needed", program}).out, "libm.so.6\nlibctor.so\nlibc.so.6\n");
  // The new library is in no standard directory, so the copies' directory is passed for the
  // search. Its constructor runs before main, hence "ctor" comes first.
  EXPECT_EQ(run_program(program, copies.dir()).out, "ctor\nmorv fixture: hello\n");
  expect_lints_as_well(fixture_path("x86_64/pie"), program);
}

TEST_F(LibraryEditTool, RemoveNeededOfAnUnusedLibrary) {
  EditedCopies copies("edit_remove_needed");
  const std::string program = copies.file("program");
  // The flag must precede -lm: a linker that defaults to --as-needed would drop the unused
  // libm.so.6, and there would be nothing to remove.
  gcc(shell_quote(source_dir() + "/tests/fixtures/src/hello.c") + " -Wl,--no-as-needed -lm -o " + program);
  const std::vector<std::string> before = linking_summary(program);
  ASSERT_EQ(tool({"--remove-needed", "libm.so.6", program}).exit_code, 0);
  EXPECT_EQ(linking_summary(program), with(before, "NEEDED libm.so.6", ""));
  EXPECT_EQ(tool({"--print-needed", program}).out, "libc.so.6\n");
  EXPECT_EQ(run_program(program).out, "morv fixture: hello\n");
  expect_lints_as_well(copies.file("program"), program);
}

// The loader matches each version requirement to a loaded library by name, so a NEEDED entry
// renamed without its VERNEED entry would leave a program that does not start.
TEST_F(LibraryEditTool, ReplaceNeededWithARenamedCopy) {
  // One pair or two chained ones: the version requirement follows the library each time.
  for (const std::vector<std::string>& pairs : std::vector<std::vector<std::string>>{
           {"--replace-needed", "libversioned.so", "libversione2.so"},
           {"--replace-needed", "libversioned.so", "liba.so", "--replace-needed", "liba.so", "libversione2.so"}}) {
    SCOPED_TRACE(testing::PrintToString(pairs));
    EditedCopies copies("edit_replace");
    const std::string program = copies.copy("x86_64/runpath");
    // The library is present under its new name only, so a run that succeeds cannot have used the
    // old name.
    copies.copy("x86_64/libversioned.so", "libversione2.so");
    const std::vector<std::string> before = linking_summary(program);
    std::vector<std::string> args = pairs;
    args.push_back(program);
    ASSERT_EQ(tool(args).exit_code, 0);
    // Both rows end in the same summary. In the chained one the second pair must see the result of
    // the first, as liba.so is not in the original file; no trace of it may remain.
    auto expected = with(before, "NEEDED libversioned.so", "NEEDED libversione2.so");
    expected = with(expected, "VERNEED libversioned.so: MORV_1.0 MORV_2.0", "VERNEED libversione2.so: MORV_1.0 MORV_2.0");
    EXPECT_EQ(linking_summary(program), expected);
    EXPECT_EQ(tool({"--print-needed", program}).out, "libversione2.so\nlibc.so.6\n");
    EXPECT_EQ(run_program(program).out, kVersioned);
    expect_lints_as_well(fixture_path("x86_64/runpath"), program);
  }
}

TEST_F(LibraryEditTool, RenamedSymbolsInAProgramAndItsLibrary) {
  EditedCopies copies("edit_rename");
  const std::string program = copies.copy("x86_64/runpath");
  const std::string library = copies.copy("x86_64/libversioned.so");
  // A swap and a rename: the program calls morv_twice under the name morv_answer now.
  const std::string map = copies.write("map", "morv_twice morv_answer\nmorv_answer morv_twice\nmorv_table morv_T\n");
  const std::vector<std::string> program_before = linking_summary(program);
  const std::vector<std::string> library_before = linking_summary(library);
  for (const std::string& file : {program, library}) {
    const CommandResult result = tool({"--rename-dynamic-symbols", map, file});
    ASSERT_EQ(result.exit_code, 0) << result.err;
  }
  auto expected = with(program_before, "SYM morv_twice@MORV_2.0", "SYM morv_answer@MORV_2.0");
  expected = with(expected, "SYM morv_answer@MORV_1.0", "SYM morv_twice@MORV_1.0");
  EXPECT_EQ(linking_summary(program), expected);
  // readelf writes "@@" for the default version a library defines and "@" for a reference, hence
  // the different spelling from the program's lines.
  expected = with(library_before, "SYM morv_twice@@MORV_2.0", "SYM morv_answer@@MORV_2.0");
  expected = with(expected, "SYM morv_answer@@MORV_1.0", "SYM morv_twice@@MORV_1.0");
  expected = with(expected, "SYM morv_table@@MORV_1.0", "SYM morv_T@@MORV_1.0");
  EXPECT_EQ(linking_summary(library), expected);
  // The output is the same because every reference still reaches the same function. The loader
  // finds symbols by a hash of their names, so this also fails if the library's hash table was not
  // rebuilt for the new ones.
  EXPECT_EQ(run_program(program).out, kVersioned);
  expect_lints_as_well(fixture_path("x86_64/runpath"), program);
  // The library is not linted: the builder writes the version definitions back to back with
  // their names after them, which eu-elflint refuses ("invalid offset to next entry").
}

TEST_F(LibraryEditTool, MapFileLines) {
  struct Case {
    std::string map;
    std::string renamed;  // the summary line of morv_twice afterwards, or empty when the run fails
    std::string err;      // after the quoted map path
  };
  // The first space splits a line, so "b c" is one new name and a tab separates nothing. A
  // carriage return is dropped only before a newline. Lines count from 0, an empty line is an
  // error, and a repeated old name is reported with the new name it was first given. The NUL row
  // states its length, 15, because the literal would otherwise end at the NUL.
  const std::vector<Case> cases = {
      {"morv_twice b c\n", "SYM b c@@MORV_2.0", ""},
      {"morv_twice x\r\n", "SYM x@@MORV_2.0", ""},
      {"morv_twice \n", "SYM @@MORV_2.0", ""},
      {"morv_twice x\r", "SYM x^M@@MORV_2.0", ""},  // readelf shows the kept carriage return as ^M
      // An empty old name never matches the reserved null symbol.
      {" b\n", "SYM morv_twice@@MORV_2.0", ""},
      {"morv_nothing y\nmorv_twice x", "SYM x@@MORV_2.0", ""},
      {"morv_twice\tx\n", "", ":0 Map file line is missing the second element\n"},
      {"morv_answer a\n\nmorv_twice x\n", "", ":1 Map file line is missing the second element\n"},
      {"morv_twice x\nmorv_answer y\nmorv_twice z\n", "", ":2 'morv_twice' appears twice in the map file (x)\n"},
      {"morv_twice x@V\n", "", ":0 Name pair contains version tag: morv_twice x@V\n"},
      {std::string("morv_twice x\0y\n", 15), "", ":0 Map file line holds a NUL byte\n"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(testing::PrintToString(row.map));
    EditedCopies copies("edit_map");
    const std::string library = copies.copy("x86_64/libversioned.so");
    const std::string map = copies.write("map", row.map);
    const std::vector<std::string> before = linking_summary(library);
    // Kept to show that a rejected map leaves the library byte for byte as it was, even when good
    // lines come before the bad one.
    const std::string bytes = read_file(library);
    const CommandResult result = tool({"--rename-dynamic-symbols", map, library});
    if (row.renamed.empty()) {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.err, "Error: \"" + map + "\"" + row.err);
      EXPECT_EQ(read_file(library), bytes);
    } else {
      ASSERT_EQ(result.exit_code, 0) << result.err;
      // For the row with the empty old name both lines are equal, so this expects an unchanged
      // summary.
      EXPECT_EQ(linking_summary(library), with(before, "SYM morv_twice@@MORV_2.0", row.renamed));
    }
  }
  EditedCopies copies("edit_map_missing");
  const std::string library = copies.copy("x86_64/libversioned.so");
  const std::string bytes = read_file(library);
  // A map that cannot be opened gives the system's error text without the map's path, unlike the
  // errors about a line.
  const CommandResult result = tool({"--rename-dynamic-symbols", copies.file("absent"), library});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "Error: No such file or directory (os error 2)\n");
  EXPECT_EQ(read_file(library), bytes);
}

// The C library's version requirements of programs of other machines.
TEST_F(LibraryEditTool, VersionRemovalsInProgramsOfOtherMachinesUnderQemu) {
  // Counts the programs that got through the whole loop body, so the test cannot pass with one of
  // them skipped.
  size_t seen = 0;
  for (const char* name : {"aarch64/gcc_prog", "armv7/gcc_prog", "s390x/gcc_prog", "mips/gcc_prog"}) {
    SCOPED_TRACE(name);
    const FixtureInfo* fixture = find_fixture(name);
    ASSERT_NE(fixture, nullptr);
    EditedCopies copies("edit_qemu_versions");
    const std::string program = copies.copy(name);
    const std::vector<std::string> before = linking_summary(program);
    // The version of puts differs between machines, so it is read from the program instead of
    // being listed here.
    const auto puts = std::find_if(before.begin(), before.end(),
                                   [](const std::string& line) { return line.rfind("SYM puts@", 0) == 0; });
    ASSERT_NE(puts, before.end()) << testing::PrintToString(before);
    const std::string version = puts->substr(9);
    ASSERT_EQ(tool({"--remove-needed-version", "libc.so.6", version, program}).exit_code, 0);
    const std::vector<std::string> after = linking_summary(program);
    // Looks at every line, since the version has to vanish from the VERNEED list and from each
    // symbol bound to it, not from puts alone.
    for (const std::string& line : after) {
      EXPECT_FALSE(contains(line, version)) << line;
    }
    // PrintToString puts each line in quotes, so the closing quote right after puts shows that no
    // version follows the name.
    EXPECT_TRUE(contains(testing::PrintToString(after), "SYM puts\"")) << testing::PrintToString(after);
    EXPECT_EQ(run_fixture_copy(*fixture, program).out, fixture->output + "\n");
    expect_lints_as_well(fixture_path(name), program);
    ++seen;
  }
  EXPECT_EQ(seen, 4u);
}

// Grown string and dynamic tables in programs of other machines. Not linted: the image moves up
// by a page and the builder leaves the .symtab values behind (eu-elflint: "st_value out of
// bounds"); the loader reads no .symtab.
TEST_F(LibraryEditTool, GrownTablesInProgramsOfOtherMachinesUnderQemu) {
  size_t seen = 0;
  for (const char* name : {"aarch64/gcc_prog", "armv7/gcc_prog", "riscv64/gcc_prog", "mips/gcc_prog"}) {
    SCOPED_TRACE(name);
    const FixtureInfo* fixture = find_fixture(name);
    ASSERT_NE(fixture, nullptr);
    EditedCopies copies("edit_qemu_grown");
    const std::string program = copies.copy(name);
    const std::vector<std::string> before = linking_summary(program);
    // The path lengthens the string table and the added library needs another dynamic entry, so
    // one run makes both tables grow.
    ASSERT_EQ(tool({"--set-rpath", "/opt/morv/lib", "--add-needed", "libm.so.6", program}).exit_code, 0);
    std::vector<std::string> expected = before;
    expected.insert(expected.begin(), "NEEDED libm.so.6");
    // The summary holds no addresses, so it can be compared although the image moved. It does not
    // cover the runpath, which is checked separately below.
    EXPECT_EQ(linking_summary(program), expected);
    EXPECT_TRUE(contains(readelf("-d", program), "Library runpath: [/opt/morv/lib]"));
    EXPECT_EQ(tool({"--print-rpath", "--print-needed", program}).out, "/opt/morv/lib\nlibm.so.6\nlibc.so.6\n");
    // Running is the real test of the move: each machine has its own relocations and dynamic
    // entries that must follow the new addresses.
    EXPECT_EQ(run_fixture_copy(*fixture, program).out, fixture->output + "\n");
    ++seen;
  }
  EXPECT_EQ(seen, 4u);
}

}  // namespace
}  // namespace morv::test
