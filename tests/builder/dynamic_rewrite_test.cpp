// The dynamic tables rewritten where they stand, end to end: every fixture and a sample of the
// machine's files, unmodified and after shrinking edits, must read as before with readelf, still
// run with every symbol bound at start-up, and come out byte-identical from a second rewrite.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/note.hpp"
#include "elf/parser/parser.hpp"
#include "elf/symbol.hpp"
#include "elf/sysv_hash.hpp"
#include "elf/segment.hpp"
#include "support/captured_log.hpp"
#include "support/fixtures.hpp"
#include "support/system_files.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// The tool's configuration: every dynamic table rebuilt, notes of core files only.
BuilderConfig dynamic_tables_config() { return BuilderConfig{}; }

// The buffer is sized from the file before the read, so the file must be complete and closed by
// then.
std::vector<uint8_t> bytes_of(const std::string& path) {
  std::vector<uint8_t> bytes(fs::file_size(path));
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// What readelf shows of the dynamic tables, without what a rebuilt string table or the new
// place of the Verdaux records may change: the string table's size and record offsets.
std::string dynamic_view(const std::string& path) {
  // The C locale keeps readelf's labels untranslated; the searches below and in the tests match
  // its English text.
  const CommandResult run = run_command({"env", "LC_ALL=C", "readelf", "-W", "-d", "--dyn-syms", "-V", "-I", "-n", path});
  EXPECT_EQ(run.exit_code, 0) << path << ": " << run.err;
  std::istringstream in(run.out);
  std::string view;
  std::string line;
  while (std::getline(in, line)) {
    if (const size_t strsz = line.find("(STRSZ)"); strsz != std::string::npos) {
      // "(STRSZ)" is 7 characters long, so the line is cut right after the tag: the entry must
      // still be present, but its value is not compared.
      line.resize(strsz + 7);
    }
    // The relocation tables' sizes and counts are theirs to set (their own tests check them):
    // a RELASZ that also covered DT_JMPREL, or a RELACOUNT, may be written anew.
    if (line.find("(RELASZ)") != std::string::npos || line.find("(RELSZ)") != std::string::npos ||
        line.find("(RELACOUNT)") != std::string::npos || line.find("(RELCOUNT)") != std::string::npos) {
      continue;
    }
    // "  0x001c: Rev: 1 ..." in the version sections.
    const size_t start = line.find_first_not_of(' ');
    const size_t colon = line.find(": ");
    // Strips the record offset. In "  0x001c: Rev: 1", start is 2 and colon is 8, and all between
    // "0x" and the colon is hexadecimal, so 8 characters go and "  Rev: 1" is left. The npos test
    // comes first because compare() throws on a start beyond the line.
    if (start != std::string::npos && line.compare(start, 2, "0x") == 0 && colon != std::string::npos &&
        line.find_first_not_of("0123456789abcdef", start + 2) == colon) {
      line.erase(start, colon + 2 - start);
    }
    view += line;
    view += '\n';
  }
  return view;
}

Status rewrite(Binary& binary, const std::string& output, std::string* log = nullptr,
               BuilderConfig config = dynamic_tables_config()) {
  Status written;
  // Log lines are captured around the write alone, so a test can search them for the reason of a
  // failure. The status is handed back unchecked, since some tests expect the write to fail.
  const std::string lines = captured_log([&] { written = binary.write(output, config); });
  if (log != nullptr) {
    *log = lines;
  }
  return written;
}

// Gives the tests output paths next to the fixtures and removes them afterwards. Paths go into
// made_ before the files exist, so TearDown() also cleans up after a test that stopped half-way.
class DynamicRewrite : public testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& path : made_) {
      // The error_code overload does not throw, and a path that was never created is no error, as
      // in the tests where the write must fail.
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  }
  // Next to the input, so that a program finds its libraries through $ORIGIN.
  std::string beside(const std::string& input, const std::string& suffix) {
    // The process number keeps test processes running at the same time from writing over each
    // other's outputs. The suffix alone separates outputs of one input, so a second call with the
    // same suffix gives the same path.
    made_.push_back(input + "." + suffix + "-" + std::to_string(getpid()));
    return made_.back();
  }

  // Rewrites the parsed file twice: the first output must read as `expected` does, the second
  // must equal the first byte for byte.
  void expect_rewritten(Binary& binary, const std::string& expected_view, const std::string& output) {
    std::string log;
    // A failed ASSERT leaves this helper only; the calling test goes on with its next statement.
    ASSERT_TRUE(rewrite(binary, output, &log).ok()) << log;
    EXPECT_EQ(dynamic_view(output), expected_view);
    // The second round starts from the written file, not from the binary in memory, so it shows
    // that the output parses and that rewriting has settled.
    std::unique_ptr<Binary> again = Parser::parse(output);
    ASSERT_NE(again, nullptr);
    const std::string second = output + ".again";
    made_.push_back(second);
    ASSERT_TRUE(rewrite(*again, second, &log).ok()) << log;
    EXPECT_TRUE(bytes_of(output) == bytes_of(second)) << "the second rewrite differs";
  }

  std::vector<std::string> made_;
};

