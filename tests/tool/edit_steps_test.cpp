// The edit steps 8 to 23 on hand-made Binaries: what each leaves in the model and whether it
// marks the file modified. The write itself is tested on real files elsewhere.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "elf/header.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "facade/elf_binary.hpp"
#include "operations/steps.hpp"
#include "support/binary_factory.hpp"
#include "support/captured_log.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::tool {
namespace {

using test::BinaryFactory;

// An option and its values, as the command line records them.
struct Option {
  std::string id;
  // The default lets a flag be written as {"force-rpath"}, which records the option as given but
  // without a value.
  std::vector<std::string> values = {};
};

// Takes the Binary out of the factory, so a factory serves one context, and whatever a test wants
// in the model has to be added before this call.
PerFileContext context_for(BinaryFactory& factory, const std::vector<Option>& options) {
  PerFileContext context;
  for (const Option& option : options) {
    // The occurrence is recorded apart from the values: {"add-rpath", {"/a", "/b"}} becomes one
    // occurrence followed by two values.
    context.args.add_occurrence(option.id);
    for (const std::string& value : option.values) {
      context.args.add_value(option.id, value);
    }
  }
  context.output_path = "unused";
  context.binary = std::make_unique<ELF_Binary>(factory.release().release(), true);
  return context;
}

// Steps 8 to 23, stopping at the first error; the write is left out.
RunStatus run_edits(PerFileContext& context) {
  // The steps run in the order operation_steps() lists them, not in the order of a test's options;
  // the number only selects which ones take part.
  for (const Step& step : operation_steps()) {
    if (step.number >= 8 && step.number <= 23) {
      // A status that holds something is an error. The model stays as the earlier steps left it,
      // so a test can still inspect the table after a failure.
      if (RunStatus status = step.run(context)) {
        return status;
      }
    }
  }
  return std::nullopt;
}

// The dynamic table as "TAG text" items, e.g. "NEEDED libc.so.6 | RUNPATH /a | NULL".
std::string table_of(const Binary& binary) {
  std::string out;
  for (const auto& entry : binary.dynamic_entries()) {
    if (!out.empty()) {
      out += " | ";
    }
    // The class of the entry picks the label. An entry of none of these four classes, unless it is
    // DT_NULL, shows as numbers: 0x801 under DT_FLAGS_1 reads "TAG 1879048187=2049".
    if (const auto* library = dynamic_cast<const DynamicEntryLibrary*>(entry.get())) {
      out += "NEEDED " + library->name();
    } else if (const auto* rpath = dynamic_cast<const DynamicEntryRpath*>(entry.get())) {
      out += "RPATH " + rpath->rpath();
    } else if (const auto* runpath = dynamic_cast<const DynamicEntryRunPath*>(entry.get())) {
      out += "RUNPATH " + runpath->runpath();
    } else if (const auto* soname = dynamic_cast<const DynamicSharedObject*>(entry.get())) {
      out += "SONAME " + soname->name();
    } else if (entry->tag() == DynamicTag::DT_NULL_) {
      out += "NULL";
    } else {
      out += "TAG " + std::to_string(static_cast<uint64_t>(entry->tag())) + "=" + std::to_string(entry->value());
    }
  }
  return out;
}

// A library: DT_NEEDED libc.so.6, then the given search-path entries, then DT_NULL.
BinaryFactory library_with(const std::vector<std::pair<DynamicTag, std::string>>& paths) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
  for (const auto& [tag, list] : paths) {
    if (tag == DynamicTag::RPATH) {
      factory.add_dynamic_entry(std::make_unique<DynamicEntryRpath>(list));
    } else {
      factory.add_dynamic_entry(std::make_unique<DynamicEntryRunPath>(list));
    }
  }
  // With DT_NULL last, the expected tables also show that a new entry goes in front of the
  // terminator and not behind it.
  factory.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
  return factory;
}

constexpr DynamicTag RP = DynamicTag::RPATH;
constexpr DynamicTag RUN = DynamicTag::RUNPATH;

