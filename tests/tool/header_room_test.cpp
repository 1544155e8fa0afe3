// Room for more program headers made by moving the read-only tables behind them: a program
// linked at 0x10000, whose header page cannot go lower, keeps its table behind the ELF header
// and every address of its code, and survives strip; a table that something names stays.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "support/fixtures.hpp"
#include "support/scratch_dir.hpp"

namespace morv::test {
namespace {

// Takes the loads in header order, so the result is the segment that maps the ELF header page in
// these programs. The pointer belongs to the binary and lasts no longer than it; null means no
// LOAD at all.
const Segment* first_load(const Binary& binary) {
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::LOAD) {
      return segment.get();
    }
  }
  return nullptr;
}

std::string build_low_program(const ScratchDir& dir, const std::string& name, const std::string& source) {
  const std::string program = dir.file(name);
  // With -no-pie the addresses are fixed at link time, and the first segment starts at exactly
  // 0x10000.
  const CommandResult built = run_command(
      {"gcc", "-O1", "-no-pie", "-Wl,-Ttext-segment=0x10000", dir.write(name + ".c", source), "-o", program});
  // An ASSERT needs a void function, so a failed build is only recorded here and the path is
  // returned all the same.
  EXPECT_EQ(built.exit_code, 0) << built.err;
  return program;
}

// Counts report lines instead of comparing their text, since messages can quote offsets and
// section numbers that an edit rightly changes.
size_t lint_lines(const std::string& path) {
  const std::string out = run_command({"eu-elflint", "--gnu-ld", path}).out;
  return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
}

TEST(HeaderRoom, TablesBehindTheHeadersMoveAndTheCodeKeepsItsAddresses) {
  ScratchDir dir("header_room");
  const std::string program =
      build_low_program(dir, "low", "#include <stdio.h>\nint main(void) { puts(\"low\"); return 0; }\n");
  std::unique_ptr<Binary> input = Parser::parse(program);
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(first_load(*input)->virtual_address(), 0x10000u);
  const uint64_t text = input->get_section(".text")->virtual_address();
  const uint64_t phoff = input->header().program_headers_offset();
  // Copied together with text and phoff as the state before any edit; each round is compared with
  // it, not with the round before.
  const Segment load = *first_load(*input);
  // Has to be counted now, because the tool writes over this same file.
  const size_t input_lint = lint_lines(program);
  std::string rpath = "$ORIGIN";
  // Three rounds in place, each one working on the output of the last, so the header table must
  // also stay put in a file that was already edited.
  for (char edit = 'a'; edit < 'd'; ++edit) {
    SCOPED_TRACE(edit);
    // Adds 2 + 1365 characters a round to the 7 of $ORIGIN: 1374, 2741, then 4108, so the string
    // outgrows its former place every time and ends up longer than a 4096-byte page.
    rpath += ":/" + std::string(1365, edit);
    ASSERT_EQ(run_command({tool_path(), "--set-rpath", rpath, program}).exit_code, 0);
    std::unique_ptr<Binary> grown = Parser::parse(program);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->header().program_headers_offset(), phoff);
    const Segment* kept = first_load(*grown);
    EXPECT_EQ(kept->virtual_address(), load.virtual_address());
    EXPECT_EQ(kept->file_offset(), load.file_offset());
    // An unchanged size shows that the room came from inside the segment, not from stretching it.
    EXPECT_EQ(kept->physical_size(), load.physical_size());
    // Fixed-address code holds absolute addresses with no relocations to correct them, so .text
    // may not shift at all.
    EXPECT_EQ(grown->get_section(".text")->virtual_address(), text);
    // The tables left the first segment, and PT_INTERP and PT_NOTE went with their sections.
    const Section* interp = grown->get_section(".interp");
    ASSERT_NE(interp, nullptr);
    EXPECT_GE(interp->virtual_address(), kept->virtual_address() + kept->virtual_size());
    EXPECT_EQ(grown->get_segment(SegmentType::INTERP)->virtual_address(), interp->virtual_address());
    // The note segment is compared with its own first section, so the check needs no knowledge of
    // where the notes landed.
    EXPECT_EQ(grown->get_segment(SegmentType::NOTE)->file_offset(),
              grown->get_segment(SegmentType::NOTE)->sections().front()->offset());
    EXPECT_EQ(grown->interpreter(), input->interpreter());
    // readelf reports program headers that disagree with the sections on stderr; the listing
    // itself is not examined.
    const CommandResult headers = run_command({"readelf", "-lW", program});
    EXPECT_EQ(headers.err, "");
    const CommandResult run = run_command({program});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "low\n");
  }
  EXPECT_LE(lint_lines(program), input_lint);
  const std::string stripped = dir.file("low.stripped");
  // strip lays the file out again from its sections and segments, so a layout that only the loader
  // tolerates would show up as a broken program here.
  ASSERT_EQ(run_command({"strip", "-o", stripped, program}).exit_code, 0);
  const CommandResult run = run_command({stripped});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "low\n");
}

// Code that reads a note through its own symbol would read zeros if the note moved: it stays,
// and the table finds room another way.
TEST(HeaderRoom, ANoteThatCodeNamesStaysWhereItIs) {
  ScratchDir dir("header_room_named");
  // The note is a real one: a 4-byte name "ME" padded with zeros, no descriptor, type 7. The
  // volatile read keeps gcc from folding the 7 into the code at -O1, so the program must load it
  // from the note's linked address.
  const std::string program = build_low_program(
      dir, "named",
      "#include <stdio.h>\n"
      "struct note { int namesz, descsz, type; char name[4]; };\n"
      "__attribute__((section(\".note.named\"), used, aligned(4)))\n"
      "static const struct note mine = {4, 0, 7, \"ME\"};\n"
      "int main(void) { printf(\"%d\\n\", *(volatile const int*)&mine.type); return 0; }\n");
  std::unique_ptr<Binary> input = Parser::parse(program);
  ASSERT_NE(input, nullptr);
  const Section* note = input->get_section(".note.named");
  ASSERT_NE(note, nullptr);
  const uint64_t address = note->virtual_address();
  // 4097 characters, more than a page, which forces the string table to grow.
  ASSERT_EQ(run_command({tool_path(), "--set-rpath", "/" + std::string(4096, 'r'), program}).exit_code, 0);
  std::unique_ptr<Binary> grown = Parser::parse(program);
  ASSERT_NE(grown, nullptr);
  // The address shows that the note did not move, and the 7 printed below shows that its bytes are
  // still there.
  EXPECT_EQ(grown->get_section(".note.named")->virtual_address(), address);
  const CommandResult run = run_command({program});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "7\n");
}

}  // namespace
}  // namespace morv::test
