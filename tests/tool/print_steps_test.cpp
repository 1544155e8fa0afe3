// The per-file work on hand-made Binaries: the fixed order of the steps, the prints, the OS ABI
// names, and the write of a modified file.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/parsed_args.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "facade/elf_binary.hpp"
#include "operations/apply_operations.hpp"
#include "operations/os_abi.hpp"
#include "operations/steps.hpp"
#include "support/binary_factory.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::tool {
namespace {

using test::BinaryFactory;

// Runs the complete list of steps on Binaries built in memory and compares the status, standard
// output and standard error that come back. context_for turns option names into parsed arguments
// and takes the Binary out of the factory; run captures both streams around apply_operations and
// packs the result into an Outcome. Because the factory gives its Binary away, each run needs a
// fresh one. The write tests set the output path and the modified flag by hand between those two
// calls. The OsAbi tests run no steps and check the byte conversions directly.
struct Outcome {
  RunStatus status;
  std::string out;
  std::string err;
};

PerFileContext context_for(BinaryFactory& factory, const std::vector<std::string>& flags) {
  PerFileContext context;
  for (const std::string& flag : flags) {
    context.args.add_occurrence(flag);
  }
  // The placeholder path is never written to as long as modified stays false, so a test that sets
  // the flag must also set a real path.
  context.output_path = "unused";
  context.binary = std::make_unique<ELF_Binary>(factory.release().release(), true);
  return context;
}

Outcome run(PerFileContext& context) {
  // GoogleTest allows one capture per stream at a time, so both are opened here and closed before
  // returning. Calls to run must not be nested.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Outcome outcome;
  outcome.status = apply_operations(context);
  outcome.out = testing::internal::GetCapturedStdout();
  outcome.err = testing::internal::GetCapturedStderr();
  return outcome;
}

// Shortcut for tests that need neither a special output path nor the context afterwards.
Outcome run(BinaryFactory& factory, const std::vector<std::string>& flags) {
  PerFileContext context = context_for(factory, flags);
  return run(context);
}

// A library with an interpreter, a DT_SONAME, two DT_NEEDED, a DT_RUNPATH and GNU_STACK RW.
BinaryFactory full_library(ElfClass elf_class, bool big_endian) {
  BinaryFactory factory(elf_class, big_endian);
  // Byte 3 is printed as Linux.
  factory.binary().header().set_os_abi(3);
  factory.add_interpreter("/lib/ld-test.so.1", 0x200, 0x200);
  // Flags 6 are PF_R and PF_W without PF_X, which the execstack print shows as "-".
  factory.add_segment({.type = SegmentType::GNU_STACK, .flags = 6});
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libm.so.6"));
  // The soname stands between the two needed libraries, so their print has to pick entries by type
  // and keep table order.
  factory.add_dynamic_entry(std::make_unique<DynamicSharedObject>("libfull.so.1"));
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
  factory.add_dynamic_entry(std::make_unique<DynamicEntryRunPath>("$ORIGIN/../lib:/opt"));
  factory.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
  return factory;
}

TEST(OperationSteps, TwentyFourInTheirFixedOrder) {
  const auto steps = operation_steps();
  ASSERT_EQ(steps.size(), 24u);
  for (size_t i = 0; i < steps.size(); ++i) {
    // Numbers start at 1 while indexes start at 0, so step 7 is found at index 6 below.
    EXPECT_EQ(steps[i].number, static_cast<int>(i + 1));
    EXPECT_NE(steps[i].run, nullptr);
  }
  EXPECT_EQ(steps.front().run, &step_no_sort);
  EXPECT_EQ(steps[6].run, &step_print_execstack);
  // Writing comes last so that the file receives the changes of every step before it.
  EXPECT_EQ(steps.back().run, &step_write);
}

TEST(PrintSteps, EveryPrintInStepOrderWhateverTheOptionOrder) {
  for (const ElfClass elf_class : {ElfClass::ELF32, ElfClass::ELF64}) {
    for (const bool big_endian : {false, true}) {
      BinaryFactory factory = full_library(elf_class, big_endian);
      // The options are given in the reverse of the expected output. The lines follow the step
      // order instead: interpreter, OS ABI, soname, search path, needed libraries, execstack. The
      // text must be the same for both classes and both byte orders, and $ORIGIN is printed
      // unexpanded.
      const Outcome outcome = run(factory, {"print-execstack", "print-needed", "print-rpath", "print-soname",
                                            "print-os-abi", "print-interpreter"});
      EXPECT_FALSE(outcome.status);
      EXPECT_EQ(outcome.out,
                "/lib/ld-test.so.1\nLinux\nlibfull.so.1\n$ORIGIN/../lib:/opt\nlibm.so.6\nlibc.so.6\n"
                "execstack: -\n");
      EXPECT_EQ(outcome.err, "");
    }
  }
}

TEST(PrintSteps, NoOptionPrintsNothing) {
  BinaryFactory factory = full_library(ElfClass::ELF64, false);
  const Outcome outcome = run(factory, {});
  EXPECT_FALSE(outcome.status);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
}

TEST(PrintSteps, MissingSonameEndsTheFileAfterTheEarlierLines) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
  // A missing interpreter prints an empty line, but a missing DT_SONAME is an error that ends the
  // run. The libc.so.6 entry is there to show that print-needed is not reached.
  const Outcome outcome = run(factory, {"print-needed", "print-soname", "print-os-abi", "print-interpreter"});
  // Asserted, since the next line reads through the status.
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(outcome.status->message(), "'DT_SONAME' is missing");
  // The interpreter line is empty; the needed libraries come after the failing step.
  EXPECT_EQ(outcome.out, "\nSystem V\n");
}