TEST(RpathSteps, EditAndConversion) {
  struct Case {
    const char* what;
    std::vector<std::pair<DynamicTag, std::string>> paths;
    std::vector<Option> options;
    std::string table;
    bool modified;
  };
  // The table and the modified mark are checked separately because one does not follow from the
  // other: setting the empty path leaves the entries as they were yet marks the file, while a lone
  // runpath without options leaves both alone. The conversion needs no option: RPATH /a turns into
  // RUNPATH /a by itself, and force-rpath reverses the direction.
  const std::vector<Case> cases{
      {"nothing to do", {}, {}, "NEEDED libc.so.6 | NULL", false},
      {"set adds a runpath before DT_NULL", {}, {{"set-rpath", {"/opt/lib"}}},
       "NEEDED libc.so.6 | RUNPATH /opt/lib | NULL", true},
      {"set with force adds an rpath", {}, {{"force-rpath"}, {"set-rpath", {"/opt/lib"}}},
       "NEEDED libc.so.6 | RPATH /opt/lib | NULL", true},
      {"set to the empty path adds nothing but rewrites", {}, {{"set-rpath", {""}}}, "NEEDED libc.so.6 | NULL", true},
      {"add after add, set ignored", {{RUN, "/x"}}, {{"add-rpath", {"/a", "/b"}}, {"set-rpath", {"/c"}}},
       "NEEDED libc.so.6 | RUNPATH /x:/a:/b | NULL", true},
      {"add on a file without search path", {}, {{"add-rpath", {"/a"}}}, "NEEDED libc.so.6 | RUNPATH /a | NULL", true},
      {"an rpath alone is converted", {{RP, "/a"}}, {}, "NEEDED libc.so.6 | RUNPATH /a | NULL", true},
      {"two rpaths become one runpath with the first list", {{RP, "/a"}, {RP, "/b"}}, {},
       "NEEDED libc.so.6 | RUNPATH /a | NULL", true},
      {"force on a runpath: set first, then converted", {{RUN, "/x"}}, {{"force-rpath"}, {"set-rpath", {"/y"}}},
       "NEEDED libc.so.6 | RPATH /y | NULL", true},
      {"a runpath alone stays", {{RUN, "/x"}}, {}, "NEEDED libc.so.6 | RUNPATH /x | NULL", false},
      {"remove takes both kinds", {{RP, "/a"}, {RUN, "/b"}}, {{"remove-rpath"}}, "NEEDED libc.so.6 | NULL", true},
  };
  for (const Case& c : cases) {
    BinaryFactory factory = library_with(c.paths);
    PerFileContext context = context_for(factory, c.options);
    EXPECT_FALSE(run_edits(context)) << c.what;
    EXPECT_EQ(table_of(*context.binary->object()), c.table) << c.what;
    EXPECT_EQ(context.modified, c.modified) << c.what;
  }
}

TEST(RpathSteps, BothKindsTogetherFailBeforeAnyEdit) {
  BinaryFactory factory = library_with({{RP, "/a"}, {RUN, "/b"}});
  PerFileContext context = context_for(factory, {{"set-rpath", {"/c"}}});
  const RunStatus status = run_edits(context);
  // Stops the test when there is no status, since the next lines dereference it; the tool_error()
  // pointer is checked for the same reason before kind() is read.
  ASSERT_TRUE(status);
  ASSERT_NE(status->tool_error(), nullptr);
  EXPECT_EQ(status->tool_error()->kind(), ToolError::Kind::MixingRpathRunPath);
  // The whole table is compared after the error, so neither the requested /c nor a conversion of
  // /a may have reached the model.
  EXPECT_EQ(table_of(*context.binary->object()), "NEEDED libc.so.6 | RPATH /a | RUNPATH /b | NULL");
}

class ShrinkRpath : public testing::Test {
 protected:
  // d1 holds a, d2 holds a and b, d3 holds b; prefix/lib holds a.
  void SetUp() override {
    // The files are made by touch and stay empty, yet the tests expect them to count as the needed
    // libraries: shrinking goes by a file of that name being there, not by its ELF content.
    for (const char* file : {"d1/a", "d2/a", "d2/b", "d3/b", "prefix/lib/a"}) {
      const std::string path = scratch_.file(file);
      ASSERT_EQ(std::system(("mkdir -p \"$(dirname '" + path + "')\" && touch '" + path + "'").c_str()), 0);
    }
  }
  std::string dir(const std::string& name) const { return scratch_.file(name); }

  // Runs the steps on a Binary with these needed libraries and one DT_RUNPATH and returns the list
  // left in it. Each call expects the modified mark, even where the list comes out unchanged, as
  // with d3/b needed and d1 as the path.
  std::string shrink(const std::vector<std::string>& needed, const std::string& runpath,
                     const std::vector<std::string>& prefixes = {}) {
    BinaryFactory factory(ElfClass::ELF32, true);
    for (const std::string& library : needed) {
      factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>(library));
    }
    factory.add_dynamic_entry(std::make_unique<DynamicEntryRunPath>(runpath));
    factory.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
    std::vector<Option> options{{"shrink-rpath"}};
    // Leaves the option out altogether when no prefix is given, so those calls test shrinking
    // without a filter rather than a filter with no values.
    if (!prefixes.empty()) {
      options.push_back({"allowed-rpath-prefixes", prefixes});
    }
    PerFileContext context = context_for(factory, options);
    EXPECT_FALSE(run_edits(context));
    EXPECT_TRUE(context.modified);
    for (const auto& entry : context.binary->object()->dynamic_entries()) {
      if (const auto* path = dynamic_cast<const DynamicEntryRunPath*>(entry.get())) {
        return path->runpath();
      }
    }
    return "(no runpath)";
  }

  test::ScratchDir scratch_{"shrink_rpath"};
};

