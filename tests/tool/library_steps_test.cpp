// Steps 15 to 19 and 21 on hand-made Binaries: needed libraries, version requirements, version
// records of dynamic symbols and symbol renames, with the map file's errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "facade/elf_binary.hpp"
#include "operations/rename_map.hpp"
#include "operations/steps.hpp"
#include "support/binary_factory.hpp"
#include "support/captured_log.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::tool {
namespace {

using test::BinaryFactory;

// Builds small ELF images in memory, drives the library, version and rename steps over them with
// chosen options, and compares the resulting names and version numbers as flat strings.
// VersionedProgram fills a factory, context_for takes the Binary out of it and pairs it with
// parsed arguments, and run_steps changes that Binary in place. Additions to the factory therefore
// have to come before context_for. needed_of and versions_of then read the changed Binary back.
// The RenameMap tests skip the steps and call the map parser and reader directly.
PerFileContext context_for(BinaryFactory& factory, const std::vector<std::pair<std::string, std::vector<std::string>>>& options) {
  PerFileContext context;
  for (const auto& [id, values] : options) {
    context.args.add_occurrence(id);
    for (const std::string& value : values) {
      context.args.add_value(id, value);
    }
  }
  context.output_path = "unused";
  context.binary = std::make_unique<ELF_Binary>(factory.release().release(), true);
  return context;
}

// Runs steps 15 to 21 and returns the log; the status goes to `status`.
std::string run_steps(PerFileContext& context, RunStatus& status) {
  return test::captured_info_log([&] {
    for (const Step& step : operation_steps()) {
      // An empty status means success, so the first step that fails fills it and the later ones
      // are skipped. The log gathered up to then is still returned.
      if (step.number >= 15 && step.number <= 21 && !status) {
        status = step.run(context);
      }
    }
  });
}

std::string needed_of(const Binary& binary) {
  std::string out;
  for (const auto& entry : binary.dynamic_entries()) {
    // The cast picks out the needed libraries; other entries, such as the closing DT_NULL_, give a
    // null pointer and are passed over. Table order is kept, which the tests on insertion rely on.
    if (const auto* library = dynamic_cast<const DynamicEntryLibrary*>(entry.get())) {
      out += (out.empty() ? "" : " ") + library->name();
    }
  }
  return out;
}

// A program needing liba.so (versions A_1, A_2) and libc.so.6 (GLIBC_2.3), with the symbols
// fa@A_1, fb@A_2, g@GLIBC_2.3, h@GLIBC_2.3 and an unversioned k.
struct VersionedProgram {
  VersionedProgram() : factory(ElfClass::ELF64, false) {
    factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("liba.so"));
    factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
    factory.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
    // Versions start at 2 because ELF reserves 0 for local and 1 for global symbols. A 1 in a
    // later expectation thus means that the symbol lost its version. The reference a is still used
    // after c is added, so the factory must not move its requirements.
    SymbolVersionRequirement& a = factory.add_version_requirement("liba.so", {{"A_1", 2}, {"A_2", 3}});
    SymbolVersionRequirement& c = factory.add_version_requirement("libc.so.6", {{"GLIBC_2.3", 4}});
    // Entry 0 of an ELF dynamic symbol table is the reserved null symbol, so fa sits at index 1.
    factory.add_dynamic_symbol({.name = ""});
    // The value has to match the number given to the same version above, for instance 3 for A_2,
    // since record and requirement are tied by both pointer and number.
    const auto add = [&](const char* name, SymbolVersionAux* aux, uint16_t value) {
      factory.add_symbol_version(factory.add_dynamic_symbol({.name = name}), value, aux);
    };
    add("fa", a.find_aux("A_1"), 2);
    add("fb", a.find_aux("A_2"), 3);
    add("g", c.find_aux("GLIBC_2.3"), 4);
    add("h", c.find_aux("GLIBC_2.3"), 4);
    // No version record is added for k, so versions_of leaves it out.
    factory.add_dynamic_symbol({.name = "k"});
  }
  BinaryFactory factory;
};

// name=value for every dynamic symbol that has a version record.
std::string versions_of(const Binary& binary) {
  std::string out;
  for (const auto& symbol : binary.dynamic_symbols()) {
    if (const SymbolVersion* version = symbol->symbol_version()) {
      out += (out.empty() ? "" : " ") + symbol->name() + "=" + std::to_string(version->value());
    }
  }
  return out;
}

TEST(LibrarySteps, AddedLibrariesGoToTheHeadInReverseOrder) {
  VersionedProgram program;
  // Each value goes in at the head in turn: libb.so first, then liba.so in front of it, which
  // leaves the pair reversed.
  PerFileContext context = context_for(program.factory, {{"add-needed", {"libb.so", "liba.so"}}});
  RunStatus status;
  run_steps(context, status);
  EXPECT_FALSE(status);
  EXPECT_TRUE(context.modified);
  // liba.so is added again although it is needed already.
  EXPECT_EQ(needed_of(*context.binary->object()), "liba.so libb.so liba.so libc.so.6");
}

