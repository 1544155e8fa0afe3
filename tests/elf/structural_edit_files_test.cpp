// The structural edits the builder makes, on real files: every linked fixture of every machine
// and a sample of the system's programs and libraries get room in their program-header table,
// two new PT_LOADs and a section behind all content, and must keep every structural rule; the
// edited programs and libraries, written out, must still run (natively or under qemu-user).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "support/captured_log.hpp"
#include "support/elf_invariants.hpp"
#include "support/fixtures.hpp"
#include "support/system_files.hpp"

namespace morv::test {
namespace {

constexpr uint32_t PF_RW = PF_R | PF_W;

Segment load_of(uint32_t flags, size_t size, uint8_t fill) {
  Segment segment;
  segment.set_type(SegmentType::LOAD);
  segment.set_flags(flags);
  segment.set_content(std::vector<uint8_t>(size, fill));
  return segment;
}

struct Place {
  uint64_t offset;
  uint64_t address;
};

std::map<std::string, Place> nobits_places(const Binary& binary) {
  std::map<std::string, Place> places;
  for (const auto& section : binary.sections()) {
    if (section->type() == SectionType::NOBITS) {
      places[section->name()] = {section->offset(), section->virtual_address()};
    }
  }
  return places;
}

// Relocates the table, adds a read-only and a read-write PT_LOAD and (with a section) an
// unloaded section behind all content, as the builder does when tables grow; checks the rules
// after each step.
void edit_and_check(Binary* binary, bool with_section = true) {
  ASSERT_NE(binary, nullptr);
  ASSERT_EQ(elf_invariant_violations(*binary), std::vector<std::string>{}) << "as parsed";

  std::string log = captured_log([&] { EXPECT_NE(binary->relocate_phdr_table(), 0u); });
  EXPECT_ELF_INVARIANTS(*binary) << log;
  const std::map<std::string, Place> nobits = nobits_places(*binary);

  Segment* read_only = nullptr;
  Segment* read_write = nullptr;
  log = captured_log([&] {
    read_only = binary->add_segment(load_of(PF_R, 0x123, 0x11));
    read_write = binary->add_segment(load_of(PF_RW, 0x80, 0x22));
  });
  ASSERT_NE(read_only, nullptr) << log;
  ASSERT_NE(read_write, nullptr) << log;
  EXPECT_ELF_INVARIANTS(*binary);
  EXPECT_EQ(read_only->content()[0x122], 0x11);
  EXPECT_EQ(read_write->content()[0x7f], 0x22);
  if (!with_section) {
    return;
  }

  Section names(".added_names", SectionType::STRTAB);
  names.set_content(std::vector<uint8_t>(0x41, 0x33));
  const Section* added = binary->add_section(names, false, SectionInsertPosition::POSITION_AFTER_CONTENT);
  ASSERT_NE(added, nullptr);
  EXPECT_ELF_INVARIANTS(*binary);
  EXPECT_EQ(added->content()[0x40], 0x33);
  // What a segment holds in memory only has no bytes to move.
  EXPECT_EQ(nobits_places(*binary).size(), nobits.size());
  for (const auto& [name, place] : nobits_places(*binary)) {
    EXPECT_EQ(place.offset, nobits.at(name).offset) << name;
    EXPECT_EQ(place.address, nobits.at(name).address) << name;
  }
}

TEST(StructuralEditFiles, EveryLinkedFixture) {
  const std::vector<FixtureInfo> fixtures = load_manifest();
  ASSERT_FALSE(fixtures.empty()) << "no fixture manifest in MORV_FIXTURE_DIR";
  size_t edited = 0;
  for (const FixtureInfo& fixture : fixtures) {
    if (fixture.type == "REL") {
      continue;
    }
    SCOPED_TRACE(fixture.name);
    edit_and_check(Parser::parse(fixture_path(fixture.name)).get());
    ++edited;
  }
  EXPECT_GE(edited, 20u);
}

TEST(StructuralEditFiles, SampleOfSystemFiles) {
  size_t edited = 0;
  for (const std::string& path : sample_system_files(24, false)) {
    std::unique_ptr<Binary> binary = Parser::parse(path);
    if (binary == nullptr || binary->segments().empty() ||
        (binary->header().file_type() != FileType::EXEC && binary->header().file_type() != FileType::DYN)) {
      continue;
    }
    SCOPED_TRACE(path);
    edit_and_check(binary.get());
    ++edited;
  }
  EXPECT_GE(edited, 10u);
}

bool is_library(const FixtureInfo& fixture) {
  const std::string file = std::filesystem::path(fixture.name).filename().string();
  return fixture.type == "DYN" && file.rfind("lib", 0) == 0;
}

// Every runnable fixture and every library beside it (the programs find them through
// $ORIGIN), edited and written to a directory of the same shape; then each program runs.
TEST(StructuralEditFiles, EditedProgramsAndLibrariesStillRun) {
  namespace fs = std::filesystem;
  const std::vector<FixtureInfo> fixtures = load_manifest();
  ASSERT_FALSE(fixtures.empty()) << "no fixture manifest in MORV_FIXTURE_DIR";
  struct RemovedAtExit {
    fs::path path;
    ~RemovedAtExit() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } const scratch{fs::path(testing::TempDir()) / ("structural_run_" + std::to_string(getpid()))};
  const fs::path& root = scratch.path;
  std::vector<std::pair<const FixtureInfo*, std::string>> programs;
  for (const FixtureInfo& fixture : fixtures) {
    if (!fixture.runnable() && !is_library(fixture)) {
      continue;
    }
    SCOPED_TRACE(fixture.name);
    const fs::path out = root / fixture.name;
    fs::create_directories(out.parent_path());
    std::unique_ptr<Binary> binary = Parser::parse(fixture_path(fixture.name));
    // A section of a new name would grow the section-name table, which only placement moves.
    edit_and_check(binary.get(), false);
    const std::string log = captured_log([&] { EXPECT_TRUE(binary->write(out.string()).ok()); });
    ASSERT_TRUE(fs::exists(out)) << log;
    chmod(out.c_str(), 0755);
    if (fixture.runnable()) {
      programs.emplace_back(&fixture, out.string());
    }
  }
  EXPECT_GE(programs.size(), 30u);
  for (const auto& [fixture, path] : programs) {
    std::vector<std::string> argv = fixture_run_argv(*fixture);
    argv.back() = path;
    const CommandResult run = run_command(argv);
    EXPECT_EQ(run.exit_code, 0) << fixture->name << ": " << run.err;
    EXPECT_EQ(run.out, fixture->output + "\n") << fixture->name;
  }
}

}  // namespace
}  // namespace morv::test