// Runs a rewritten program and looks for the fixture's expected text in its output. LD_BIND_NOW=1
// makes the loader resolve all functions at start-up, so a damaged symbol, version or hash table
// shows even for functions the run does not call.
void expect_runs(const FixtureInfo& fixture, const std::string& path, const std::string& environment = "") {
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  std::vector<std::string> argv = fixture_run_argv(fixture);
  // The last word of the fixture's command must be the program, as it is replaced by the rewritten
  // file; what stands before it is kept. With an extra variable the command becomes env,
  // LD_BIND_NOW=1, the variable, then the rest, which is why the insertion is at index 2.
  argv.back() = path;
  argv.insert(argv.begin(), {"env", "LD_BIND_NOW=1"});
  if (!environment.empty()) {
    argv.insert(argv.begin() + 2, environment);
  }
  const CommandResult run = run_command(argv);
  EXPECT_EQ(run.exit_code, 0) << fixture.name << ": " << run.err;
  EXPECT_NE(run.out.find(fixture.output), std::string::npos) << fixture.name << ": " << run.out;
}

TEST_F(DynamicRewrite, EveryFixtureReadsAsBeforeRunsAndRewritesToTheSameBytes) {
  size_t rewritten = 0;
  size_t ran = 0;
  for (const FixtureInfo& fixture : load_manifest()) {
    // Relocatable objects are left out: they are input for the linker and have no dynamic section.
    if (fixture.type == "REL") {
      continue;
    }
    SCOPED_TRACE(fixture.name);
    const std::string input = fixture_path(fixture.name);
    std::unique_ptr<Binary> binary = Parser::parse(input);
    ASSERT_NE(binary, nullptr);
    const std::string output = beside(input, "dyn");
    expect_rewritten(*binary, dynamic_view(input), output);
    ++rewritten;
    if (fixture.runnable()) {
      expect_runs(fixture, output);
      ++ran;
    }
  }
  // These floors keep the test from passing on an empty or much reduced manifest, where the loop
  // would check little or nothing.
  EXPECT_GE(rewritten, 35u);
  EXPECT_GE(ran, 18u);
}

TEST_F(DynamicRewrite, SystemFilesReadAsBefore) {
  const std::vector<std::string> files = sample_system_files(50, false);
  ASSERT_GE(files.size(), 50u);
  const ScratchDir dir("dynamic_rewrite_system");
  for (const std::string& file : files) {
    SCOPED_TRACE(file);

    std::unique_ptr<Binary> binary = Parser::parse(file);
    ASSERT_NE(binary, nullptr);
    // All files share one output name, so each round overwrites the previous outputs and the
    // directory does not grow with the sample.
    expect_rewritten(*binary, dynamic_view(file), dir.file("out"));
  }
}