TEST(LibrarySteps, RemoveNeededTakesTheRequirementAlong) {
  VersionedProgram program;
  // The second name is needed by nothing. It gives a log line, while the status stays empty and
  // the first removal stands.
  PerFileContext context = context_for(program.factory, {{"remove-needed", {"liba.so", "libx.so"}}});
  RunStatus status;
  const std::string log = run_steps(context, status);
  EXPECT_FALSE(status);
  EXPECT_TRUE(context.modified);
  EXPECT_EQ(needed_of(*context.binary->object()), "libc.so.6");
  EXPECT_EQ(context.binary->object()->symbol_version_requirements().size(), 1u);
  // fa and fb pointed at versions of the removed requirement, so both fall back to 1 (global). g
  // and h keep 4: the remaining versions are not renumbered.
  EXPECT_EQ(versions_of(*context.binary->object()), "fa=1 fb=1 g=4 h=4");
  EXPECT_NE(log.find("Can't find a library with the name 'libx.so'"), std::string::npos) << log;
}

TEST(LibrarySteps, ReplaceNeededChainsAndTheRequirementFollows) {
  VersionedProgram program;
  // The values are read as old and new names in pairs, applied one after the other to the current
  // table. liba.so becomes libb.so, the second pair finds that new name and turns it into libz.so,
  // and the third finds nothing.
  PerFileContext context =
      context_for(program.factory, {{"replace-needed", {"liba.so", "libb.so", "libb.so", "libz.so", "libq.so", "x"}}});
  RunStatus status;
  const std::string log = run_steps(context, status);
  EXPECT_FALSE(status);
  EXPECT_EQ(needed_of(*context.binary->object()), "libz.so libc.so.6");
  // The requirement must carry the same file name as the needed entry, or its versions would refer
  // to a library that is no longer listed.
  EXPECT_EQ(context.binary->object()->symbol_version_requirements().front()->file_name(), "libz.so");
  EXPECT_NE(log.find("Library 'libq.so' not found"), std::string::npos) << log;

  VersionedProgram absent;
  PerFileContext untouched = context_for(absent.factory, {{"replace-needed", {"libq.so", "x"}}});
  RunStatus none;
  run_steps(untouched, none);
  // A pair that matches nothing must not mark the file as modified, because that flag decides
  // whether it is written out.
  EXPECT_FALSE(untouched.modified);
}

TEST(LibrarySteps, ClearSymbolVersion) {
  VersionedProgram program;
  PerFileContext context = context_for(program.factory, {{"clear-symbol-version", {"fb", "nosuch"}}});
  RunStatus status;
  const std::string log = run_steps(context, status);
  EXPECT_TRUE(context.modified);
  // Clearing sets the record to 1 and keeps it, so fb is still listed; fa, which uses the same
  // library, keeps 2.
  EXPECT_EQ(versions_of(*context.binary->object()), "fa=2 fb=1 g=4 h=4");
  EXPECT_NE(log.find("Symbol nosuch not found"), std::string::npos) << log;

  // A symbol without a version record leaves the file as it was.
  VersionedProgram unversioned;
  PerFileContext untouched = context_for(unversioned.factory, {{"clear-symbol-version", {"k"}}});
  RunStatus none;
  run_steps(untouched, none);
  EXPECT_FALSE(untouched.modified);
}

TEST(LibrarySteps, RemoveNeededVersionTwice) {
  VersionedProgram program;
  // Three pairs of library and version. The first sets g and h to 1 and takes GLIBC_2.3 out of the
  // requirement, the second finds that version gone, and the third names a library that is not
  // needed. The last two are logged without failing the step.
  PerFileContext context = context_for(
      program.factory, {{"remove-needed-version", {"libc.so.6", "GLIBC_2.3", "libc.so.6", "GLIBC_2.3", "libq.so", "A_1"}}});
  RunStatus status;
  const std::string log = run_steps(context, status);
  EXPECT_FALSE(status);
  EXPECT_TRUE(context.modified);
  // The library plays no part in the walk: fa's A_1 is made global by the third pair too.
  EXPECT_EQ(versions_of(*context.binary->object()), "fa=1 fb=3 g=1 h=1");
  const auto& requirements = context.binary->object()->symbol_version_requirements();
  // The libc.so.6 requirement itself stays, with an empty list, after its one version is removed.
  EXPECT_TRUE(requirements.back()->auxiliary_requirements().empty());
  EXPECT_NE(log.find("Can't remove GLIBC_2.3 in libc.so.6"), std::string::npos) << log;
  EXPECT_NE(log.find("Can't find library libq.so"), std::string::npos) << log;
}

// One map text with its outcome: an empty error means that the pairs are expected, otherwise the
// exact message is. The label names the case when a check fails.
struct MapCase {
  const char* what;
  std::string text;
  std::vector<std::pair<std::string, std::string>> pairs;  // empty with an error
  std::string error;
};

