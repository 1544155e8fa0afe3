// The search-path, identity, stack and flag edits and the write, through the real tool on copies
// of the fixtures: each edit is read back with readelf and with the tool's own prints, and the
// edited program is run, natively or under qemu-user.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "support/fixtures.hpp"
#include "tool/edit_tool_support.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

const std::string kVersioned = "morv fixture: versioned 42 84\n";
const std::string kHello = "morv fixture: hello\n";
// Dynamic tag numbers for the byte patches, which turn one entry of an existing table into
// another.
constexpr unsigned kDtDebug = 21;
constexpr unsigned kDtNeeded = 1;
constexpr unsigned kDtRpath = 15;
constexpr unsigned kDtRunpath = 29;

class EditTool : public testing::Test {
 protected:
  void SetUp() override { require_tool_and_fixture("x86_64/pie"); }
};

// The search-path lines readelf shows, in table order.
std::vector<std::string> search_path_lines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string dynamic = readelf("-d", path);
  // "Library r" begins both "Library rpath:" and "Library runpath:" but not "Library soname:".
  // Moving one past each hit keeps find() from returning it again.
  for (size_t at = 0; (at = dynamic.find("Library r", at)) != std::string::npos; ++at) {
    lines.push_back(dynamic.substr(at, dynamic.find('\n', at) - at));
  }
  return lines;
}

// No edit option is given here, so the conversion alone rewrites the file. The first print still
// says "(legacy)" because it shows the entry as it was read, while readelf and the second run see
// the DT_RUNPATH written in between.
TEST_F(EditTool, APrintRunTurnsDtRpathIntoDtRunpath) {
  EditedCopies copies("edit_print_rpath");
  const std::string program = copies.copy("x86_64/rpath");
  // $ORIGIN stands for the program's own directory, so the library has to lie beside the copy for
  // the program to start.
  copies.copy("x86_64/libversioned.so");
  const CommandResult result = tool({"--print-rpath", program});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "$ORIGIN (legacy)\n");
  EXPECT_EQ(search_path_lines(program), std::vector<std::string>{"Library runpath: [$ORIGIN]"});
  EXPECT_EQ(run_program(program).out, kVersioned);
  expect_lints_as_well(fixture_path("x86_64/rpath"), program);
  // A second run finds nothing to convert and leaves the file alone.
  const fs::file_time_type written = fs::last_write_time(program);
  EXPECT_EQ(tool({"--print-rpath", program}).out, "$ORIGIN\n");
  EXPECT_EQ(fs::last_write_time(program), written);
}

TEST_F(EditTool, RemoveRpathLeavesTheLibraryToTheLibraryPath) {
  EditedCopies copies("edit_remove_rpath");
  const std::string program = copies.copy("x86_64/runpath");
  copies.copy("x86_64/libversioned.so");
  ASSERT_EQ(tool({"--remove-rpath", program}).exit_code, 0);
  EXPECT_TRUE(search_path_lines(program).empty());
  EXPECT_EQ(tool({"--print-rpath", program}).out, "");
  // The library still lies beside the program, so this failure comes from the removed entry.
  // Naming that same directory in LD_LIBRARY_PATH is then enough to make the program run.
  EXPECT_NE(run_program(program).exit_code, 0);
  EXPECT_EQ(run_program(program, copies.dir()).out, kVersioned);
  expect_lints_as_well(fixture_path("x86_64/runpath"), program);
}

// The search-path edits and the conversion. The "twice" fixture holds two DT_RPATH entries,
// $ORIGIN and the string of libc.so.6, made from its DT_DEBUG entry.
struct SearchPathCase {
  const char* fixture;
  std::vector<std::string> args;
  // In table order; an empty list means that readelf must show no search path at all.
  std::vector<std::string> readelf_lines;
  std::string printed;
  bool runs_alone;  // the library is found without LD_LIBRARY_PATH
};