// The view of the input without the lines that name `gone`.
std::string view_without(const std::string& path, const std::string& gone) {
  std::istringstream in(dynamic_view(path));
  std::string view;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(gone) == std::string::npos) {
      view += line + "\n";
    }
  }
  return view;
}

// Each dynamic entry count line is followed by the entries; an edit that removes entries
// changes the count as well.
std::string without_entry_count(std::string view) {
  // Turns "... contains 27 entries:" into "... entries:". Only the first such place is touched,
  // and a view without it is returned unchanged.
  const size_t at = view.find(" contains ");
  const size_t end = view.find(" entries:", at);
  if (at != std::string::npos && end != std::string::npos) {
    view.erase(at, end - at);
  }
  return view;
}

// Removes one kind of dynamic entry and expects the readelf view to differ from the input's by
// just those lines and the entry count. The programs must then still run, with a substitute for
// the removed search path where they need one.
TEST_F(DynamicRewrite, ShrinkingEditsReadAsExpectedAndStillRun) {
  struct Case {
    const char* fixture;
    // Matched as plain text. The brackets in "[libm.so.6]" confine the match to lines that show
    // the name that way, so one that reads "File: libm.so.6" is still expected in the output.
    const char* gone;  // what readelf no longer shows
    void (*edit)(Binary&);
    // Stands in for the removed DT_RUNPATH. The "." is relative, so it works only while the
    // working directory is the fixture's.
    const char* environment;
  };
  const Case cases[] = {
      {"x86_64/runpath", "(RUNPATH)", [](Binary& b) { b.remove_dynamic_entries(DynamicTag::RUNPATH); },
       "LD_LIBRARY_PATH=."},
      {"i386/runpath", "(RUNPATH)", [](Binary& b) { b.remove_dynamic_entries(DynamicTag::RUNPATH); },
       "LD_LIBRARY_PATH=."},
      {"x86_64/audit", "[libm.so.6]", [](Binary& b) { b.remove_library("libm.so.6"); }, ""},
      {"x86_64/fnptr", "(RUNPATH)", [](Binary& b) { b.remove_dynamic_entries(DynamicTag::RUNPATH); },
       "LD_LIBRARY_PATH=."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const FixtureInfo* fixture = find_fixture(c.fixture);
    ASSERT_NE(fixture, nullptr);
    const std::string input = fixture_path(c.fixture);
    std::unique_ptr<Binary> binary = Parser::parse(input);
    ASSERT_NE(binary, nullptr);
    c.edit(*binary);
    const std::string output = beside(input, "shrunk");
    std::string log;
    ASSERT_TRUE(rewrite(*binary, output, &log).ok()) << log;
    EXPECT_EQ(without_entry_count(dynamic_view(output)), without_entry_count(view_without(input, c.gone)));
    // The runs happen in the fixture's directory, where its libraries lie.
    const fs::path cwd = fs::current_path();
    fs::current_path(fs::path(input).parent_path());
    expect_runs(*fixture, output, c.environment);
    // The working directory belongs to the whole process and must be put back for later cases. The
    // checks in expect_runs() do not stop this function, so a failed run still gets here.
    fs::current_path(cwd);
  }
}

// Drops the version requirement on one library and checks that its record is gone, that libc's
// stays and that the program still starts with all symbols bound.
TEST_F(DynamicRewrite, AVersionRequirementRemovedLeavesTheOthersAndTheProgramRuns) {
  const FixtureInfo* fixture = find_fixture("x86_64/rpath");
  ASSERT_NE(fixture, nullptr);
  const std::string input = fixture_path(fixture->name);
  std::unique_ptr<Binary> binary = Parser::parse(input);
  ASSERT_NE(binary, nullptr);
  ASSERT_TRUE(binary->remove_version_requirement("libversioned.so"));
  const std::string output = beside(input, "unversioned");
  std::string log;
  ASSERT_TRUE(rewrite(*binary, output, &log).ok()) << log;
  const std::string view = dynamic_view(output);
  EXPECT_EQ(view.find("File: libversioned.so"), std::string::npos) << view;
  EXPECT_NE(view.find("File: libc.so.6"), std::string::npos) << view;
  // The count in the dynamic section must follow the records: with one library's requirement
  // removed, one is left. The spaces are readelf's column layout and part of the match.
  EXPECT_NE(view.find("(VERNEEDNUM)         1"), std::string::npos) << view;
  expect_runs(*fixture, output);
}

// Removes a needed library and checks that names held by less common entries (audit, auxiliary
// filter, dependency audit) still read the same. They refer to the string table by offset, so a
// rebuilt table must hold them and their entries must point to the new places.
TEST_F(DynamicRewrite, AuditFilterAndConfigNamesSurviveANewStringTable) {
  struct Case {
    const char* fixture;
    const char* removed;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"x86_64/audit", "libm.so.6", {"Audit library: [libmorv_audit.so]"}},
      {"x86_64/libfilter.so",
       "libc.so.6",
       {"Auxiliary library: [libmorv_filtee.so]", "Dependency audit library: [libmorv_depaudit.so]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string input = fixture_path(c.fixture);
    std::unique_ptr<Binary> binary = Parser::parse(input);
    ASSERT_NE(binary, nullptr);
    binary->remove_library(c.removed);
    const std::string output = beside(input, "audit");
    std::string log;
    ASSERT_TRUE(rewrite(*binary, output, &log).ok()) << log;
    const std::string before = dynamic_view(input);
    const std::string after = dynamic_view(output);
    for (const std::string& name : c.kept) {
      // Checking the input too shows that the fixture has the name in this exact form, so a miss
      // in the output is a loss in the rewrite and not a wrong expectation.
      EXPECT_NE(before.find(name), std::string::npos) << before;
      EXPECT_NE(after.find(name), std::string::npos) << after;
    }
  }
}

TEST_F(DynamicRewrite, AShorterInterpreterIsWrittenInPlaceAndLoadsTheProgram) {
  const FixtureInfo* fixture = find_fixture("x86_64/pie");
  ASSERT_NE(fixture, nullptr);
  const std::string input = fixture_path(fixture->name);
  std::unique_ptr<Binary> binary = Parser::parse(input);
  ASSERT_NE(binary, nullptr);
  const std::string loader = "/tmp/morv-ld-" + std::to_string(getpid());
  // Recorded for TearDown() before the link is made. remove_all() deletes a symbolic link itself
  // and does not follow it, so the system's loader stays.
  made_.push_back(loader);
  fs::create_symlink(fs::canonical(binary->interpreter()), loader);
  // The case under test is a shorter path. With "/lib64/ld-linux-x86-64.so.2", 27 characters,
  // "/tmp/morv-ld-" takes 13 and leaves room for a process number of up to 13 digits.
  ASSERT_LT(loader.size(), binary->interpreter().size());
  binary->set_interpreter(loader);
  const std::string output = beside(input, "interp");
  std::string log;
  ASSERT_TRUE(rewrite(*binary, output, &log).ok()) << log;
  const std::string headers = run_command({"readelf", "-W", "-l", output}).out;
  EXPECT_NE(headers.find("[Requesting program interpreter: " + loader + "]"), std::string::npos) << headers;
  // Running the file proves more than the header text: the kernel has to open the loader through
  // the new path.
  expect_runs(*fixture, output);
}

// Spoils one dynamic table in each case and expects the write to report failure, to log the
// matching reason and to leave no output file.
TEST_F(DynamicRewrite, ATableThatCannotBeWrittenFailsTheBuildAndWritesNothing) {
  struct Case {
    const char* what;
    void (*edit)(Binary&);
    const char* message;
  };
  const Case cases[] = {
      {"symbols at an unmapped address",
       [](Binary& b) { b.get_dynamic_entry(DynamicTag::SYMTAB)->set_value(0x7eadbeef000); },
       "Can't find a segment associated with the virtual address"},
      {"a SysV table without buckets", [](Binary& b) { b.sysv_hash()->set_buckets({}); }, "sysv.nbucket is 0"},
      {"a GNU table without bloom words", [](Binary& b) { b.gnu_hash()->set_bloom_filters({}); },
       "it can't be rebuilt"},
      {"a symbol without its version", [](Binary& b) { b.dynamic_symbols().back()->set_symbol_version(nullptr); },
       "No version associated with the symbol"},
  };
  const std::string input = fixture_path("aarch64/lld_lib.so");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Parsed anew for each case, since the edits damage the binary and a leftover fault would hide
    // the one under test.
    std::unique_ptr<Binary> binary = Parser::parse(input);
    ASSERT_NE(binary, nullptr);
    // The edits use these pointers without a check, so the fixture must have both hash tables.
    ASSERT_TRUE(binary->sysv_hash() != nullptr && binary->gnu_hash() != nullptr);
    c.edit(*binary);
    const std::string output = beside(input, "failed");
    std::string log;
    EXPECT_FALSE(rewrite(*binary, output, &log).ok());
    // The message ties the failure to the intended cause; a write that failed for another reason
    // would otherwise pass.
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(output));
  }
}