TEST(RenameMap, Lines) {
  const std::string path = "dir/map file";
  const std::string q = "\"dir/map file\"";
  // A line is split at its first space, so later spaces belong to the new name and either side may
  // be empty. A CR is dropped just before a newline, which is why the final "y\r" keeps its own.
  // Line numbers in errors count from 0: the repeated a on the third line is reported as 2, with
  // the earlier new name x in brackets. The NUL case passes its length, 6, since a plain literal
  // would end at the NUL.
  const std::vector<MapCase> cases{
      {"space inside the new name", "a b c\n", {{"a", "b c"}}, ""},
      {"empty new name", "a \n", {{"a", ""}}, ""},
      {"empty old name", " b\n", {{"", "b"}}, ""},
      {"CRLF and a final CR", "foo bar\r\nx y\r", {{"foo", "bar"}, {"x", "y\r"}}, ""},
      {"no last newline", "a b\nc d", {{"a", "b"}, {"c", "d"}}, ""},
      {"empty file", "", {}, ""},
      {"tab is no separator", "a\tb\n", {}, q + ":0 Map file line is missing the second element"},
      {"empty line", "a b\n\nc d\n", {}, q + ":1 Map file line is missing the second element"},
      {"duplicate on line 2", "a x\nb y\na z\n", {}, q + ":2 'a' appears twice in the map file (x)"},
      {"version tag", "a b\nc d@V1\n", {}, q + ":1 Name pair contains version tag: c d@V1"},
      {"invalid UTF-8", "a b\n\xff c\n", {}, q + ":1 Map file line is not valid UTF-8"},
      {"NUL byte", std::string("a b\0c\n", 6), {}, q + ":0 Map file line holds a NUL byte"},
  };
  for (const MapCase& c : cases) {
    auto result = parse_rename_map(path, c.text);
    if (c.error.empty()) {
      // The assertion stops the test here, because std::get on the other alternative would throw.
      ASSERT_TRUE(std::holds_alternative<std::vector<RenamePair>>(result)) << c.what;
      const auto& pairs = std::get<std::vector<RenamePair>>(result);
      ASSERT_EQ(pairs.size(), c.pairs.size()) << c.what;
      for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].old_name, c.pairs[i].first) << c.what;
        EXPECT_EQ(pairs[i].new_name, c.pairs[i].second) << c.what;
      }
    } else {
      ASSERT_TRUE(std::holds_alternative<RunError>(result)) << c.what;
      EXPECT_EQ(std::get<RunError>(result).message(), c.error) << c.what;
    }
  }
}

TEST(RenameMap, AMissingFileGivesTheSystemsMessage) {
  test::ScratchDir scratch("rename_map_missing");
  auto result = read_rename_map(scratch.file("absent"));
  ASSERT_TRUE(std::holds_alternative<RunError>(result));
  // A read error carries the system's text alone, without the quoted path and line number that
  // parse errors have.
  EXPECT_EQ(std::get<RunError>(result).message(), "No such file or directory (os error 2)");
}

TEST(RenameStep, SwapsAndTheReservedNullSymbol) {
  test::ScratchDir scratch("rename_step");
  VersionedProgram program;
  // This second nameless symbol, after k, gives the empty old name in the map something to match
  // besides the reserved entry.
  program.factory.add_dynamic_symbol({.name = ""});
  PerFileContext context = context_for(
      program.factory, {{"rename-dynamic-symbols", {scratch.write("map", "fa fb\nfb fa\n renamed\nnosuch x\n")}}});
  RunStatus status;
  run_steps(context, status);
  EXPECT_FALSE(status);
  EXPECT_TRUE(context.modified);
  std::vector<std::string> names;
  for (const auto& symbol : context.binary->object()->dynamic_symbols()) {
    names.push_back(symbol->name());
  }
  // The swap works because each symbol is looked up once by its original name; renaming pair by
  // pair would turn fa into fb and back again. Entry 0 keeps its empty name although the map has a
  // pair for it, and the unmatched nosuch causes no error.
  EXPECT_EQ(names, (std::vector<std::string>{"", "fb", "fa", "g", "h", "k", "renamed"}));
}

TEST(RenameStep, AFailingMapChangesNoName) {
  test::ScratchDir scratch("rename_step_fail");
  VersionedProgram program;
  PerFileContext context =
      context_for(program.factory, {{"rename-dynamic-symbols", {scratch.write("map", "fa x\nfb\n")}}});
  RunStatus status;
  run_steps(context, status);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->message(), "\"" + scratch.file("map") + "\":1 Map file line is missing the second element");
  // Index 1 is the first symbol after the reserved null one.
  EXPECT_EQ(context.binary->object()->dynamic_symbols()[1]->name(), "fa");
}

}  // namespace
}  // namespace morv::tool