TEST_F(EditTool, SearchPathEditsAndTheConversion) {
  // runs_alone is false where the new list, such as /y, takes the place of $ORIGIN and no longer
  // leads to libversioned.so. The pie rows run with either list, since that program does not
  // depend on this library. Where --add-rpath and --set-rpath meet, the added /a appears and /c
  // does not.
  const std::vector<SearchPathCase> cases = {
      {"runpath", {"--force-rpath"}, {"Library rpath: [$ORIGIN]"}, "$ORIGIN (legacy)\n", true},
      {"runpath", {"--force-rpath", "--set-rpath", "/y"}, {"Library rpath: [/y]"}, "/y (legacy)\n", false},
      {"runpath", {"--set-rpath", "/c"}, {"Library runpath: [/c]"}, "/c\n", false},
      {"rpath", {"--set-rpath", "/c"}, {"Library runpath: [/c]"}, "/c\n", false},
      {"twice", {"--print-needed"}, {"Library runpath: [$ORIGIN]"}, "$ORIGIN\n", true},
      {"pie", {"--set-rpath", ""}, {}, "", true},
      // These grow the string and dynamic tables.
      {"runpath", {"--add-rpath", "/a", "--add-rpath", "/b"}, {"Library runpath: [$ORIGIN:/a:/b]"}, "$ORIGIN:/a:/b\n",
       true},
      {"runpath", {"--add-rpath", "/a", "--set-rpath", "/c"}, {"Library runpath: [$ORIGIN:/a]"}, "$ORIGIN:/a\n", true},
      {"pie", {"--set-rpath", "/opt/lib"}, {"Library runpath: [/opt/lib]"}, "/opt/lib\n", true},
      {"pie", {"--force-rpath", "--add-rpath", "/opt/lib"}, {"Library rpath: [/opt/lib]"}, "/opt/lib (legacy)\n", true},
  };
  for (const SearchPathCase& row : cases) {
    SCOPED_TRACE(row.fixture + (" " + testing::PrintToString(row.args)));
    EditedCopies copies("edit_search_path");
    // "twice" is no fixture on disk: it starts as a copy of rpath and gets its second entry below.
    const std::string fixture = std::string("x86_64/") + (row.fixture == std::string("twice") ? "rpath" : row.fixture);
    const std::string program = copies.copy(fixture, "program");
    // The output lies in the same directory as the library, so $ORIGIN still leads the edited
    // program to it.
    const std::string output = copies.file("edited");
    copies.copy("x86_64/libversioned.so");
    if (row.fixture == std::string("twice")) {
      // DT_NEEDED already holds the offset of a valid string, so the second DT_RPATH can point at
      // it without the string table growing. The row then expects one runpath with the first list,
      // $ORIGIN.
      patch_dynamic_entry(program, kDtDebug, kDtRpath, dynamic_value(program, kDtNeeded));
    }
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--output", output, program});
    const CommandResult result = tool(args);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // This matters most for pie with the empty path: its entries come out unchanged, and still the
    // file has to be written.
    ASSERT_TRUE(file_exists(output)) << "the edit was not written";
    EXPECT_EQ(search_path_lines(output), row.readelf_lines);
    EXPECT_EQ(tool({"--print-rpath", output}).out, row.printed);
    const std::string expected = row.fixture == std::string("pie") ? kHello : kVersioned;
    EXPECT_EQ(run_program(output, row.runs_alone ? "" : copies.dir()).out, expected);
    expect_lints_as_well(fixture_path(fixture), output);
  }
}

TEST_F(EditTool, SetRpathToALibraryDirectory) {
  EditedCopies copies("edit_set_rpath");
  const std::string program = copies.copy("x86_64/runpath");
  fs::create_directory(copies.file("libraries"));
  copies.copy("x86_64/libversioned.so", "libraries/libversioned.so");
  // The library is only in the subdirectory, where $ORIGIN does not lead. The failure here shows
  // that the later success comes from the new path.
  EXPECT_NE(run_program(program).exit_code, 0);
  ASSERT_EQ(tool({"--set-rpath", copies.file("libraries"), program}).exit_code, 0);
  EXPECT_EQ(search_path_lines(program), std::vector<std::string>{"Library runpath: [" + copies.file("libraries") + "]"});
  EXPECT_EQ(tool({"--print-rpath", program}).out, copies.file("libraries") + "\n");
  EXPECT_EQ(run_program(program).out, kVersioned);
  expect_lints_as_well(fixture_path("x86_64/runpath"), program);
}