TEST(PrintSteps, SearchPathsInTableOrder) {
  BinaryFactory factory(ElfClass::ELF32, false);
  factory.add_dynamic_entry(std::make_unique<DynamicEntryRpath>("/a"));
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("x"));
  factory.add_dynamic_entry(std::make_unique<DynamicEntryRunPath>("/b"));
  factory.add_dynamic_entry(std::make_unique<DynamicEntryRpath>(""));
  // DT_RPATH entries are marked as legacy and DT_RUNPATH ones are not. They come out in table
  // order, not grouped by kind, and an empty path still gets its line.
  EXPECT_EQ(run(factory, {"print-rpath"}).out, "/a (legacy)\n/b\n (legacy)\n");

  BinaryFactory none(ElfClass::ELF32, false);
  none.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("x"));
  // Without a search path nothing is printed, not even an empty line, unlike the interpreter
  // print.
  EXPECT_EQ(run(none, {"print-rpath"}).out, "");
}

TEST(PrintSteps, TextsWithInvalidUtf8AreShownWithReplacementCharacters) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.binary().set_interpreter("/lib/\xff" "ld");
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("lib\xc3.so"));
  factory.add_dynamic_entry(std::make_unique<DynamicSharedObject>("\xe2\x82\xac\xff"));
  const Outcome outcome = run(factory, {"print-interpreter", "print-needed", "print-soname"});
  // Each broken sequence becomes one U+FFFD (EF BF BD) and the text around it survives. C3 would
  // lead a two-byte character, but a dot follows, so C3 alone is replaced and the dot stays. The
  // whole euro sign in the soname is kept.
  EXPECT_EQ(outcome.out, "/lib/\xef\xbf\xbd" "ld\n\xe2\x82\xac\xef\xbf\xbd\nlib\xef\xbf\xbd.so\n");
}

TEST(PrintSteps, ExecstackLooksAtPfXOnly) {
  struct Case {
    std::optional<uint32_t> flags;
    std::string line;
  };
  // PF_X is bit 0. 6 is binary 110 and gives "-", while 7, 5 and 1 have the bit set and give "X".
  // 0xf0000006 shows that high bits are ignored. Without a GNU_STACK segment the answer is "?".
  const std::vector<Case> cases{{6, "execstack: -\n"}, {7, "execstack: X\n"}, {5, "execstack: X\n"},
                                {1, "execstack: X\n"}, {0xf0000006, "execstack: -\n"}, {std::nullopt, "execstack: ?\n"}};
  for (const Case& c : cases) {
    BinaryFactory factory(ElfClass::ELF64, true);
    // This segment is executable (5 is PF_R and PF_X), so a check that looked beyond GNU_STACK
    // would print "X" for the case with flags 6.
    factory.add_segment({.type = SegmentType::LOAD, .flags = 5});
    if (c.flags) {
      factory.add_segment({.type = SegmentType::GNU_STACK, .flags = *c.flags});
    }
    EXPECT_EQ(run(factory, {"print-execstack"}).out, c.line) << c.flags.value_or(99);
  }
}

TEST(PrintSteps, NoSortWarnsOncePerFile) {
  // Three files in one process: a warning guarded by a process-wide flag would be absent from the
  // second round on.
  for (int file = 0; file < 3; ++file) {
    BinaryFactory factory(ElfClass::ELF64, false);
    factory.binary().header().set_os_abi(9);
    const Outcome outcome = run(factory, {"print-os-abi", "no-sort"});
    EXPECT_FALSE(outcome.status);
    // The warning goes to standard error and leaves the status empty, so the other prints still
    // run and standard output stays free of it.
    EXPECT_EQ(outcome.err, "--no-sort is not supported by MORV\n");
    EXPECT_EQ(outcome.out, "FreeBSD\n");
  }
}

