// The parsed notes against `readelf -n`: each note once, with the section that holds it, on
// every fixture, a sample of system files and a core file made with gdb's gcore; and the
// overlay as exactly the bytes appended behind a binary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "elf/binary.hpp"
#include "elf/elf_helpers.hpp"
#include "elf/note.hpp"
#include "elf/parser/parser.hpp"
#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"
#include "support/system_files.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// Section name (empty when readelf lists the notes by segment), owner, description size.
using NoteKey = std::tuple<std::string, std::string, uint64_t>;

// A multiset, because a file can hold several notes with the same key and a set would hide that
// one of them was lost or read twice.
struct ReadelfNotes {
  std::multiset<NoteKey> notes;
  bool by_section = false;
};

ReadelfNotes readelf_notes(const std::string& path) {
  static const std::regex in_section("^Displaying notes found in: (.*)$");
  // Matches an entry line such as two spaces, "GNU", blanks, "0x00000014" and a tab, giving owner
  // GNU and size 20. Detail lines below an entry are indented further and fail at the third
  // character.
  static const std::regex entry("^  (\\S+)\\s+0x([0-9a-f]{8})\\t");
  ReadelfNotes out;
  std::istringstream in(run_command({"readelf", "-W", "-n", path}).out);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, in_section)) {
      // Holds for all entries up to the next heading.
      section = m[1];
      out.by_section = true;
    } else if (line.rfind("Displaying notes found at file offset", 0) == 0) {
      section.clear();
    } else if (std::regex_search(line, m, entry) && m[1] != "Owner") {
      const uint64_t size = std::stoull(m[2], nullptr, 16);
      out.notes.emplace(section, m[1], size);
    }
  }
  return out;
}

std::multiset<NoteKey> model_notes(const Binary& binary, bool by_section) {
  std::multiset<NoteKey> out;
  for (const auto& note : binary.notes()) {
    // The name may carry its terminating NUL or more bytes behind it, while readelf prints the
    // text before it. With no NUL, find gives npos and substr keeps the whole name.
    const std::string owner = note->name().substr(0, note->name().find('\0'));
    // When readelf lists by segment it prints no section, so the name known to the model has to be
    // left out for the keys to compare equal.
    out.emplace(by_section ? note->section_name() : "", owner, note->description().size());
  }
  return out;
}

std::string describe(const std::multiset<NoteKey>& notes) {
  std::string text;
  for (const auto& [section, owner, size] : notes) {
    text += "  [" + section + "] " + owner + " " + std::to_string(size) + "\n";
  }
  return text;
}

void expect_same_notes(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  // Leaves only this function, so a loop over many files goes on with the next one.
  ASSERT_NE(binary, nullptr) << path;
  const ReadelfNotes expected = readelf_notes(path);
  const std::multiset<NoteKey> actual = model_notes(*binary, expected.by_section);
  EXPECT_EQ(actual, expected.notes) << path << "\nreadelf:\n" << describe(expected.notes) << "model:\n"
                                    << describe(actual);
}

TEST(NotesReadelf, EveryFixtureMatches) {
  const std::vector<FixtureInfo> fixtures = fixtures_at_least(ALL_FIXTURES);
  for (const FixtureInfo& fixture : fixtures) {
    expect_same_notes(fixture_path(fixture.name));
  }
}

TEST(NotesReadelf, ASampleOfSystemFilesMatches) {
  for (const std::string& path : sample_system_files({.count = 12, .per_sysroot = 2, .max_size = 4u << 20})) {
    expect_same_notes(path);
  }
}

// A core file of a running process, written by gcore into a fresh directory.
class CoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test sees an empty path.
    ASSERT_EQ(run_command("command -v gcore").exit_code, 0) << "gcore is missing (scripts/deps.sh test installs gdb)";
    const std::string base = dir_.file("core");
    // The status of gcore is saved at once because kill would overwrite it, and the process is
    // ended whether or not the dump worked. The output of gcore is discarded so that standard
    // output holds nothing but the process id.
    CommandResult made = run_command("sleep 30 & pid=$!; gcore -o " + shell_quote(base) +
                                     " $pid >/dev/null 2>&1; status=$?; kill $pid; echo $pid; exit $status");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // gcore appends a dot and the process id to the name given with -o; the newline printed by
    // echo is cut off.
    path_ = base + "." + made.out.substr(0, made.out.find('\n'));
    ASSERT_TRUE(fs::exists(path_)) << path_;
  }
  ScratchDir dir_{"core"};
  std::string path_;
};

TEST_F(CoreFile, NotesMatchReadelfAndNoneIsDropped) {
  expect_same_notes(path_);
  std::unique_ptr<Binary> binary = Parser::parse(path_);
  ASSERT_NE(binary, nullptr);
  EXPECT_GE(binary->notes().size(), 5u) << "prpsinfo, prstatus, fpregset, siginfo, auxv and the mapped files";
}

TEST(OverlayFiles, AreExactlyTheBytesAppendedBehindABinary) {
  const ScratchDir dir("overlay");
  const fs::path copy = dir.file("copy");
  for (const char* name : {"x86_64/pie", "ppc/lld_lib.so", "aarch64_be/clang_obj.o"}) {
    // Overwriting also removes the tail that the previous round appended to the same path.
    fs::copy_file(fixture_path(name), copy, fs::copy_options::overwrite_existing);
    std::unique_ptr<Binary> plain = Parser::parse(copy.string());
    ASSERT_NE(plain, nullptr) << name;
    EXPECT_TRUE(plain->overlay().empty()) << name;

    // 4099 is 4096 + 3, so a tail rounded to a word or a page would not compare equal.
    std::vector<uint8_t> tail(4099);
    for (size_t i = 0; i < tail.size(); ++i) {
      tail[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is parsed again.
    std::ofstream(copy, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(tail.data()),
                                                                 static_cast<std::streamsize>(tail.size()));
    std::unique_ptr<Binary> grown = Parser::parse(copy.string());
    ASSERT_NE(grown, nullptr) << name;
    EXPECT_EQ(grown->overlay(), tail) << name;
  }
}

}  // namespace
}  // namespace morv::test