TEST_F(ShrinkRpath, KeepsTheDirectoriesThatServeALibraryFirst) {
  // d1 serves a and d2 serves b, so nothing is left for d3 to serve and it goes. d2 stays although
  // its own a is not needed any more.
  EXPECT_EQ(shrink({"a", "b"}, dir("d1") + ":" + dir("d2") + ":" + dir("d3")), dir("d1") + ":" + dir("d2"));
  EXPECT_EQ(shrink({"a"}, "/lib:" + dir("missing") + ":" + dir("d3") + ":" + dir("d1") + "/"), dir("d1") + "/");
  // A needed name that is a path is tested alone, wherever the directory points.
  EXPECT_EQ(shrink({dir("d3/b")}, dir("d1")), dir("d1"));
}

TEST_F(ShrinkRpath, PrefixesAndDirectoriesTheLoaderExpands) {
  const std::string prefixed = dir("prefix/lib");
  // d1 would serve a first, but the prefix test refuses it before it can claim the library, so
  // prefix/lib is the one that serves a.
  EXPECT_EQ(shrink({"a"}, dir("d1") + ":" + prefixed, {dir("prefix")}), prefixed);
  // A value ending in ':' allows every directory through the empty prefix.
  EXPECT_EQ(shrink({"a"}, dir("d1") + ":" + prefixed, {"/nowhere:"}), dir("d1"));
  // '@' and '$' directories stay untested, whatever the prefixes say.
  EXPECT_EQ(shrink({"a"}, "@x/lib:$ORIGIN/../lib:${LIB}:" + dir("d1"), {"/nowhere"}), "@x/lib:$ORIGIN/../lib:${LIB}");
  EXPECT_EQ(shrink({}, "@x/lib:" + dir("d1")), "@x/lib");
}

struct IdentityCase {
  std::string name;
  std::optional<uint8_t> byte;
};

TEST(IdentitySteps, OsAbiNames) {
  // Upper and lower case make no difference, but the spelling otherwise has to match: "HP-UX" is
  // accepted and "hpux" is not, "linux " fails on its trailing space, and a number is no name.
  const std::vector<IdentityCase> cases{
      {"LINUX", 3},     {"gnu", 3},     {"Gnu-Hurd", 4},  {"GNU hurd", 4},  {"hurd", 4},   {"System V", 0},
      {"sysv", 0},      {"system-v", 0}, {"HP-UX", 1},    {"netbsd", 2},    {"Solaris", 6}, {"aix", 7},
      {"IRIX", 8},      {"FreeBSD", 9}, {"tru64", 10},    {"OpenBSD", 12},  {"openvms", 13},
      {"hpux", std::nullopt}, {"3", std::nullopt}, {"", std::nullopt}, {"linux ", std::nullopt},
      {"arm", std::nullopt},
  };
  for (const IdentityCase& c : cases) {
    BinaryFactory factory(ElfClass::ELF64, false);
    // 97 is none of the expected bytes, so a successful edit shows as a change and a refused name
    // shows as 97 still in place.
    factory.binary().header().set_os_abi(97);
    PerFileContext context = context_for(factory, {{"set-os-abi", {c.name}}});
    const RunStatus status = run_edits(context);
    // Holds for refused names too: the mark is set although the step then fails.
    EXPECT_TRUE(context.modified) << c.name;
    if (c.byte) {
      EXPECT_FALSE(status) << c.name;
      EXPECT_EQ(context.binary->header().os_abi(), *c.byte) << c.name;
    } else {
      ASSERT_TRUE(status) << c.name;
      EXPECT_EQ(status->message(), "unrecognized OS ABI") << c.name;
      EXPECT_EQ(context.binary->header().os_abi(), 97) << c.name;
    }
  }
}