TEST(OsAbi, PrintedLinesOfEveryByte) {
  const std::vector<std::pair<uint8_t, std::string>> named{
      {0, "System V"}, {1, "HP-UX"},   {2, "NetBSD"},     {3, "Linux"},       {4, "GNU Hurd"},
      {6, "Solaris"},  {7, "AIX"},     {8, "IRIX"},       {9, "FreeBSD"},     {10, "Tru64"},
      {11, "MODESTO"}, {12, "OpenBSD"}, {13, "OpenVMS"},  {14, "NSK"},        {15, "AROS"},
      {16, "FENIXOS"}, {17, "CLOUDABI"}, {64, "AMDGPU_HSA"}, {65, "C6000_LINUX"}, {97, "ARM"},
      {255, "STANDALONE"}};
  std::map<int, std::string> expected(named.begin(), named.end());
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) {
    const OsAbi abi = OsAbi::from_byte(static_cast<uint8_t>(byte));
    const auto it = expected.find(byte);
    // Bytes without a name show their number: 5, for example, gives "UNKNOWN(5)".
    const std::string line = it != expected.end() ? it->second : "UNKNOWN(" + std::to_string(byte) + ")";
    EXPECT_EQ(abi.print_line(), line) << byte;
    // The byte must survive the conversion even when it is unknown, or its number could not be
    // printed.
    EXPECT_EQ(abi.byte(), byte);
    EXPECT_EQ(abi.kind() == OsAbiKind::UNKNOWN, it == expected.end()) << byte;
  }
}

TEST(OsAbi, TableRowsAndSharedBytes) {
  const auto rows = os_abi_rows();
  // There are two rows more than the 21 named bytes, because bytes 3 and 64 each have two kinds.
  ASSERT_EQ(rows.size(), 23u);
  EXPECT_EQ(rows.front().name, "SYSTEMV");
  EXPECT_EQ(rows.back().name, "STANDALONE");
  EXPECT_EQ(rows.back().byte, 255u);
  // GNU and C6000_ELFABI store the bytes that read as LINUX and AMDGPU_HSA.
  EXPECT_EQ(OsAbi::of(OsAbiKind::GNU).byte(), 3u);
  // Going from kind to byte and back is therefore not an identity: GNU stores 3, and 3 reads as
  // LINUX.
  EXPECT_EQ(OsAbi::from_byte(3).kind(), OsAbiKind::LINUX);
  EXPECT_EQ(OsAbi::of(OsAbiKind::C6000_ELFABI).byte(), 64u);
  EXPECT_EQ(OsAbi::from_byte(64).kind(), OsAbiKind::AMDGPU_HSA);
  // The name is separate from the printed line, which for this kind is "GNU Hurd"; for an unknown
  // byte it leaves out the number.
  EXPECT_EQ(OsAbi::of(OsAbiKind::HURD).name(), "HURD");
  EXPECT_EQ(OsAbi::from_byte(200).name(), "UNKNOWN");
}

TEST(WriteStep, AnUnmodifiedFileIsNotWritten) {
  test::ScratchDir scratch("write_step_unmodified");
  BinaryFactory factory = full_library(ElfClass::ELF64, false);
  PerFileContext context = context_for(factory, {"print-needed"});
  context.output_path = scratch.file("out");
  run(context);
  // A print alone does not set modified, so the write step must not even create the file.
  EXPECT_FALSE(test::file_exists(context.output_path));
}

TEST(WriteStep, AFailedBuildIsAnErrorAndLeavesTheFileAsItWas) {
  test::ScratchDir scratch("write_step_failed");
  const std::string existing = scratch.write("existing", "old bytes");
  // One path already holds a file and the other does not, so the test covers both overwriting and
  // creating.
  for (const std::string& path : {existing, scratch.file("new")}) {
    BinaryFactory factory = full_library(ElfClass::ELF64, false);
    // A file type the builder has no layout for: the build fails.
    factory.binary().header().set_file_type(FileType::NONE);
    PerFileContext context = context_for(factory, {"print-soname"});
    context.output_path = path;
    // Set by hand, as no option here changes the Binary and the write step would otherwise skip
    // the build.
    context.modified = true;
    const Outcome outcome = run(context);
    ASSERT_TRUE(outcome.status) << path;
    EXPECT_EQ(outcome.status->message(), "Can't write ELF: \"" + path + "\"");
    // Printed by an earlier step, so it stays although the run ends in an error.
    EXPECT_EQ(outcome.out, "libfull.so.1\n");
    EXPECT_NE(outcome.err, "");  // the library's own line says why
  }
  // The old content survives and no partial new file appears, so the output must not be opened for
  // truncation before the build has succeeded.
  EXPECT_EQ(test::read_file(existing), "old bytes");
  EXPECT_FALSE(test::file_exists(scratch.file("new")));
}

TEST(WriteStep, AnOutputPathThatIsNotUtf8WritesNothing) {
  test::ScratchDir scratch("write_step_utf8");
  BinaryFactory factory = full_library(ElfClass::ELF64, false);
  PerFileContext context = context_for(factory, {});
  // The byte FF occurs in no valid UTF-8 text. The message shows it escaped as \xFF, not as a
  // replacement character.
  context.output_path = scratch.file("out\xff");
  context.modified = true;
  const Outcome outcome = run(context);
  ASSERT_TRUE(outcome.status);
  EXPECT_EQ(outcome.status->message(), "Can't convert \"" + scratch.path() + "/out\\xFF\" into a string");
  // Silence here, unlike after a failed build, shows that the path is rejected before the builder
  // reports anything.
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace morv::tool