// The records of every PT_NOTE segment, in order: each record's header, name and description
// bytes (the padding between them is no part of a note; qemu leaves garbage there).
std::vector<std::vector<uint8_t>> note_records(const std::string& path) {
  std::unique_ptr<Binary> binary;
  captured_log([&] { binary = Parser::parse(path); });
  std::vector<std::vector<uint8_t>> records;
  if (binary == nullptr) {
    // No records for a file that does not parse. The callers have parsed the input themselves, so
    // an unreadable output shows up as a difference.
    return records;
  }
  const std::vector<uint8_t> file = bytes_of(path);
  // Byte 5 of an ELF file gives its data encoding, and 2 means big-endian. The note headers are
  // read in the file's own byte order, as the fixtures and the qemu core include big-endian files.
  const bool big = file.size() > 5 && file[5] == 2;
  const auto word = [&](uint64_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      // Byte i is shifted by 8 * i in little-endian files and by 8 * (3 - i) in big-endian ones,
      // so 00 00 00 04 in a big-endian file gives 4.
      value |= uint32_t{file[at + i]} << (8 * (big ? 3 - i : i));
    }
    return value;
  };
  for (const auto& segment : binary->segments()) {
    if (segment->type() != SegmentType::NOTE) {
      continue;
    }
    uint64_t at = segment->file_offset();
    // Clamped to the file size, so that a segment claiming more than the file holds does not lead
    // to reads past the buffer.
    const uint64_t end = std::min<uint64_t>(at + segment->physical_size(), file.size());
    while (at + 12 <= end) {
      const uint64_t namesz = word(at);
      const uint64_t descsz = word(at + 4);
      // The header is three 4-byte words, 12 bytes, and the name is padded to a multiple of 4: a
      // size of 4 puts the description at 16, a size of 5 at 20. Both sizes are 32-bit values held
      // in 64 bits, so these sums do not wrap.
      const uint64_t desc = at + 12 + ((namesz + 3) & ~uint64_t{3});
      // A record that runs past the segment ends the walk through this segment; records already
      // collected are kept.
      if (desc + descsz > end) {
        break;
      }
      // Copies the header and the unpadded name; the description follows below. Leaving out both
      // paddings makes records comparable when only their filler bytes differ.
      std::vector<uint8_t> record(file.begin() + static_cast<ptrdiff_t>(at),
                                  file.begin() + static_cast<ptrdiff_t>(at + 12 + namesz));
      record.insert(record.end(), file.begin() + static_cast<ptrdiff_t>(desc),
                    file.begin() + static_cast<ptrdiff_t>(desc + descsz));
      records.push_back(std::move(record));
      at = desc + ((descsz + 3) & ~uint64_t{3});
    }
  }
  return records;
}