TEST_F(EditTool, SetInterpreterToACopyOfTheLoader) {
  size_t seen = 0;
  // Moving the AArch64 program's RW segment leaves the .symtab values behind (eu-elflint: "st_value
  // out of bounds"), a builder fault still open; the loader reads no .symtab, so the program runs.
  const std::vector<std::pair<const char*, bool>> programs = {{"x86_64/pie", true}, {"aarch64/gcc_prog", false}};
  for (const auto& [name, lint] : programs) {
    SCOPED_TRACE(name);
    const FixtureInfo* fixture = find_fixture(name);
    ASSERT_NE(fixture, nullptr);
    EditedCopies copies("edit_interpreter");
    const std::string program = copies.copy(name);
    const std::string interpreter = tool({"--print-interpreter", program}).out;
    // The check also keeps the size() - 1 below from wrapping around; that subtraction drops the
    // newline the print ends with.
    ASSERT_FALSE(interpreter.empty());
    // The loader of the other machine lives under its qemu sysroot.
    const std::string loader = fixture->sysroot + interpreter.substr(0, interpreter.size() - 1);
    // At 31 characters the name alone is longer than a usual path such as
    // /lib64/ld-linux-x86-64.so.2, so the new string cannot simply replace the old one in its
    // place.
    const std::string copy = copies.file("a-longer-name-for-the-loader.so");
    fs::copy_file(loader, copy);
    ASSERT_EQ(tool({"--set-interpreter", copy, program}).exit_code, 0);
    EXPECT_TRUE(contains(readelf("-l", program), "[Requesting program interpreter: " + copy + "]"));
    EXPECT_EQ(tool({"--print-interpreter", program}).out, copy + "\n");
    // The program is started through the path stored in it, so the right output shows that the
    // copied loader works and not just that the string was changed.
    EXPECT_EQ(run_fixture_copy(*fixture, program).out, fixture->output + "\n");
    if (lint) {
      expect_lints_as_well(fixture_path(name), program);
    }
    ++seen;
  }
  EXPECT_EQ(seen, 2u);
}

TEST_F(EditTool, SetSonameIsWhatALinkedProgramRecords) {
  // Three situations: a name as long as "libversioned.so" (15 characters), a longer one, and a
  // name for a library linked without any DT_SONAME, where the entry itself has to be added.
  for (const std::string soname : {"libversionex.so", "libversioned-and-longer.so", "libadded.so"}) {
    SCOPED_TRACE(soname);
    EditedCopies copies("edit_soname");
    const std::string library = copies.file("libmorv.so");
    if (soname == "libadded.so") {
      const std::string source = copies.write("a.c", "int morv_a(void) { return 1; }\n");
      gcc("-shared -fPIC -o " + library + " " + source);
      ASSERT_FALSE(contains(readelf("-d", library), "SONAME"));
    } else {
      fs::copy_file(fixture_path("x86_64/libversioned.so"), library);
    }
    ASSERT_EQ(tool({"--set-soname", soname, library}).exit_code, 0);
    EXPECT_TRUE(contains(readelf("-d", library), "Library soname: [" + soname + "]"));
    EXPECT_EQ(tool({"--print-soname", library}).out, soname + "\n");
    const std::string main = copies.write("main.c", "int main(void) { return 0; }\n");
    // main.c uses nothing from the library, so a linker that drops unused libraries by default
    // would record no dependency without --no-as-needed.
    gcc(main + " -Wl,--no-as-needed " + library + " -o " + copies.file("program"));
    // The linker records the DT_SONAME and not the file name libmorv.so it was given. The loader
    // will therefore look for a file of that name, which is why the library is copied under it
    // before the run.
    EXPECT_TRUE(contains(readelf("-d", copies.file("program")), "Shared library: [" + soname + "]"));
    fs::copy_file(library, copies.file(soname));
    EXPECT_EQ(run_program(copies.file("program"), copies.dir()).exit_code, 0);
  }
}

TEST_F(EditTool, DynamicEntriesAddedToALibrary) {
  EditedCopies copies("edit_add_entries");
  const std::string library = copies.file("libplain.so");
  gcc("-shared -fPIC -o " + library + " " + copies.write("a.c", "int morv_a(void) { return 1; }\n"));
  const std::string before = readelf("-d", library);
  ASSERT_FALSE(contains(before, "(DEBUG)") || contains(before, "FLAGS_1")) << before;
  // The tool edits the library in place, so the state before the edit is kept for the lint
  // comparison.
  fs::copy_file(library, copies.file("libplain.orig"));
  ASSERT_EQ(tool({"--add-debug-tag", "--no-default-lib", library}).exit_code, 0);
  const std::string after = readelf("-d", library);
  EXPECT_TRUE(contains(after, "(DEBUG)              0x0")) << after;
  EXPECT_TRUE(contains(after, "(FLAGS_1)            Flags: NODEFLIB")) << after;
  expect_lints_as_well(copies.file("libplain.orig"), library);
  // A file that holds DT_DEBUG already is left alone.
  const std::string program = copies.copy("x86_64/pie");
  ASSERT_EQ(tool({"--add-debug-tag", "--output", copies.file("unchanged"), program}).exit_code, 0);
  // With --output the input would not show whether a write took place; a file that was never
  // created does.
  EXPECT_FALSE(file_exists(copies.file("unchanged")));
}

