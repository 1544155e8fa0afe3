// Edits that grow a file: the grown tables move into new segments and the file still loads,
// runs, passes eu-elflint as well as before and survives the strip of its machine's binutils.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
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
  // readelf warns of what it finds wrong in the program headers (PT_PHDR outside a PT_LOAD,
  // segments past the end of the file).
  const CommandResult program_headers = run_command({"readelf", "-lW", path});
  EXPECT_EQ(program_headers.exit_code, 0);
  EXPECT_EQ(program_headers.err, "");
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

bool runs(const FixtureInfo& fixture, const std::string& path) {
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
  std::vector<std::string> argv = fixture_run_argv(fixture);
  argv.back() = path;
  const CommandResult run = run_command(argv);
  return run.exit_code == 0 && run.out.find(fixture.output) != std::string::npos;
}

std::string machine_of(const FixtureInfo& fixture) { return fixture.name.substr(0, fixture.name.find('/')); }

// Packagers strip with the binutils of the program's own machine.
std::string strip_tool(const FixtureInfo& fixture) {
  static const std::map<std::string, std::string> tools = {
      {"x86_64", "strip"},
      {"i386", "strip"},
      {"aarch64", "aarch64-linux-gnu-strip"},
      {"armv7", "arm-linux-gnueabihf-strip"},
      {"ppc64", "powerpc64-linux-gnu-strip"},
      {"s390x", "s390x-linux-gnu-strip"},
      {"mips", "mips-linux-gnu-strip"},
      {"mips64", "mips64-linux-gnuabi64-strip"},
      {"mips64el", "mips64el-linux-gnuabi64-strip"},
      {"riscv64", "riscv64-linux-gnu-strip"},
  };
  const auto tool = tools.find(machine_of(fixture));
  return tool == tools.end() ? std::string() : tool->second;
}

// Programs whose stripped copy is known not to run yet, and why. An entry whose stripped copy
// starts running fails the test, so that whoever mends the cause removes it here.
struct StripGap {
  std::vector<std::string> fixtures;
  const char* reason;
};

const std::vector<StripGap> STRIP_GAPS = {};

const StripGap* strip_gap(const FixtureInfo& fixture) {
  for (const StripGap& gap : STRIP_GAPS) {
    if (std::find(gap.fixtures.begin(), gap.fixtures.end(), fixture.name) != gap.fixtures.end()) {
      return &gap;
    }
  }
  return nullptr;
}

void expect_survives_strip(const FixtureInfo& fixture, const std::string& output) {
  const std::string tool = strip_tool(fixture);
  ASSERT_FALSE(tool.empty()) << "no strip for the machine of " << fixture.name;
  const std::string stripped = output + ".stripped";
  fs::copy_file(output, stripped, fs::copy_options::overwrite_existing);
  const CommandResult strip = run_command({tool, stripped});
  EXPECT_EQ(strip.exit_code, 0) << tool << ": " << strip.err;
  const bool ran = runs(fixture, stripped);
  if (const StripGap* gap = strip_gap(fixture)) {
    EXPECT_FALSE(ran) << "known strip gap now holds, remove it: " << gap->reason;
  } else {
    EXPECT_TRUE(ran) << "the stripped program does not run";
  }
}

bool is_static_pie(const FixtureInfo& fixture) { return fixture.name.find("static_pie") != std::string::npos; }

// The edit that grows the file: a 4 KiB search path (a third of it new each time), or, for
// a static-pie program, whose start-up refuses any search path, a needed library of a long name.
std::vector<std::string> growing_edit(const FixtureInfo& fixture, int edit, std::string& rpath) {
  const std::string part(4096 / 3, static_cast<char>('a' + edit));
  if (is_static_pie(fixture)) {
    return {"--add-needed", "lib" + part + ".so"};
  }
  rpath += ":/" + part;
  return {"--set-rpath", rpath};
}

