/*
 * Checks the entries of the ELF dynamic section, from the raw d_tag to the printed line.
 * tag_from_value puts a machine group in the upper 32 bits of a tag, because processor tags of
 * different machines share the same numbers, and tag_to_value takes it away again for writing. The
 * record constructors use the same conversion, while create picks the class of an entry from its
 * tag. The other tests cover what those classes add to tag and value: names, path lists, flags and
 * arrays, and how they are cloned, visited and printed.
 */
#include "elf/dynamic_entry.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>
#include <string>
#include <vector>

#include "core/visitor.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"

namespace morv {
namespace {

// Tests compare tags as numbers where the value has no enumerator, such as 0x86ffffff0.
uint64_t raw(DynamicTag tag) { return static_cast<uint64_t>(tag); }

std::string printed(const DynamicEntry& entry) {
  std::ostringstream os;
  os << entry;
  return os.str();
}

// GoogleTest allows one stderr capture at a time, so run must not start another one.
template <class F>
std::string captured_stderr_of(F&& run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

// raw is the d_tag as a file stores it, and tag is the expected result with the group in its upper
// word.
struct TagCase {
  uint64_t raw;
  MachineType machine;
  uint64_t tag;
};

TEST(DynamicTag, FromValueAddsTheMachineGroup) {
  using M = MachineType;
  // The group is added to 0x70000000 through 0x7fffffff: on AARCH64, group 2, 0x70000001 becomes
  // 0x270000001. The rows at 0x6fffffff and 0x80000000 lie just outside that range and pass
  // unchanged. IA_64 also moves the range from 0x60000000, so 0x5fffffff is the last value it
  // leaves alone.
  const TagCase cases[] = {
      {0x70000001, M::MIPS, 0x170000001},
      {0x70000001, M::MIPS_RS3_LE, 0x170000001},
      {0x70000001, M::AARCH64, 0x270000001},
      {0x70000000, M::HEXAGON, 0x370000000},
      {0x70000000, M::PPC, 0x470000000},
      {0x70000003, M::PPC64, 0x570000003},
      {0x70000003, M::RISCV, 0x670000003},
      {0x7fffffff, M::X86_64, 0x77fffffff},
      {0x70000000, M::IA_64, 0x870000000},
      {0x6ffffff0, M::IA_64, 0x86ffffff0},  // the whole OS range moves on IA_64
      {0x60000000, M::IA_64, 0x860000000},
      {0x6ffffff0, M::X86_64, 0x6ffffff0},
      {0x5fffffff, M::IA_64, 0x5fffffff},
      {0x80000000, M::MIPS, 0x80000000},
      {0x6fffffff, M::MIPS, 0x6fffffff},
      {1, M::MIPS, 1},
      {0xffffffff80000000, M::X86_64, 0xffffffff80000000},
      {0x170000001, M::X86_64, 0x170000001},  // an upper word already set passes unchanged
  };
  for (const TagCase& c : cases) {
    EXPECT_EQ(raw(DynamicEntry::tag_from_value(c.raw, c.machine)), c.tag)
        << std::hex << c.raw << " " << machine_name(c.machine);
  }
  // The same number 0x70000001 gets a different name on each machine, which is what the group is
  // for.
  EXPECT_STREQ(dynamic_tag_name(DynamicEntry::tag_from_value(0x70000001, M::MIPS)), "MIPS_RLD_VERSION");
  EXPECT_STREQ(dynamic_tag_name(DynamicEntry::tag_from_value(0x70000001, M::AARCH64)), "AARCH64_BTI_PLT");
  EXPECT_STREQ(dynamic_tag_name(DynamicEntry::tag_from_value(0x70000000, M::IA_64)), "IA_64_PLT_RESERVE");
  // The moved tag 0x86ffffff0 has no row in the name table, so it loses the name that the plain
  // number could have.
  EXPECT_STREQ(dynamic_tag_name(DynamicEntry::tag_from_value(0x6ffffff0, M::IA_64)), "UNKNOWN");
}

// No machine is passed in, so the upper word alone has to tell whether a group was added.
TEST(DynamicTag, ToValueDropsTheGroup) {
  EXPECT_EQ(DynamicEntry::tag_to_value(DynamicTag::MIPS_RLD_VERSION), 0x70000001u);
  EXPECT_EQ(DynamicEntry::tag_to_value(DynamicTag::IA_64_PLT_RESERVE), 0x70000000u);
  EXPECT_EQ(DynamicEntry::tag_to_value(static_cast<DynamicTag>(0x86ffffff0)), 0x6ffffff0u);
  EXPECT_EQ(DynamicEntry::tag_to_value(DynamicTag::NEEDED), 1u);
  EXPECT_EQ(DynamicEntry::tag_to_value(DynamicTag::FLAGS_1), 0x6ffffffbu);
  // Upper words no conversion could have added stay part of the value.
  EXPECT_EQ(DynamicEntry::tag_to_value(DynamicTag::UNKNOWN), 0xffffffffffffffffu);
  EXPECT_EQ(DynamicEntry::tag_to_value(static_cast<DynamicTag>(0xffffffff80000000)), 0xffffffff80000000u);
  // The group is dropped only where tag_from_value could have added it. Group 9 does not exist,
  // 0x100000005 has a low word outside the processor range, and 0x160000000 has one in the OS
  // range, which moves for IA_64 (group 8) but not for MIPS (group 1).
  EXPECT_EQ(DynamicEntry::tag_to_value(static_cast<DynamicTag>(0x900000001)), 0x900000001u);
  EXPECT_EQ(DynamicEntry::tag_to_value(static_cast<DynamicTag>(0x100000005)), 0x100000005u);
  EXPECT_EQ(DynamicEntry::tag_to_value(static_cast<DynamicTag>(0x160000000)), 0x160000000u);
}

// Every named tag converts back to its raw d_tag and again to itself on its machine.
TEST(DynamicTag, NamedTagsRoundTrip) {
  // The index is the group number, so the order must follow the upper words of the tags: MIPS at
  // 1, AARCH64 at 2, up to IA_64 at 8. Entry 0 only fills the place, since group 0 uses X86_64
  // below.
  const MachineType by_group[] = {MachineType::NONE,   MachineType::MIPS, MachineType::AARCH64,
                                  MachineType::HEXAGON, MachineType::PPC, MachineType::PPC64,
                                  MachineType::RISCV,  MachineType::X86_64, MachineType::IA_64};
  for (const auto& row : dynamic_tag_name_table()) {
    // UNKNOWN has all bits set, so its upper word is no group and could not serve as an index.
    if (row.value == DynamicTag::UNKNOWN) continue;
    const uint64_t group = raw(row.value) >> 32;
    // Stops the test before by_group is read past its last entry, should a tag with a new group
    // appear in the table.
    ASSERT_LE(group, 8u) << row.name;
    const uint64_t d_tag = DynamicEntry::tag_to_value(row.value);
    // A raw d_tag of a named tag must fit into 32 bits, or it could not be stored in an Elf32_Dyn.
    EXPECT_EQ(d_tag >> 32, 0u) << row.name;
    // Generic tags keep their meaning on any machine but IA_64 (where the OS range moves).
    const MachineType machine = group == 0 ? MachineType::X86_64 : by_group[group];
    EXPECT_EQ(DynamicEntry::tag_from_value(d_tag, machine), row.value) << row.name;
  }
}

// A processor tag of a machine without a group keeps its number, so writing it back keeps it.
TEST(DynamicTag, UngroupedMachineKeepsRawTag) {
  for (MachineType machine : {MachineType::SPARC, MachineType::SPARCV9, MachineType::I386, MachineType::ARM}) {
    for (uint64_t d_tag : {uint64_t{0x70000001}, uint64_t{0x70000000}, uint64_t{0x7fffffff}}) {
      DynamicTag tag{};
      // The conversion still returns a usable tag. The capture covers just this call, so the
      // message compared below belongs to it alone.
      const std::string out = captured_stderr_of([&] { tag = DynamicEntry::tag_from_value(d_tag, machine); });
      EXPECT_EQ(raw(tag), d_tag);
      EXPECT_EQ(DynamicEntry::tag_to_value(tag), d_tag);
      EXPECT_STREQ(dynamic_tag_name(tag), "UNKNOWN");
      EXPECT_EQ(out, fmt::format("Dynamic tag: 0x{:04x} is not supported for the current architecture ({})\n",
                                 d_tag, machine_name(machine)));
    }
  }
  // Through the record constructors too (DT_SPARC_REGISTER).
  captured_stderr_of([] {
    const DynamicEntry e32(details::Elf32_Dyn{0x70000001, 7}, MachineType::SPARC);
    EXPECT_EQ(DynamicEntry::tag_to_value(e32.tag()), 0x70000001u);
    EXPECT_EQ(e32.value(), 7u);
    const DynamicEntry e64(details::Elf64_Dyn{0x70000001, 7}, MachineType::SPARCV9);
    EXPECT_EQ(DynamicEntry::tag_to_value(e64.tag()), 0x70000001u);
  });
  const std::string out = captured_stderr_of([] {
    DynamicEntry::tag_from_value(0x70000001, MachineType::I386);
  });
  // The whole line is spelled out here, so that a wrong machine name shows up, which the loop
  // above would miss because it builds its text with machine_name too.
  EXPECT_EQ(out, "Dynamic tag: 0x70000001 is not supported for the current architecture (I386)\n");
}

TEST(DynamicEntry, Elf32RecordSignExtendsTag) {
  // d_tag is signed in a 32-bit record, so 0x80000000 widens to 0xffffffff80000000. It is then
  // outside the processor range, and MIPS adds no group.
  const DynamicEntry neg(details::Elf32_Dyn{static_cast<int32_t>(0x80000000), 0xffffffff}, MachineType::MIPS);
  EXPECT_EQ(raw(neg.tag()), 0xffffffff80000000u);
  EXPECT_EQ(neg.value(), 0xffffffffu);  // d_val is zero-extended
  EXPECT_EQ(DynamicEntry::tag_to_value(neg.tag()) & 0xffffffff, 0x80000000u);
  EXPECT_EQ(printed(neg), "UNKNOWN             : 0xffffffff ");

  // -1 widens to all ones, which is the value of UNKNOWN itself. The low 32 bits are still the
  // d_tag that was read.
  const DynamicEntry all_ones(details::Elf32_Dyn{-1, 0}, MachineType::X86_64);
  EXPECT_EQ(all_ones.tag(), DynamicTag::UNKNOWN);
  EXPECT_EQ(static_cast<uint32_t>(DynamicEntry::tag_to_value(all_ones.tag())), 0xffffffffu);

  // This d_tag is positive as a signed number, so widening leaves it alone and the MIPS group is
  // added as for a 64-bit record.
  const DynamicEntry mips(details::Elf32_Dyn{0x70000001, 1}, MachineType::MIPS);
  EXPECT_EQ(mips.tag(), DynamicTag::MIPS_RLD_VERSION);
  EXPECT_EQ(printed(mips), "MIPS_RLD_VERSION    : 0x000001 ");

  const DynamicEntry e64(details::Elf64_Dyn{0x6ffffffb, 0x8000001}, MachineType::X86_64);
  EXPECT_EQ(e64.tag(), DynamicTag::FLAGS_1);
  EXPECT_EQ(e64.value(), 0x8000001u);
}

// The kinds read from records keep d_val (the old string-table offset) and start without content.
TEST(DynamicEntry, KindsFromRecords) {
  // A record holds a number only, so the name is empty although the offset 0x20 is already known.
  const details::Elf64_Dyn needed{1, 0x20};
  EXPECT_EQ(DynamicEntryLibrary(needed, MachineType::X86_64).value(), 0x20u);
  EXPECT_EQ(DynamicEntryLibrary(needed, MachineType::X86_64).name(), "");
  EXPECT_EQ(DynamicSharedObject(details::Elf32_Dyn{14, 0x30}, MachineType::ARM).value(), 0x30u);
  const DynamicEntryRpath rpath(details::Elf32_Dyn{15, 0x40}, MachineType::I386);
  EXPECT_EQ(rpath.tag(), DynamicTag::RPATH);
  EXPECT_EQ(rpath.value(), 0x40u);
  EXPECT_TRUE(rpath.paths().empty());
  const DynamicEntryRunPath runpath(details::Elf64_Dyn{29, 0x50}, MachineType::AARCH64);
  EXPECT_EQ(runpath.tag(), DynamicTag::RUNPATH);
  EXPECT_EQ(runpath.value(), 0x50u);
  const DynamicEntryArray array(details::Elf32_Dyn{25, 0x3df0}, MachineType::ARM);
  EXPECT_EQ(array.tag(), DynamicTag::INIT_ARRAY);
  EXPECT_EQ(array.value(), 0x3df0u);
  EXPECT_TRUE(array.array().empty());
  // 0x8000000 is the PIE bit of DT_FLAGS_1, and has looks at the tag before it looks at the bit.
  const DynamicEntryFlags flags(details::Elf64_Dyn{0x6ffffffb, 0x8000000}, MachineType::X86_64);
  EXPECT_TRUE(flags.has(DynamicFlag::PIE));
  // On IA_64 the same d_tag is a distinct, unnamed tag, so no flag holds.
  const DynamicEntryFlags ia64(details::Elf64_Dyn{0x6ffffffb, 0x8000000}, MachineType::IA_64);
  EXPECT_EQ(static_cast<uint64_t>(ia64.tag()), 0x86ffffffbu);
  EXPECT_FALSE(ia64.has(DynamicFlag::PIE));
}

TEST(DynamicEntry, CreatePicksTheKind) {
  auto lib = DynamicEntry::create(DynamicTag::NEEDED, 5);
  auto* as_lib = dynamic_cast<DynamicEntryLibrary*>(lib.get());
  ASSERT_NE(as_lib, nullptr);
  // The value passed to create is dropped for kinds that carry a name, a path list or an array: 5
  // becomes 0 here, as do 7 and 3 below. Flags and plain entries keep theirs, since the number is
  // their whole content.
  EXPECT_EQ(as_lib->value(), 0u);
  EXPECT_EQ(as_lib->name(), "");

  auto flags = DynamicEntry::create(DynamicTag::FLAGS, 8);
  ASSERT_NE(dynamic_cast<DynamicEntryFlags*>(flags.get()), nullptr);
  EXPECT_EQ(flags->value(), 8u);
  ASSERT_NE(dynamic_cast<DynamicEntryFlags*>(DynamicEntry::create(DynamicTag::FLAGS_1, 1).get()), nullptr);

  auto array = DynamicEntry::create(DynamicTag::FINI_ARRAY, 7);
  auto* as_array = dynamic_cast<DynamicEntryArray*>(array.get());
  ASSERT_NE(as_array, nullptr);
  EXPECT_EQ(as_array->value(), 0u);
  EXPECT_TRUE(as_array->array().empty());
  EXPECT_NE(dynamic_cast<DynamicEntryArray*>(DynamicEntry::create(DynamicTag::INIT_ARRAY, 0).get()), nullptr);
  EXPECT_NE(dynamic_cast<DynamicEntryArray*>(DynamicEntry::create(DynamicTag::PREINIT_ARRAY, 0).get()), nullptr);

  EXPECT_NE(dynamic_cast<DynamicSharedObject*>(DynamicEntry::create(DynamicTag::SONAME, 3).get()), nullptr);
  EXPECT_NE(dynamic_cast<DynamicEntryRpath*>(DynamicEntry::create(DynamicTag::RPATH, 3).get()), nullptr);
  auto runpath = DynamicEntry::create(DynamicTag::RUNPATH, 3);
  ASSERT_NE(dynamic_cast<DynamicEntryRunPath*>(runpath.get()), nullptr);
  EXPECT_EQ(runpath->value(), 0u);
  EXPECT_EQ(runpath->tag(), DynamicTag::RUNPATH);

  auto debug = DynamicEntry::create(DynamicTag::DEBUG_TAG, 0);
  // A dynamic_cast to the base would succeed for every kind, so the exact type is compared.
  EXPECT_EQ(typeid(*debug), typeid(DynamicEntry));
  EXPECT_EQ(debug->tag(), DynamicTag::DEBUG_TAG);
  // Only a tag with an upper word of 0 selects a kind.
  auto grouped = DynamicEntry::create(static_cast<DynamicTag>(0x100000001), 9);
  EXPECT_EQ(typeid(*grouped), typeid(DynamicEntry));
  EXPECT_EQ(grouped->value(), 9u);
}

TEST(DynamicEntry, CloneCopiesKindAndFields) {
  DynamicEntryRunPath runpath("/a:/b");
  // The value is set apart from the path, so the clone has to copy the base fields as well as the
  // text.
  runpath.set_value(0x40);
  auto copy = runpath.clone();
  auto* as_runpath = dynamic_cast<DynamicEntryRunPath*>(copy.get());
  ASSERT_NE(as_runpath, nullptr);
  EXPECT_EQ(as_runpath->runpath(), "/a:/b");
  EXPECT_EQ(as_runpath->value(), 0x40u);

  DynamicEntryArray array(DynamicTag::INIT_ARRAY);
  array.array() = {1, 2, 3};
  auto array_copy = array.clone();
  // Changing the original after the clone shows that the copy has its own array and does not share
  // it.
  array.array().push_back(4);
  EXPECT_EQ(dynamic_cast<DynamicEntryArray&>(*array_copy).array(), (std::vector<uint64_t>{1, 2, 3}));

  const DynamicEntryFlags flags(DynamicTag::FLAGS_1, 0x8000001);
  // The cast to a reference throws if clone returned another kind, so it checks the class along
  // with the value.
  EXPECT_EQ(dynamic_cast<DynamicEntryFlags&>(*flags.clone()).value(), 0x8000001u);
  EXPECT_EQ(dynamic_cast<DynamicSharedObject&>(*DynamicSharedObject("libx.so").clone()).name(), "libx.so");
  EXPECT_EQ(dynamic_cast<DynamicEntryLibrary&>(*DynamicEntryLibrary("libc.so.6").clone()).name(), "libc.so.6");
  EXPECT_EQ(dynamic_cast<DynamicEntryRpath&>(*DynamicEntryRpath("/r").clone()).rpath(), "/r");
  auto plain = DynamicEntry(DynamicTag::STRSZ, 0x99).clone();
  EXPECT_EQ(plain->tag(), DynamicTag::STRSZ);
  EXPECT_EQ(plain->value(), 0x99u);
}

TEST(DynamicEntry, AcceptVisitsOwnKind) {
  // Overriding some visit overloads hides the others of the base, and the using declaration brings
  // them back. The call with an Object below depends on it.
  struct Seen : Visitor {
    using Visitor::visit;
    std::vector<std::string> kinds;
    void visit(const DynamicEntry&) override { kinds.emplace_back("entry"); }
    void visit(const DynamicEntryArray&) override { kinds.emplace_back("array"); }
    void visit(const DynamicEntryLibrary&) override { kinds.emplace_back("library"); }
    void visit(const DynamicSharedObject&) override { kinds.emplace_back("soname"); }
    void visit(const DynamicEntryRunPath&) override { kinds.emplace_back("runpath"); }
    void visit(const DynamicEntryRpath&) override { kinds.emplace_back("rpath"); }
    void visit(const DynamicEntryFlags&) override { kinds.emplace_back("flags"); }
  } seen;
  for (DynamicTag tag : {DynamicTag::DEBUG_TAG, DynamicTag::INIT_ARRAY, DynamicTag::NEEDED, DynamicTag::SONAME,
                         DynamicTag::RUNPATH, DynamicTag::RPATH, DynamicTag::FLAGS}) {
    // The cast hides the entry's class from overload resolution, so the kind must be found at run
    // time. Each entry adds exactly one name: a library does not also count as a plain entry.
    seen.visit(static_cast<const Object&>(*DynamicEntry::create(tag, 0)));
  }
  EXPECT_EQ(seen.kinds,
            (std::vector<std::string>{"entry", "array", "library", "soname", "runpath", "rpath", "flags"}));
}

TEST(DynamicEntry, PathListSplit) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  // An empty piece in front or in the middle is kept, but nothing is added for the text after the
  // last colon when it is empty. So a trailing colon vanishes, "::" gives two empty paths rather
  // than three, and the empty list gives none.
  const Case cases[] = {
      {"", {}},
      {"a::b", {"a", "", "b"}},
      {"a:", {"a"}},
      {":a", {"", "a"}},
      {"::", {"", ""}},
      {"/usr/lib:$ORIGIN/../lib", {"/usr/lib", "$ORIGIN/../lib"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DynamicEntryRpath(c.list).paths(), c.paths) << c.list;
    EXPECT_EQ(DynamicEntryRunPath(c.list).paths(), c.paths) << c.list;
  }
}

TEST(DynamicEntry, PathListJoinAndAppend) {
  DynamicEntryRunPath runpath("");
  // A colon is added only once the text so far is not empty. The leading empty path therefore
  // leaves no trace: the text goes "", "a", "a:", "a::b".
  runpath.set_paths({"", "a", "", "b"});
  EXPECT_EQ(runpath.runpath(), "a::b");
  // A trailing empty path does leave a colon, though splitting "a:" gives back just one path, so
  // joining and splitting are not exact opposites.
  runpath.set_paths({"a", ""});
  EXPECT_EQ(runpath.runpath(), "a:");
  runpath.set_paths({});
  EXPECT_EQ(runpath.runpath(), "");

  // append behaves like splitting, adding and joining again: ":x" becomes {"", "x", "c"}, and the
  // join loses the empty first path.
  DynamicEntryRunPath leading(":x");
  EXPECT_EQ(&leading.append("c"), &leading);
  EXPECT_EQ(leading.runpath(), "x:c");
  DynamicEntryRunPath empty_path("a");
  empty_path.append("");
  EXPECT_EQ(empty_path.runpath(), "a:");

  DynamicEntryRpath rpath(":x");
  EXPECT_EQ(&rpath.append("c"), &rpath);
  EXPECT_EQ(rpath.rpath(), "x:c");
  DynamicEntryRpath fresh("");
  // append returns the entry itself, which allows the chain. The first call adds no colon, because
  // an empty list has no paths. The value stays 0, as the text does not touch it.
  fresh.append("/opt/lib").append("/usr/lib");
  EXPECT_EQ(fresh.rpath(), "/opt/lib:/usr/lib");
  EXPECT_EQ(fresh.value(), 0u);
  EXPECT_EQ(fresh.tag(), DynamicTag::RPATH);
}

TEST(DynamicEntry, FlagsOfDtFlags) {
  // The value is 0x13b. 0x1b is 0x1 + 0x2 + 0x8 + 0x10, the four flags expected below. The bits
  // 0x20 and 0x100 have no name here, so flags leaves them out while the value keeps them.
  DynamicEntryFlags flags(DynamicTag::FLAGS, 0x1b | 0x20 | 0x100);
  EXPECT_EQ(flags.flags(), (std::vector<DynamicFlag>{DynamicFlag::ORIGIN, DynamicFlag::SYMBOLIC,
                                                      DynamicFlag::BIND_NOW, DynamicFlag::STATIC_TLS}));
  EXPECT_TRUE(flags.has(DynamicFlag::ORIGIN));
  EXPECT_FALSE(flags.has(DynamicFlag::TEXTREL));
  EXPECT_FALSE(flags.has(DynamicFlag::NOW));  // the other family, though bit 0x1 is set
  // NOW belongs to DT_FLAGS_1, so adding it here changes nothing. TEXTREL then sets bit 0x4, which
  // turns 0x13b into 0x13f.
  flags.add(DynamicFlag::NOW);
  EXPECT_EQ(flags.value(), 0x13bu);
  flags.add(DynamicFlag::TEXTREL);
  EXPECT_EQ(flags.value(), 0x13fu);
}

TEST(DynamicEntry, FlagsOfDtFlags1) {
  // 0x4000000 is a bit without a name, so it is missing from the list but stays in the value
  // 0xc000001.
  DynamicEntryFlags flags(DynamicTag::FLAGS_1, 0x8000001 | 0x4000000);
  EXPECT_EQ(flags.flags(), (std::vector<DynamicFlag>{DynamicFlag::NOW, DynamicFlag::PIE}));
  EXPECT_TRUE(flags.has(DynamicFlag::PIE));
  EXPECT_FALSE(flags.has(DynamicFlag::ORIGIN));  // DT_FLAGS family
  flags.add(DynamicFlag::ORIGIN);
  EXPECT_EQ(flags.value(), 0xc000001u);
  // NODEFLIB is bit 0x800, added next to the bits already set, including the unnamed one.
  flags.add(DynamicFlag::NODEFLIB);
  EXPECT_EQ(flags.value(), 0xc000801u);
  EXPECT_TRUE(flags.has(DynamicFlag::NODEFLIB));

  // Neither DT_FLAGS nor DT_FLAGS_1: nothing holds and nothing changes.
  DynamicEntryFlags other(DynamicTag::DEBUG_TAG, 0xff);
  EXPECT_FALSE(other.has(DynamicFlag::ORIGIN));
  EXPECT_FALSE(other.has(DynamicFlag::NOW));
  EXPECT_TRUE(other.flags().empty());
  other.add(DynamicFlag::PIE);
  other.add(DynamicFlag::ORIGIN);
  EXPECT_EQ(other.value(), 0xffu);
}

TEST(DynamicEntry, PrintLines) {
  // The tag name is padded to 20 characters, the value has at least six hex digits, and a text is
  // padded to ten. "libc.so.6" has nine and gets one space, while longer names get none.
  EXPECT_EQ(printed(DynamicEntryLibrary("libc.so.6")), "NEEDED              : 0x000000 libc.so.6 ");
  EXPECT_EQ(printed(DynamicEntryLibrary("libverylongname.so")), "NEEDED              : 0x000000 libverylongname.so");
  EXPECT_EQ(printed(DynamicSharedObject("libm.so")), "SONAME              : 0x000000 libm.so   ");
  DynamicEntryRunPath runpath("/opt/lib");
  runpath.set_value(0x1234567);
  EXPECT_EQ(printed(runpath), "RUNPATH             : 0x1234567 /opt/lib  ");
  EXPECT_EQ(printed(DynamicEntryRpath("")), "RPATH               : 0x000000           ");
  EXPECT_EQ(printed(DynamicEntry(DynamicTag::DT_NULL_, 0)), "DT_NULL_            : 0x000000 ");
  EXPECT_EQ(printed(DynamicEntry(DynamicTag::DEBUG_TAG, 0)), "DEBUG_TAG           : 0x000000 ");
  // This tag name has 21 characters, one more than the column, so it is printed in full and the
  // colon follows at once.
  EXPECT_EQ(printed(DynamicEntry(DynamicTag::MIPS_LOCALPAGE_GOTIDX, 0xabc)), "MIPS_LOCALPAGE_GOTIDX: 0x000abc ");
  // Without the MIPS group in the upper word the number matches no named tag.
  EXPECT_EQ(printed(DynamicEntry(static_cast<DynamicTag>(0x70000001), 2)), "UNKNOWN             : 0x000002 ");

  EXPECT_EQ(printed(DynamicEntryFlags(DynamicTag::FLAGS, 0x1b)),
            "FLAGS               : 0x00001b [ORIGIN, SYMBOLIC, BIND_NOW, STATIC_TLS]");
  EXPECT_EQ(printed(DynamicEntryFlags(DynamicTag::FLAGS_1, 0x8000001)), "FLAGS_1             : 0x8000001 [NOW, PIE]");
  // Only an unnamed bit is set, so the brackets stay empty while the value still shows it.
  EXPECT_EQ(printed(DynamicEntryFlags(DynamicTag::FLAGS_1, 0x4000000)), "FLAGS_1             : 0x4000000 []");

  DynamicEntryArray array(DynamicTag::INIT_ARRAY);
  array.set_value(0x3df0);
  array.array() = {0x1040, 0x10a0};
  // The 0x stands once in front of the whole list and not before each address.
  EXPECT_EQ(printed(array), "INIT_ARRAY          : 0x003df0 [0x1040, 10a0]");
  // Addresses have at least four digits, so 0x1 is printed as 0001, and longer ones are not cut.
  array.array() = {0x1, 0x123456789};
  EXPECT_EQ(printed(array), "INIT_ARRAY          : 0x003df0 [0x0001, 123456789]");
  // With no addresses the prefix remains alone between the brackets.
  EXPECT_EQ(printed(DynamicEntryArray(DynamicTag::FINI_ARRAY)), "FINI_ARRAY          : 0x000000 [0x]");
}

}  // namespace
}  // namespace morv