TEST_F(EditTool, BothSearchPathKindsFailAfterThePrints) {
  EditedCopies copies("edit_mixing");
  const std::string program = copies.copy("x86_64/runpath");
  // Turns DT_DEBUG into a DT_RPATH that shares the string offset of the DT_RUNPATH. Both entries
  // then read $ORIGIN, and the two lines printed below differ only in the "(legacy)" mark.
  patch_dynamic_entry(program, kDtDebug, kDtRpath, dynamic_value(program, kDtRunpath));
  const std::string before = read_file(program);
  const CommandResult result = tool({"--print-rpath", "--set-rpath", "/x", program});
  // The error comes after the prints and before the write: the output is complete, the exit code
  // is 1 and the file keeps its bytes.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "$ORIGIN\n$ORIGIN (legacy)\n");
  EXPECT_EQ(result.err, "Error: MixingRpathRunPath\n");
  EXPECT_EQ(read_file(program), before);
  // --remove-rpath comes before the check and takes both away.
  ASSERT_EQ(tool({"--remove-rpath", program}).exit_code, 0);
  EXPECT_TRUE(search_path_lines(program).empty());
}

// Needs liba.so and libb.so: d1 holds a, d2 a and b, d3 b.
class ShrinkRpathTool : public EditTool {
 protected:
  void SetUp() override {
    EditTool::SetUp();
    // An ASSERT that fails inside EditTool::SetUp() returns from there only, so without this check
    // the setup would go on and call gcc for a test that has already failed.
    if (HasFatalFailure()) {
      return;
    }
    for (const char* dir : {"d1", "d2", "d3"}) {
      fs::create_directory(copies_.file(dir));
    }
    const std::string a = copies_.write("a.c", "int morv_a(void) { return 1; }\n");
    const std::string b = copies_.write("b.c", "int morv_b(void) { return 2; }\n");
    // The soname is what a program linked against the library records as needed, so it has to
    // equal the file name that is looked up in d1, d2 and d3.
    gcc("-shared -fPIC -Wl,-soname,liba.so -o " + copies_.file("d2/liba.so") + " " + a);
    gcc("-shared -fPIC -Wl,-soname,libb.so -o " + copies_.file("d2/libb.so") + " " + b);
    fs::copy_file(copies_.file("d2/liba.so"), copies_.file("d1/liba.so"));
    fs::copy_file(copies_.file("d2/libb.so"), copies_.file("d3/libb.so"));
    // The program prints 1 + 2 = 3, which it can do only when both libraries were found.
    main_ = copies_.write("main.c",
                          "#include <stdio.h>\nint morv_a(void);\nint morv_b(void);\n"
                          "int main(void) { printf(\"%d\\n\", morv_a() + morv_b()); return 0; }\n");
  }

  std::string dir(const char* name) const { return copies_.file(name); }

  // Links a program that needs both libraries, with this search path.
  std::string program(const std::string& runpath) const {
    const std::string path = copies_.file("program");
    // --enable-new-dtags asks for a DT_RUNPATH, so the shrunk list is not mixed up with a
    // conversion from DT_RPATH. The source comes before -la and -lb because a linker may drop a
    // library that nothing before it uses. The rpath argument is quoted so that the shell does not
    // expand $ORIGIN.
    gcc(shell_quote(main_) + " -L" + dir("d2") + " -la -lb -Wl,--enable-new-dtags " +
        shell_quote("-Wl,-rpath," + runpath) + " -o " + path);
    return path;
  }

  EditedCopies copies_{"edit_shrink"};
  std::string main_;
};