// Three growing edits on one program, each written over the last: every result keeps the
// loader's layout and runs, and the last one lints as well as the input and survives strip.
void grow_three_times(const FixtureInfo& fixture) {
  const std::string input = fixture_path(fixture.name);
  const std::string output = input + ".grown-" + std::to_string(getpid());
  // The copies go whether the checks pass or not.
  struct RemovedAtExit {
    std::string path;
    ~RemovedAtExit() {
      std::error_code ec;
      fs::remove(path, ec);
      fs::remove(path + ".stripped", ec);
    }
  } const removed{output};
  std::string rpath = "$ORIGIN";
  for (int edit = 0; edit < 3; ++edit) {
    std::vector<std::string> argv = {tool_path()};
    for (std::string& arg : growing_edit(fixture, edit, rpath)) {
      argv.push_back(std::move(arg));
    }
    argv.insert(argv.end(), {"--output", output, edit == 0 ? input : output});
    const CommandResult edited = run_command(argv);
    ASSERT_EQ(edited.exit_code, 0) << "edit " << edit << ": " << edited.err;
    expect_loadable_layout(output);
    EXPECT_EQ(load_alignment(output), load_alignment(input));
    EXPECT_NE(run_output(fixture, output).find(fixture.output), std::string::npos) << "edit " << edit;
  }
  if (is_static_pie(fixture)) {
    const std::string needed = run_command({tool_path(), "--print-needed", output}).out;
    EXPECT_NE(needed.find("lib" + std::string(4096 / 3, 'c') + ".so"), std::string::npos);
  } else {
    EXPECT_EQ(run_command({tool_path(), "--print-rpath", output}).out, rpath + "\n");
  }
  EXPECT_LE(elflint_complaints(output), elflint_complaints(input))
      << run_command({"eu-elflint", "--gnu-ld", output}).out;
  expect_survives_strip(fixture, output);
}

// A statically linked ET_EXEC has no dynamic table that an edit of the tool could grow.
size_t grow_programs(bool (*selected)(const FixtureInfo&)) {
  size_t grown = 0;
  for (const FixtureInfo& fixture : load_manifest()) {
    const bool static_exec = fixture.type == "EXEC" && fixture.name.find("static") != std::string::npos;
    if (!fixture.runnable() || fixture.type == "REL" || static_exec || !selected(fixture)) {
      continue;
    }
    SCOPED_TRACE(fixture.name);
    grow_three_times(fixture);
    ++grown;
  }
  return grown;
}

TEST(GrowingEdits, ThreeGrowingEditsOnNativePrograms) {
  EXPECT_GE(grow_programs([](const FixtureInfo& f) { return f.run == "native"; }), 15u);
}

TEST(GrowingEdits, ThreeGrowingEditsOnLittleEndianProgramsOfOtherMachines) {
  EXPECT_GE(grow_programs([](const FixtureInfo& f) { return f.run != "native" && f.data == "little"; }), 8u);
}

TEST(GrowingEdits, ThreeGrowingEditsOnBigEndianProgramsOfOtherMachines) {
  EXPECT_GE(grow_programs([](const FixtureInfo& f) { return f.run != "native" && f.data == "big"; }), 8u);
}