TEST(IdentitySteps, SonameInterpreterDebugTag) {
  BinaryFactory factory = library_with({});
  PerFileContext context = context_for(factory, {{"set-soname", {"libnew.so"}}, {"add-debug-tag"},
                                                 {"interpreter", {"/lib/ld-other.so"}}});
  EXPECT_FALSE(run_edits(context));
  EXPECT_TRUE(context.modified);
  // Both new entries stand before DT_NULL. Tag 21 is DT_DEBUG, for which table_of() has no label,
  // so it shows as a number.
  EXPECT_EQ(table_of(*context.binary->object()), "NEEDED libc.so.6 | SONAME libnew.so | TAG 21=0 | NULL");
  EXPECT_EQ(context.binary->interpreter(), "/lib/ld-other.so");

  // An existing DT_SONAME is renamed in place, the empty name included; DT_DEBUG is not doubled.
  BinaryFactory named(ElfClass::ELF32, true);
  named.add_dynamic_entry(std::make_unique<DynamicSharedObject>("libold.so"));
  named.add_dynamic_entry(DynamicTag::DEBUG_TAG, 0);
  named.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
  PerFileContext again = context_for(named, {{"set-soname", {""}}, {"add-debug-tag"}});
  EXPECT_FALSE(run_edits(again));
  EXPECT_EQ(table_of(*again.binary->object()), "SONAME  | TAG 21=0 | NULL");

  BinaryFactory debug(ElfClass::ELF32, true);
  debug.add_dynamic_entry(DynamicTag::DEBUG_TAG, 0);
  PerFileContext unchanged = context_for(debug, {{"add-debug-tag"}});
  EXPECT_FALSE(run_edits(unchanged));
  EXPECT_FALSE(unchanged.modified);
}

TEST(IdentitySteps, NoDefaultLibWithAndWithoutFlags1) {
  BinaryFactory with(ElfClass::ELF64, false);
  // The 0x1 beside 0x800 has to survive the edit: the expected 2049 is 0x801, while an entry that
  // had to be added holds 2048, which is 0x800.
  with.add_dynamic_entry(DynamicTag::FLAGS_1, 0x800 | 0x1);
  with.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
  PerFileContext set = context_for(with, {{"no-default-lib"}});
  EXPECT_FALSE(run_edits(set));
  EXPECT_TRUE(set.modified);  // even though the bit was already there
  EXPECT_EQ(table_of(*set.binary->object()), "TAG 1879048187=2049 | NULL");

  BinaryFactory without = library_with({});
  PerFileContext added = context_for(without, {{"no-default-lib"}});
  EXPECT_FALSE(run_edits(added));
  EXPECT_TRUE(added.modified);
  EXPECT_EQ(table_of(*added.binary->object()), "NEEDED libc.so.6 | TAG 1879048187=2048 | NULL");
}

TEST(IdentitySteps, ExecStack) {
  struct Case {
    std::optional<uint32_t> flags;
    std::vector<Option> options;
    std::optional<uint32_t> result;
    bool modified;
  };
  // Flags are R = 4, W = 2 and X = 1, so setting turns 6 into 7 and clearing turns 7 into 6. When
  // both options are given, clearing wins. Clearing marks nothing when the flags are already 6 or
  // there is no GNU_STACK segment.
  const std::vector<Case> cases{
      {6, {{"set-execstack"}}, 7, true},
      {7, {{"clear-execstack"}}, 6, true},
      {7, {{"clear-execstack"}, {"set-execstack"}}, 6, true},
      {6, {{"clear-execstack"}}, 6, false},
      {0xf0000006, {}, 6, false},  // bits above R, W and X are cleared in the model only
      {0xf0000007, {{"clear-execstack"}}, 6, true},
      {std::nullopt, {{"clear-execstack"}}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    BinaryFactory factory(ElfClass::ELF64, false);
    factory.add_segment({.type = SegmentType::LOAD, .flags = 5});
    if (c.flags) {
      factory.add_segment({.type = SegmentType::GNU_STACK, .flags = *c.flags});
    }
    PerFileContext context = context_for(factory, c.options);
    EXPECT_FALSE(run_edits(context));
    EXPECT_EQ(context.modified, c.modified) << c.flags.value_or(99);
    const Segment* stack = context.binary->object()->get_segment(SegmentType::GNU_STACK);
    EXPECT_EQ(stack != nullptr, c.result.has_value());
    if (stack && c.result) {
      EXPECT_EQ(stack->flags(), *c.result);
    }
  }
}

TEST(IdentitySteps, SetExecStackOnAnObjectWithoutGnuStackFails) {
  BinaryFactory factory(ElfClass::ELF64, false, FileType::REL);
  PerFileContext context = context_for(factory, {{"set-execstack"}});
  RunStatus status;
  // The lambda hands the status out by reference, since the captured log is the return value here.
  // The log is what tells this failure apart from an error in some other step.
  const std::string log = test::captured_log([&] { status = run_edits(context); });
  ASSERT_TRUE(status);
  EXPECT_NE(log.find("Adding segment for"), std::string::npos) << log;
  EXPECT_EQ(context.binary->object()->get_segment(SegmentType::GNU_STACK), nullptr);
}

}  // namespace
}  // namespace morv::tool