TEST_F(DynamicRewrite, NotesOfProgramsAreWrittenBackWhereTheyStood) {
  BuilderConfig config = dynamic_tables_config();
  // Programs' notes are rebuilt only on request, since the default covers core files alone.
  // Without this the test would compare notes nobody had rewritten.
  config.rebuild_notes = true;
  // x86-64 and ppc64 programs hold an 8-byte aligned GNU property note beside 4-byte aligned ones.
  for (const char* name : {"x86_64/pie", "i386/nopie", "ppc64/gcc_prog", "aarch64/lld_lib.so"}) {
    SCOPED_TRACE(name);
    const FixtureInfo* fixture = find_fixture(name);
    ASSERT_NE(fixture, nullptr);
    const std::string input = fixture_path(name);
    std::unique_ptr<Binary> binary = Parser::parse(input);
    ASSERT_NE(binary, nullptr);
    const std::string output = beside(input, "notes");
    std::string log;
    ASSERT_TRUE(rewrite(*binary, output, &log, config).ok()) << log;
    // This message would mean that the notes were skipped, and unchanged notes would then pass the
    // comparisons below without proving anything.
    EXPECT_EQ(log.find("not all read"), std::string::npos) << log;
    // The dynamic table, without the linker's spare DT_NULL entries, is the one thing that shrinks.
    const auto view = [](const std::string& path) {
      std::istringstream in(run_command({"env", "LC_ALL=C", "readelf", "-W", "-n", "-l", "-S", path}).out);
      std::string text;
      for (std::string line; std::getline(in, line);) {
        // Lines naming DYNAMIC, in the segment and section lists, are left out. All other offsets,
        // addresses and sizes are compared, so a note that moved would show.
        text += line.find("DYNAMIC") == std::string::npos ? line + "\n" : "";
      }
      return text;
    };
    EXPECT_EQ(view(output), view(input));
    EXPECT_TRUE(note_records(output) == note_records(input));
    if (fixture->runnable()) {
      expect_runs(*fixture, output);
    }
  }
}