// Each of these edits leaves new segments that stay (the moved interpreter and dynamic table),
// and the next ones go above them: the highest address doubles with each new segment, up to
// half the address space of a 32-bit program (three edits from 0x08048000) and to 4 GiB in a
// 64-bit one. Later segments lie right above the image: never below it and below the lowest
// address Linux maps, nor beyond the 39 bits of address space some 64-bit machines give.
TEST(GrowingEdits, ManyGrowingEditsKeepNewSegmentsRightAboveTheImage) {
  ScratchDir dir("many_edits");
  struct Case {
    const char* fixture;
    int edits;
    uint64_t limit;
  };
  for (const Case& c : {Case{"i386/nopie", 6, uint64_t{1} << 32}, Case{"x86_64/pie", 18, uint64_t{1} << 39}}) {
    SCOPED_TRACE(c.fixture);
    const FixtureInfo& fixture = *find_fixture(c.fixture);
    const std::string output = dir.file(fs::path(c.fixture).filename().string());
    // A long interpreter path, a link to the real loader, takes the first new segment for good.
    std::string path = dir.path() + "/" + fs::path(c.fixture).filename().string() + ".links";
    while (path.size() < 280) {
      path += "/" + std::string(40, 'd');
    }
    fs::create_directories(path);
    const std::string input = fixture_path(fixture.name);
    const std::string loader = run_command({tool_path(), "--print-interpreter", input}).out;
    fs::create_symlink(loader.substr(0, loader.find('\n')), path + "/ld.so");
    for (int edit = 0; edit < c.edits; ++edit) {
      SCOPED_TRACE(edit);
      const std::string directory = "/opt/" + std::to_string(edit) + std::string(1000, 'y');
      std::vector<std::string> argv = {tool_path(), "--add-rpath", directory, "--add-needed", "libm.so.6"};
      if (edit == 0) {
        argv.insert(argv.end(), {"--set-interpreter", path + "/ld.so"});
      }
      argv.insert(argv.end(), {"--output", output, edit == 0 ? input : output});
      const CommandResult edited = run_command(argv);
      ASSERT_EQ(edited.exit_code, 0) << edited.err;
      expect_loadable_layout(output);
      EXPECT_NE(run_output(fixture, output).find(fixture.output), std::string::npos);
      std::unique_ptr<Binary> binary = Parser::parse(output);
      ASSERT_NE(binary, nullptr);
      // The lowest load is the one that maps the headers (lowered by a page or so).
      const Segment* lowest = nullptr;
      for (const auto& segment : binary->segments()) {
        if (segment->type() == SegmentType::LOAD) {
          EXPECT_LE(segment->virtual_address() + segment->virtual_size(), c.limit);
          if (lowest == nullptr || segment->virtual_address() < lowest->virtual_address()) {
            lowest = segment.get();
          }
        }
      }
      ASSERT_NE(lowest, nullptr);
      EXPECT_EQ(lowest->file_offset(), 0u);
    }
  }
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

// The place and bytes of the PT_DYNAMIC table of a file.
struct DynamicPlace {
  uint64_t address = 0;
  uint64_t offset = 0;
};

DynamicPlace dynamic_place(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  const Segment* dynamic = binary != nullptr ? binary->get_segment(SegmentType::DYNAMIC) : nullptr;
  return dynamic == nullptr ? DynamicPlace{} : DynamicPlace{dynamic->virtual_address(), dynamic->file_offset()};
}

// A static-pie relocates itself with the dynamic table it was linked with; once the grown
// table moves, one section goes on covering the linked one, whose bytes strip then keeps. A
// program that has a loader gets no such section.
TEST(GrowingEdits, TheLinkedDynamicTableOfAStaticPieStaysCovered) {
  ScratchDir dir("linked_dynamic");
  for (const char* name : {"x86_64/static_pie", "i386/static_pie", "x86_64/pie"}) {
    SCOPED_TRACE(name);
    const std::string input = fixture_path(name);
    const std::string output = dir.file("grown");
    // Two entries each time: the linker's spare DT_NULL records hold the first few.
    for (int edit = 0; edit < 3; ++edit) {
      const std::string needed = "lib" + std::string(200, static_cast<char>('a' + edit)) + ".so";
      const CommandResult edited = run_command({tool_path(), "--add-needed", needed, "--add-needed", "x" + needed,
                                                "--output", output, edit == 0 ? input : output});
      ASSERT_EQ(edited.exit_code, 0) << edited.err;
    }
    const DynamicPlace linked = dynamic_place(input);
    ASSERT_NE(dynamic_place(output).address, linked.address) << "the dynamic table did not move";
    std::unique_ptr<Binary> grown = Parser::parse(output);
    ASSERT_NE(grown, nullptr);
    const auto covering = std::count_if(grown->sections().begin(), grown->sections().end(),
                                        [](const auto& s) { return s->name() == ".linked_dynamic"; });
    const Section* section = grown->get_section(".linked_dynamic");
    if (std::string(name) == "x86_64/pie") {
      EXPECT_EQ(covering, 0);
      continue;
    }
    ASSERT_EQ(covering, 1);
    EXPECT_EQ(section->type(), SectionType::PROGBITS);
    EXPECT_EQ(section->virtual_address(), linked.address);
    EXPECT_EQ(section->offset(), linked.offset);
    const std::string stripped = dir.file("stripped");
    ASSERT_EQ(run_command({"strip", "-o", stripped, output}).exit_code, 0);
    const std::string before = read_file(output).substr(section->offset(), section->size());
    EXPECT_EQ(read_file(stripped).substr(section->offset(), section->size()), before);
    EXPECT_NE(before, std::string(before.size(), '\0'));
  }
}

// A dynamic table that an edit makes shorter, or that takes a new entry in the room its
// linker left, keeps that room: the spare DT_NULL records stay for the next edit, which then
// grows nothing, and nothing of the removed entry stays behind the table's end.
TEST(GrowingEdits, ADynamicTableKeepsTheRoomItStandsIn) {
  ScratchDir dir("dynamic_room");
  struct Case {
    const char* fixture;
    std::vector<std::string> edit;
  };
  const Case cases[] = {{"x86_64/rpath", {"--remove-rpath"}},
                        {"x86_64/libbigptr.so", {"--add-debug-tag"}},
                        {"x86_64/gold_pie", {"--set-os-abi", "linux"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string input = fixture_path(c.fixture);
    const std::string output = dir.file(fs::path(c.fixture).filename().string());
    std::vector<std::string> argv = {tool_path()};
    argv.insert(argv.end(), c.edit.begin(), c.edit.end());
    argv.insert(argv.end(), {"--output", output, input});
    ASSERT_EQ(run_command(argv).exit_code, 0);
    std::unique_ptr<Binary> before = Parser::parse(input);
    std::unique_ptr<Binary> after = Parser::parse(output);
    ASSERT_TRUE(before != nullptr && after != nullptr);
    const Segment* linked = before->get_segment(SegmentType::DYNAMIC);
    const Segment* written = after->get_segment(SegmentType::DYNAMIC);
    ASSERT_TRUE(linked != nullptr && written != nullptr);
    EXPECT_EQ(written->virtual_address(), linked->virtual_address());
    EXPECT_EQ(written->physical_size(), linked->physical_size());
    EXPECT_EQ(after->get_section(".dynamic")->size(), linked->physical_size());
    const auto loads = [](const Binary& b) {
      return std::count_if(b.segments().begin(), b.segments().end(),
                           [](const auto& s) { return s->type() == SegmentType::LOAD; });
    };
    EXPECT_EQ(loads(*after), loads(*before));
    // Every byte behind the DT_NULL that ends the entries is zero.
    const std::string bytes = read_file(output).substr(written->file_offset(), written->physical_size());
    const size_t record = 16;
    const size_t end = record * after->dynamic_entries().size();
    ASSERT_LE(end, bytes.size());
    EXPECT_EQ(bytes.substr(end), std::string(bytes.size() - end, '\0'));
  }
  // eu-elflint finds gold's _DYNAMIC as large as the section it names.
  const std::string output = dir.file("gold_pie");
  EXPECT_LE(elflint_complaints(output), elflint_complaints(fixture_path("x86_64/gold_pie")))
      << run_command({"eu-elflint", "--gnu-ld", output}).out;
}

// A PT_DYNAMIC that claims more than its .dynamic section: the table the edit writes keeps
// the section's size, and the section does not grow over the one behind it.
TEST(GrowingEdits, ADynamicSegmentLargerThanItsSectionKeepsTheSectionsSize) {
  ScratchDir dir("dynamic_past_section");
  std::string bytes = read_file(fixture_path("x86_64/libbigptr.so"));
  ASSERT_GE(bytes.size(), 64u);
  uint64_t phoff = 0;
  uint16_t phnum = 0;
  std::memcpy(&phoff, bytes.data() + 0x20, 8);
  std::memcpy(&phnum, bytes.data() + 0x38, 2);
  bool patched = false;
  for (uint16_t i = 0; i < phnum; ++i) {
    char* entry = bytes.data() + phoff + 56 * i;
    uint32_t type = 0;
    std::memcpy(&type, entry, 4);
    if (type == 2) {  // PT_DYNAMIC: one record more, over the section behind .dynamic
      for (const size_t field : {size_t{32}, size_t{40}}) {
        uint64_t size = 0;
        std::memcpy(&size, entry + field, 8);
        size += 16;
        std::memcpy(entry + field, &size, 8);
      }
      patched = true;
    }
  }
  ASSERT_TRUE(patched);
  const std::string input = dir.write("libbigptr.so", bytes);
  std::unique_ptr<Binary> before = Parser::parse(input);
  ASSERT_NE(before, nullptr);
  const uint64_t section_size = before->get_section(".dynamic")->size();
  const std::string output = dir.file("edited.so");
  ASSERT_EQ(run_command({tool_path(), "--add-debug-tag", "--output", output, input}).exit_code, 0);
  std::unique_ptr<Binary> after = Parser::parse(output);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->get_section(".dynamic")->size(), section_size);
  EXPECT_EQ(after->get_segment(SegmentType::DYNAMIC)->physical_size(), section_size);
  EXPECT_EQ(run_command({tool_path(), "--print-needed", output}).exit_code, 0);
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