TEST_F(ShrinkRpathTool, KeepsTheDirectoriesThatServeANeededLibrary) {
  const std::string d1 = dir("d1"), d2 = dir("d2"), d3 = dir("d3");
  struct Case {
    std::string runpath;
    std::vector<std::string> prefixes;
    std::string shrunk;
  };
  // A directory stays when it is the first to hold a library still looked for. In the second row
  // d3 serves libb.so and d2 then serves liba.so, so both stay and /nowhere goes. In the third row
  // the prefix refuses d1 and d3 beforehand, and d2 serves both libraries alone. In the last row
  // d2 is refused, while the entries starting with '$' or '@' are kept without a test.
  const std::vector<Case> cases = {
      {d1 + ":" + d2 + ":" + d3, {}, d1 + ":" + d2},
      {"/nowhere:" + d3 + ":" + d2, {}, d3 + ":" + d2},
      {d1 + ":" + d2 + ":" + d3, {d2}, d2},
      {d1 + ":" + d2 + ":" + d3, {"/other:"}, d1 + ":" + d2},  // the empty prefix allows all
      {"$ORIGIN/../lib:" + d2 + ":${ORIGIN}/x:@x/lib", {"/other"}, "$ORIGIN/../lib:${ORIGIN}/x:@x/lib"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.runpath);
    const std::string path = program(row.runpath);
    std::vector<std::string> args{"--shrink-rpath"};
    for (const std::string& prefix : row.prefixes) {
      args.insert(args.end(), {"--allowed-rpath-prefixes", prefix});
    }
    args.push_back(path);
    ASSERT_EQ(tool(args).exit_code, 0);
    EXPECT_EQ(search_path_lines(path), std::vector<std::string>{"Library runpath: [" + row.shrunk + "]"});
    EXPECT_EQ(tool({"--print-rpath", path}).out, row.shrunk + "\n");
    // The list with '$' has lost d2, the one directory in it that holds the libraries, so that
    // program is not started.
    if (!contains(row.shrunk, "$")) {
      EXPECT_EQ(run_program(path).out, "3\n");
    }
  }
}

TEST_F(ShrinkRpathTool, ALibraryWithoutNeededLibrariesKeepsOnlyWhatTheLoaderExpands) {
  const std::string library = copies_.file("libplain.so");
  // -nostdlib keeps libc out of the needed libraries, so there is nothing for d1 to serve and it
  // goes although it holds liba.so. The quotes keep $ORIGIN from the shell.
  gcc("-shared -fPIC -nostdlib -Wl,--enable-new-dtags " + shell_quote("-Wl,-rpath," + dir("d1") + ":$ORIGIN") +
      " -o " + library + " " + copies_.file("a.c"));
  ASSERT_EQ(tool({"--shrink-rpath", library}).exit_code, 0);
  EXPECT_EQ(search_path_lines(library), std::vector<std::string>{"Library runpath: [$ORIGIN]"});
}

struct OsAbiCase {
  const char* name;
  char byte;
  // readelf and the tool name the same byte differently: 3 is "UNIX - GNU" to the one and "Linux"
  // to the other, and readelf has no name for 4.
  const char* readelf_text;
  const char* printed;
};

TEST_F(EditTool, EveryAcceptedOsAbiName) {
  const std::vector<OsAbiCase> cases = {
      {"sysv", 0, "UNIX - System V", "System V"},      {"System V", 0, "UNIX - System V", "System V"},
      {"system-v", 0, "UNIX - System V", "System V"},  {"HP-UX", 1, "UNIX - HP-UX", "HP-UX"},
      {"netbsd", 2, "UNIX - NetBSD", "NetBSD"},        {"gnu", 3, "UNIX - GNU", "Linux"},
      {"LINUX", 3, "UNIX - GNU", "Linux"},             {"hurd", 4, "<unknown: 4>", "GNU Hurd"},
      {"gnu hurd", 4, "<unknown: 4>", "GNU Hurd"},     {"Gnu-Hurd", 4, "<unknown: 4>", "GNU Hurd"},
      {"solaris", 6, "UNIX - Solaris", "Solaris"},     {"aix", 7, "UNIX - AIX", "AIX"},
      {"irix", 8, "UNIX - IRIX", "IRIX"},              {"FreeBSD", 9, "UNIX - FreeBSD", "FreeBSD"},
      {"tru64", 10, "UNIX - TRU64", "Tru64"},          {"openbsd", 12, "UNIX - OpenBSD", "OpenBSD"},
      {"openvms", 13, "VMS - OpenVMS", "OpenVMS"},
  };
  EditedCopies copies("edit_os_abi");
  // One copy is edited row after row, so each row starts from the byte the row before it left.
  const std::string program = copies.copy("x86_64/pie");
  for (const OsAbiCase& row : cases) {
    SCOPED_TRACE(row.name);
    // The print shows the file as it was read, before the edit of the same run.
    const CommandResult result = tool({"--set-os-abi", row.name, "--print-os-abi", program});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Byte 7 of the ELF identification is the OS ABI; reading it directly does not depend on how
    // either program names the value.
    EXPECT_EQ(read_file(program).at(7), row.byte);
    EXPECT_TRUE(contains(readelf("-h", program), std::string("OS/ABI:                            ") + row.readelf_text));
    EXPECT_EQ(tool({"--print-os-abi", program}).out, row.printed + std::string("\n"));
    // Linux loads a program whatever its OS ABI byte says.
    EXPECT_EQ(run_program(program).out, kHello);
  }
  // eu-elflint knows the GNU and System V ABIs only.
  ASSERT_EQ(tool({"--set-os-abi", "linux", program}).exit_code, 0);
  expect_lints_as_well(fixture_path("x86_64/pie"), program);
  for (const char* refused : {"hpux", "3", ""}) {
    const std::string before = read_file(program);
    const CommandResult result = tool({"--set-os-abi", refused, program});
    EXPECT_EQ(result.exit_code, 1) << refused;
    EXPECT_EQ(result.err, "Error: unrecognized OS ABI\n") << refused;
    // The refused name ends the run before the write, so the bytes have to be the same as before,
    // even with the model marked as modified.
    EXPECT_EQ(read_file(program), before) << refused;
  }
}

