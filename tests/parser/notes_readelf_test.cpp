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

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// Section name (empty when readelf lists the notes by segment), owner, description size.
using NoteKey = std::tuple<std::string, std::string, uint64_t>;

struct ReadelfNotes {
  std::multiset<NoteKey> notes;
  bool by_section = false;
};

ReadelfNotes readelf_notes(const std::string& path) {
  static const std::regex in_section("^Displaying notes found in: (.*)$");
  static const std::regex entry("^  (\\S+)\\s+0x([0-9a-f]{8})\\t");
  ReadelfNotes out;
  std::istringstream in(run_command({"readelf", "-W", "-n", path}).out);
  std::string section;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, in_section)) {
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
    const std::string owner = note->name().substr(0, note->name().find('\0'));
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
  ASSERT_NE(binary, nullptr) << path;
  const ReadelfNotes expected = readelf_notes(path);
  const std::multiset<NoteKey> actual = model_notes(*binary, expected.by_section);
  EXPECT_EQ(actual, expected.notes) << path << "\nreadelf:\n" << describe(expected.notes) << "model:\n"
                                    << describe(actual);
}

TEST(NotesReadelf, EveryFixtureMatches) {
  const std::vector<FixtureInfo> fixtures = load_manifest();
  ASSERT_FALSE(fixtures.empty()) << "no fixture manifest in " << fixture_dir();
  for (const FixtureInfo& fixture : fixtures) {
    expect_same_notes(fixture_path(fixture.name));
  }
}

TEST(NotesReadelf, ASampleOfSystemFilesMatches) {
  std::vector<std::string> found;
  for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/bin", "/usr/aarch64-linux-gnu/lib",
                          "/usr/powerpc64-linux-gnu/lib"}) {
    std::vector<std::string> here;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code sec;
      if (it->is_regular_file(sec) && !it->is_symlink(sec) && it->file_size(sec) < (4u << 20) &&
          is_elf(it->path().string())) {
        here.push_back(it->path().string());
      }
    }
    std::sort(here.begin(), here.end());
    for (size_t i = 0; i < here.size(); i += std::max<size_t>(1, here.size() / 6)) {
      found.push_back(here[i]);
    }
  }
  ASSERT_GE(found.size(), 12u);
  for (const std::string& path : found) {
    expect_same_notes(path);
  }
}

// A core file of a running process, written by gcore into a fresh directory.
class CoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_command("command -v gcore").exit_code, 0) << "gcore is missing (scripts/deps.sh test installs gdb)";
    dir_ = fs::temp_directory_path() / ("morv-core-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    const std::string base = (dir_ / "core").string();
    CommandResult made = run_command("sleep 30 & pid=$!; gcore -o " + shell_quote(base) +
                                     " $pid >/dev/null 2>&1; status=$?; kill $pid; echo $pid; exit $status");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    path_ = base + "." + made.out.substr(0, made.out.find('\n'));
    ASSERT_TRUE(fs::exists(path_)) << path_;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(CoreFile, NotesMatchReadelfAndNoneIsDropped) {
  expect_same_notes(path_);
  std::unique_ptr<Binary> binary = Parser::parse(path_);
  ASSERT_NE(binary, nullptr);
  EXPECT_GE(binary->notes().size(), 5u) << "prpsinfo, prstatus, fpregset, siginfo, auxv and the mapped files";
}

TEST(OverlayFiles, AreExactlyTheBytesAppendedBehindABinary) {
  const fs::path copy = fs::temp_directory_path() / ("morv-overlay-" + std::to_string(getpid()));
  for (const char* name : {"x86_64/pie", "ppc/lld_lib.so", "aarch64_be/clang_obj.o"}) {
    fs::copy_file(fixture_path(name), copy, fs::copy_options::overwrite_existing);
    std::unique_ptr<Binary> plain = Parser::parse(copy.string());
    ASSERT_NE(plain, nullptr) << name;
    EXPECT_TRUE(plain->overlay().empty()) << name;

    std::vector<uint8_t> tail(4099);
    for (size_t i = 0; i < tail.size(); ++i) {
      tail[i] = static_cast<uint8_t>(i * 31 + 7);
    }
    std::ofstream(copy, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(tail.data()),
                                                                 static_cast<std::streamsize>(tail.size()));
    std::unique_ptr<Binary> grown = Parser::parse(copy.string());
    ASSERT_NE(grown, nullptr) << name;
    EXPECT_EQ(grown->overlay(), tail) << name;
  }
  fs::remove(copy);
}

}  // namespace
}  // namespace morv::test