// A copy of the build-id note, in the build-id section: the notes no longer fit where they are.
void add_build_id_copy(Binary& binary) {
  for (const auto& note : binary.notes()) {
    if (note->section_name() == ".note.gnu.build-id") {
      binary.notes().push_back(note->clone());
      // Returns right after the insertion, because the loop must not go on over a container that
      // has just changed.
      return;
    }
  }
  ADD_FAILURE() << "no build-id note";
}

// Adds a note so that the notes outgrow their place. In the first half all alignments agree and
// the notes end up in one segment; in the second they differ, and the write must fail without
// leaving a file.
TEST_F(DynamicRewrite, GrownNotesMoveIntoOnePtNoteUnlessTheirAlignmentsDiffer) {
  BuilderConfig config = dynamic_tables_config();
  config.rebuild_notes = true;
  {
    const FixtureInfo* fixture = find_fixture("i386/nopie");
    ASSERT_NE(fixture, nullptr);
    const std::string input = fixture_path(fixture->name);
    std::unique_ptr<Binary> binary = Parser::parse(input);
    ASSERT_NE(binary, nullptr);
    add_build_id_copy(*binary);
    const std::string output = beside(input, "morenotes");
    std::string log;
    ASSERT_TRUE(rewrite(*binary, output, &log, config).ok()) << log;
    EXPECT_EQ(note_records(output).size(), note_records(input).size() + 1);
    const std::string headers = run_command({"readelf", "-W", "-l", output}).out;
    // The first and the last "NOTE" being the same place means there is one. Both searches failing
    // would compare equal too, but the record count above rules that out, as it is taken from
    // PT_NOTE segments.
    EXPECT_EQ(headers.find("NOTE"), headers.rfind("NOTE")) << headers;  // one PT_NOTE
    expect_runs(*fixture, output);
  }
  // The 8-byte aligned property note and the 4-byte aligned others can't share a segment.
  const std::string input = fixture_path("x86_64/pie");
  std::unique_ptr<Binary> binary = Parser::parse(input);
  ASSERT_NE(binary, nullptr);
  add_build_id_copy(*binary);
  const std::string output = beside(input, "morenotes");
  std::string log;
  EXPECT_FALSE(rewrite(*binary, output, &log, config).ok());
  EXPECT_NE(log.find("PT_NOTE segments of 4- and 8-byte alignment can't be merged"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(output));
}

// Rewrites a core file with the default configuration and compares its notes twice, as readelf
// prints them and as raw records. The core must parse and hold notes, or the comparison would be
// empty.
void expect_core_notes_kept(const std::string& core, const std::string& output) {
  std::unique_ptr<Binary> binary;
  captured_log([&] { binary = Parser::parse(core); });
  ASSERT_NE(binary, nullptr);
  ASSERT_FALSE(binary->notes().empty());
  std::string log;
  ASSERT_TRUE(rewrite(*binary, output, &log).ok()) << log;
  EXPECT_EQ(log.find("not all read"), std::string::npos) << log;  // written again, not skipped
  const CommandResult before = run_command({"env", "LC_ALL=C", "readelf", "-W", "-n", core});
  const CommandResult after = run_command({"env", "LC_ALL=C", "readelf", "-W", "-n", output});
  EXPECT_EQ(before.exit_code, 0);
  EXPECT_EQ(after.out, before.out);
  const std::vector<std::vector<uint8_t>> records = note_records(core);
  // Checks the test's own walk against the parser: if note_records() had stopped early, the byte
  // comparison below would cover only some of the notes.
  EXPECT_EQ(records.size(), binary->notes().size());
  EXPECT_TRUE(note_records(output) == records) << "the note records differ";
}

// Takes two cores from different writers: gcore on a sleeping process of this machine, and qemu
// for a crashed big-endian s390x program. gdb, the s390x cross compiler and qemu-s390x must be
// installed, or the test fails.
TEST_F(DynamicRewrite, CoreFilesKeepEveryNoteByteForByte) {
  const ScratchDir dir("dynamic_rewrite_cores");
  const std::string base = dir.file("core");
  // gcore appends the process number to the base name, so the script prints it as its only output.
  // gcore's status is saved before kill and echo replace it, and the sleeping process is ended
  // even when gcore fails.
  const CommandResult made = run_command("sleep 30 & pid=$!; gcore -o " + shell_quote(base) +
                                         " $pid >/dev/null 2>&1; status=$?; kill $pid; echo $pid; exit $status");
  ASSERT_EQ(made.exit_code, 0) << "gcore (gdb) is needed: " << made.err;
  expect_core_notes_kept(base + "." + made.out.substr(0, made.out.find('\n')), dir.file("gcore.out"));

  // The volatile read through a null pointer has to be kept by the compiler, so the program
  // reliably dies at -O1.
  const std::string source = dir.write("crash.c", "int main(void) { volatile int *p = 0; return *p; }\n");
  // Linked statically so that qemu needs no s390x loader or libraries to run it.
  const CommandResult built = run_command({"s390x-linux-gnu-gcc", "-static", "-O1", "-o", dir.file("crash"), source});
  ASSERT_EQ(built.exit_code, 0) << built.err;
  // qemu writes the big-endian guest's core into the working directory.
  const CommandResult crashed =
      run_command("cd " + shell_quote(dir.path()) + " && ulimit -c unlimited && exec qemu-s390x ./crash");
  // 128 + 11 is the shell's way of reporting death by signal 11, SIGSEGV.
  ASSERT_EQ(crashed.exit_code, 128 + 11) << crashed.err;
  std::string core;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    // The rest of the name is not known beforehand, so the directory is searched. Both ends are
    // tested because the program, its source and the gcore files lie there too.
    if (name.rfind("qemu_crash_", 0) == 0 && name.ends_with(".core")) {
      core = entry.path().string();
    }
  }
  ASSERT_FALSE(core.empty()) << "qemu wrote no core file";
  expect_core_notes_kept(core, dir.file("qemu.out"));
}

}  // namespace
}  // namespace morv::test