// The GNU_STACK line readelf shows for a 64-bit file.
std::string stack_line(const char* flags, const char* align) {
  // Offset, addresses and sizes are all zero, since the header describes no bytes of the file. The
  // spacing follows readelf's columns, because the caller searches for the line as a whole.
  return std::string("GNU_STACK      0x000000 0x0000000000000000 0x0000000000000000 0x000000 0x000000 ") + flags +
         " " + align;
}

TEST_F(EditTool, ExecStackSetAndClear) {
  struct Case {
    const char* fixture;
    std::vector<std::string> args;
    const char* flags;
    const char* printed;
    bool written;
  };
  // The first three rows change the X flag and are written; with both options given, clearing wins
  // in spite of its place on the command line. The last two ask for what the file already has, so
  // no output may appear.
  const std::vector<Case> cases = {
      {"x86_64/pie", {"--set-execstack"}, "RWE", "execstack: X\n", true},
      {"x86_64/execstack", {"--clear-execstack"}, "RW ", "execstack: -\n", true},
      {"x86_64/execstack", {"--set-execstack", "--clear-execstack"}, "RW ", "execstack: -\n", true},
      {"x86_64/pie", {"--clear-execstack"}, "RW ", "execstack: -\n", false},
      {"x86_64/execstack", {"--set-execstack"}, "RWE", "execstack: X\n", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.fixture + (" " + testing::PrintToString(row.args)));
    EditedCopies copies("edit_execstack");
    const std::string program = copies.copy(row.fixture);
    const std::string output = copies.file("edited");
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--output", output, program});
    ASSERT_EQ(tool(args).exit_code, 0);
    // An ASSERT, because the next line picks the file to inspect by this value: without a write
    // there is no output, and the unchanged input is read instead.
    ASSERT_EQ(file_exists(output), row.written);
    const std::string result = row.written ? output : program;
    EXPECT_TRUE(contains(readelf("-l", result), stack_line(row.flags, "0x10"))) << readelf("-l", result);
    EXPECT_EQ(tool({"--print-execstack", result}).out, row.printed);
    EXPECT_EQ(run_program(result).out, kHello);
    expect_lints_as_well(program, result);
  }
}

TEST_F(EditTool, SetExecStackAddsTheMissingHeader) {
  EditedCopies copies("edit_add_stack");
  const std::string program = copies.copy("x86_64/pie");
  hide_gnu_stack(program);
  EXPECT_EQ(tool({"--print-execstack", program}).out, "execstack: ?\n");
  // With no GNU_STACK header there is nothing to clear, so the run modifies nothing and creates no
  // output file. Only setting the flag adds a header.
  ASSERT_EQ(tool({"--clear-execstack", "--output", copies.file("unchanged"), program}).exit_code, 0);
  EXPECT_FALSE(file_exists(copies.file("unchanged")));
  ASSERT_EQ(tool({"--set-execstack", program}).exit_code, 0);
  const std::string headers = readelf("-l", program);
  EXPECT_TRUE(contains(headers, "GNU_STACK")) << headers;
  // The added header has alignment 1, unlike the 0x10 expected of the headers the linker wrote.
  EXPECT_TRUE(contains(headers, " 0x000000 0x000000 RWE 0x1\n")) << headers;
  EXPECT_EQ(tool({"--print-execstack", program}).out, "execstack: X\n");
  EXPECT_EQ(run_program(program).out, kHello);
  expect_lints_as_well(fixture_path("x86_64/pie"), program);
}

// powerpc64 -static links no PT_GNU_STACK, and a program at fixed addresses has no room for
// another header: its notes move to the end of the text, the table stays behind the ELF header,
// and strip keeps it there.
TEST_F(EditTool, SetExecStackOnAStaticProgramSurvivesStrip) {
  const FixtureInfo* fixture = find_fixture("ppc64/static");
  ASSERT_NE(fixture, nullptr);
  EditedCopies copies("edit_static_stack");
  const std::string program = copies.copy("ppc64/static");
  ASSERT_FALSE(contains(readelf("-l", program), "GNU_STACK"));
  ASSERT_EQ(tool({"--set-execstack", program}).exit_code, 0);
  const std::string headers = readelf("-l", program);
  // 64 is the size of the 64-bit ELF header, so the enlarged program header table still starts
  // directly behind it.
  EXPECT_TRUE(contains(headers, "starting at offset 64\n")) << headers;
  EXPECT_TRUE(contains(headers, " RWE 0x1\n")) << headers;
  EXPECT_EQ(tool({"--print-execstack", program}).out, "execstack: X\n");
  EXPECT_EQ(run_fixture_copy(*fixture, program).out, fixture->output + "\n");
  expect_lints_as_well(fixture_path("ppc64/static"), program);
  // The notes have moved within the file, but their content must read the same as in the fixture.
  EXPECT_EQ(readelf("-n", program), readelf("-n", fixture_path("ppc64/static")));
  const std::string stripped = copies.file("stripped");
  // strip lays the file out anew from its headers, so a program that still runs afterwards shows
  // that the edited layout also holds for other tools.
  ASSERT_EQ(run_command({"powerpc64-linux-gnu-strip", "-o", stripped, program}).exit_code, 0);
  EXPECT_EQ(run_fixture_copy(*fixture, stripped).out, fixture->output + "\n");
}

TEST_F(EditTool, EditsOfProgramsOfOtherMachinesStillRunUnderQemu) {
  size_t seen = 0;
  for (const char* name : {"aarch64/gcc_prog", "armv7/gcc_prog", "riscv64/gcc_prog", "mips/gcc_prog"}) {
    SCOPED_TRACE(name);
    const FixtureInfo* fixture = find_fixture(name);
    ASSERT_NE(fixture, nullptr);
    EditedCopies copies("edit_qemu");
    const std::string program = copies.copy(name);
    // Two edits in one run, so the model is written once with both. The prints further down come
    // from a separate run and therefore show what reached the file.
    ASSERT_EQ(tool({"--set-os-abi", "linux", "--clear-execstack", program}).exit_code, 0);
    EXPECT_TRUE(contains(readelf("-h", program), "UNIX - GNU"));
    EXPECT_TRUE(contains(readelf("-l", program), "GNU_STACK")) << readelf("-l", program);
    EXPECT_EQ(tool({"--print-os-abi", "--print-execstack", program}).out, "Linux\nexecstack: -\n");
    EXPECT_EQ(run_fixture_copy(*fixture, program).out, fixture->output + "\n");
    expect_lints_as_well(fixture_path(name), program);
    ++seen;
  }
  EXPECT_EQ(seen, 4u);
}

TEST_F(EditTool, NoDefaultLibKeepsTheLoaderOutOfTheDefaultDirectories) {
  EditedCopies copies("edit_nodeflib");
  const std::string program = copies.copy("x86_64/pie");
  ASSERT_EQ(tool({"--no-default-lib", program}).exit_code, 0);
  // PIE was in the flags before; NODEFLIB has to be added to it and not replace it.
  EXPECT_TRUE(contains(readelf("-d", program), "Flags: NODEFLIB PIE")) << readelf("-d", program);
  // libc is found only where the library path says now.
  const CommandResult alone = run_program(program);
  EXPECT_NE(alone.exit_code, 0);
  EXPECT_TRUE(contains(alone.err, "libc.so.6")) << alone.err;
  // gcc prints the path with a newline at its end; taking the parent directory drops the file name
  // and the newline together.
  const std::string libc_dir = fs::path(run_command("gcc -print-file-name=libc.so.6").out).parent_path().string();
  EXPECT_EQ(run_program(program, libc_dir).out, kHello);
  expect_lints_as_well(fixture_path("x86_64/pie"), program);
  // A program without DT_FLAGS_1 gets one.
  const std::string plain = copies.copy("x86_64/nopie");
  ASSERT_FALSE(contains(readelf("-d", plain), "FLAGS_1"));
  ASSERT_EQ(tool({"--no-default-lib", plain}).exit_code, 0);
  EXPECT_TRUE(contains(readelf("-d", plain), "Flags: NODEFLIB")) << readelf("-d", plain);
  EXPECT_NE(run_program(plain).exit_code, 0);
  EXPECT_EQ(run_program(plain, libc_dir).out, kHello);
  expect_lints_as_well(fixture_path("x86_64/nopie"), plain);
}

TEST_F(EditTool, ModeOfTheOutput) {
  EditedCopies copies("edit_mode");
  const std::string program = copies.copy("x86_64/pie");
  const std::string created = copies.file("created");
  const std::string existing = copies.file("existing");
  fs::copy_file(program, existing);
  ::chmod(existing.c_str(), 0644);
  for (const std::string& output : {created, existing}) {
    // The umask would strip the group and other bits from a file as it is created. The new file is
    // expected to have 0755 all the same, so its mode cannot rest on the creation alone.
    const CommandResult result = run_command("umask 077; " + shell_quote(tool_path()) + " --set-os-abi netbsd --output " +
                                             shell_quote(output) + " " + shell_quote(program));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(tool({"--print-os-abi", output}).out, "NetBSD\n");
  }
  struct stat status {};
  ASSERT_EQ(::stat(created.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  EXPECT_EQ(run_program(created).out, kHello);
  // An output that was there before keeps its own mode, 0644, and does not get the 0755 of a new
  // file.
  ASSERT_EQ(::stat(existing.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
  // Prints only, on a file without DT_RPATH: nothing is modified, so nothing is created.
  const std::string untouched = copies.file("untouched");
  EXPECT_EQ(tool({"--print-needed", "--output", untouched, program}).exit_code, 0);
  EXPECT_FALSE(file_exists(untouched));
}

// A write that cannot happen fails the file and leaves its input as it was.
TEST_F(EditTool, AFailedWriteLeavesTheInput) {
  EditedCopies copies("edit_failed_write");
  ::chmod(copies.dir().c_str(), 0755);
  const std::string program = copies.copy("x86_64/pie");
  const std::string read_only = copies.copy("x86_64/pie", "read_only");
  ::chmod(read_only.c_str(), 0444);
  const std::string untyped = copies.copy("x86_64/pie", "untyped");
  patch_file(untyped, 16, std::string(2, '\0'));  // e_type ET_NONE
  // root writes through any mode, so the read-only case runs as nobody then.
  const std::string as_user = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  struct Case {
    // The file whose bytes must stay as they were. In the read-only row that is the output, which
    // is why the loop also compares the program itself.
    std::string input;
    std::string line;
  };
  const std::string edit = shell_quote(tool_path()) + " --set-os-abi netbsd ";
  // Each row fails for its own reason: an output the user may not write, an output in a directory
  // that does not exist, and an ELF file whose type is ET_NONE. The last one has no --output and
  // would be written in place.
  const std::vector<Case> cases = {
      {read_only, as_user + edit + "--output " + shell_quote(read_only) + " " + shell_quote(program)},
      {program, edit + "--output " + shell_quote(copies.file("missing/out")) + " " + shell_quote(program)},
      {untyped, edit + shell_quote(untyped)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.line);
    const std::string before = read_file(row.input);
    const std::string input_before = read_file(program);
    const CommandResult result = run_command(row.line);
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_TRUE(contains(result.err, "Error: ")) << result.err;
    EXPECT_EQ(read_file(row.input), before);
    EXPECT_EQ(read_file(program), input_before);
  }
  // The failed write must not have created the directory on its way either.
  EXPECT_FALSE(file_exists(copies.file("missing")));
}

}  // namespace
}  // namespace morv::test
