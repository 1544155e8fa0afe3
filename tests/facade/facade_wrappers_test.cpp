// The facade's wrappers over hand-made Binaries: what each operation reaches in the model, and
// that owned objects are deleted once and borrowed ones never (the sanitizers watch both).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "facade/dynamic_entries.hpp"
#include "facade/elf_binary.hpp"
#include "facade/facade.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;

// Hands the factory's Binary to a wrapper that owns it: the inner release gives up the factory's
// pointer and `true` makes the wrapper delete it. The Binary is moved, not copied, so references
// to model objects taken from the factory earlier, such as `puts` in a later test, still show what
// the wrapper does.
std::unique_ptr<ELF_Binary> adopt(BinaryFactory& factory) {
  return std::make_unique<ELF_Binary>(factory.release().release(), true);
}

// Walks a fresh iterator to its end, so the result is the whole tag list in list order. Comparing
// it with a literal vector checks order, count and the closing 0 in one step.
std::vector<uint64_t> tags(const ELF_Binary& binary) {
  std::vector<uint64_t> result;
  ELF_DynamicEntryIterator entries = binary.dynamic_entries();
  while (std::optional<ELF_DynamicEntry> entry = entries.next()) {
    result.push_back(entry->tag());
  }
  return result;
}

// Each lookup runs against duplicates or near misses, so a last match or a partial name match
// would fail here.
TEST(FacadeBinary, LookupsGiveTheFirstMatchOrNothing) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_dynamic_entry(std::make_unique<DynamicSharedObject>("first.so"));
  factory.add_dynamic_entry(std::make_unique<DynamicSharedObject>("second.so"));
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
  factory.add_segment({.type = SegmentType::GNU_STACK, .flags = 6});
  factory.add_segment({.type = SegmentType::GNU_STACK, .flags = 7});
  auto binary = adopt(factory);

  // Tag 14 is on both shared-object entries; the lookup has to stop at "first.so". The wrapper
  // only borrows, since the entry still belongs to the binary's list.
  std::optional<ELF_DynamicEntry> soname = binary->get_dynamic_entry(14);
  ASSERT_TRUE(soname);
  EXPECT_FALSE(soname->owned());
  // Classification takes the wrapper by move, so `soname` is spent afterwards and the entry is
  // reached through `kind`.
  DynamicEntries kind = classify_dynamic_entry(std::move(*soname));
  ASSERT_TRUE(std::holds_alternative<ELF_DynamicSharedObject>(kind));
  EXPECT_EQ(std::get<ELF_DynamicSharedObject>(kind).name(), "first.so");
  EXPECT_FALSE(binary->get_dynamic_entry(15));

  ASSERT_TRUE(binary->get_library("libc.so.6"));
  EXPECT_EQ(binary->get_library("libc.so.6")->name(), "libc.so.6");
  // "libc.so" is a prefix of the stored "libc.so.6"; names match whole or not at all.
  EXPECT_FALSE(binary->get_library("libc.so"));

  // Two GNU_STACK segments differ only in their flags, 6 and 7, so reading 6 proves that the first
  // one was returned.
  ASSERT_TRUE(binary->get_segment(0x6474e551));
  EXPECT_EQ(binary->get_segment(0x6474e551)->flags(), 6u);
  EXPECT_FALSE(binary->get_segment(3));
}

TEST(FacadeBinary, RemovingEveryEntryOfATag) {
  BinaryFactory factory(ElfClass::ELF32, true);
  factory.add_dynamic_entry(std::make_unique<DynamicEntryRpath>("/a"));
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libm.so.6"));
  factory.add_dynamic_entry(std::make_unique<DynamicEntryRpath>("/b"));
  factory.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
  auto binary = adopt(factory);

  // The list starts as 15, 1, 15, 0. Both rpath entries go although another entry stands between
  // them, and the rest keep their order: 1, 0.
  binary->remove_dynamic_entries(15);
  EXPECT_EQ(tags(*binary), (std::vector<uint64_t>{1, 0}));
  // Removing a tag that is no longer there is a silent no-op, unlike remove_library, which reports
  // an unknown name on stderr.
  testing::internal::CaptureStderr();
  binary->remove_dynamic_entries(15);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(tags(*binary), (std::vector<uint64_t>{1, 0}));
}

// Follows one tag list through several insertions to pin down where each kind of entry lands and
// who owns it. The inner scopes destroy the caller's wrappers early, so a stored pointer to the
// caller's object would dangle in the later checks.
TEST(FacadeBinary, AddedEntriesAreTheLibrarysCopies) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("liba.so"));
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libb.so"));
  factory.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
  auto binary = adopt(factory);

  {
    ELF_DynamicSharedObject mine = ELF_DynamicSharedObject::create("libnew.so");
    EXPECT_TRUE(mine.owned());
    // The binary stores its own copy and returns a borrowed wrapper for it, so `mine` still
    // deletes its object at the end of the scope and the stored one is unaffected.
    ELF_DynamicEntry stored = binary->add_dynamic_entry(mine);
    EXPECT_FALSE(stored.owned());
    EXPECT_NE(stored.object(), mine.object());
  }
  ELF_DynamicEntryLibrary added = binary->add_library("libfirst.so");
  EXPECT_FALSE(added.owned());
  // From 1, 1, 0 the shared object went in before the closing 0, giving 1, 1, 14, 0, and
  // add_library then put its entry at the very front.
  EXPECT_EQ(tags(*binary), (std::vector<uint64_t>{1, 1, 1, 14, 0}));
  // Both sides must be the same object, which shows that the new library sits at index 0 and that
  // lookups hand out the model's own entry.
  EXPECT_EQ(binary->get_library("libfirst.so")->object(), binary->object()->dynamic_entries()[0].get());

  {
    ELF_DynamicEntryRunPath runpath = ELF_DynamicEntryRunPath::create("/opt/lib");
    binary->add_dynamic_entry(runpath);
  }
  // The tool's entry is gone; the stored copy keeps its text.
  DynamicEntries stored = classify_dynamic_entry(*binary->get_dynamic_entry(29));
  ASSERT_TRUE(std::holds_alternative<ELF_DynamicEntryRunPath>(stored));
  EXPECT_EQ(std::get<ELF_DynamicEntryRunPath>(stored).runpath(), "/opt/lib");

  ELF_DynamicEntry debug = ELF_DynamicEntry::create(21);
  EXPECT_EQ(debug.tag(), 21u);
  EXPECT_EQ(debug.value(), 0u);
  binary->add_dynamic_entry(debug);
  // Generic additions go behind the existing entries but ahead of the 0, so 29 and 21 follow 14 in
  // the order they were added. An entry behind the terminator would be ignored by a loader.
  EXPECT_EQ(tags(*binary), (std::vector<uint64_t>{1, 1, 1, 14, 29, 21, 0}));

  // An unknown name changes nothing but is reported, with the exact text and newline checked here.
  testing::internal::CaptureStderr();
  binary->remove_library("libnone.so");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't find a library with the name 'libnone.so'\n");
  binary->remove_library("liba.so");
  EXPECT_FALSE(binary->get_library("liba.so"));
}

TEST(FacadeBinary, TextsAndTheHeader) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.binary().header().set_os_abi(3);
  auto binary = adopt(factory);
  // A binary without an interpreter gives an empty string rather than an error.
  EXPECT_EQ(binary->interpreter(), "");
  binary->set_interpreter("/lib/ld.so");
  EXPECT_EQ(binary->interpreter(), "/lib/ld.so");
  EXPECT_EQ(binary->object()->interpreter(), "/lib/ld.so");

  // The header wrapper is returned by value yet refers to the binary's own header, so setting 9
  // through it must show up in the model. Byte 7 of the ELF identity is the OS ABI.
  ELF_Header header = binary->header();
  EXPECT_EQ(header.os_abi(), 3u);
  header.set_os_abi(9);
  EXPECT_EQ(binary->object()->header().identity()[7], 9u);
}

TEST(FacadeEntries, PathListsAndNames) {
  ELF_DynamicEntryRpath rpath = ELF_DynamicEntryRpath::create("/a::/b");
  EXPECT_EQ(rpath.tag(), 15u);
  // The numeric value stays 0 although the entry has a path; the text is kept apart from it.
  EXPECT_EQ(rpath.value(), 0u);
  rpath.append("/c");
  // Append joins with one colon, and the empty element in the middle of "/a::/b" survives.
  EXPECT_EQ(rpath.rpath(), "/a::/b:/c");
  // Setting replaces the text exactly as given, with the empty elements at both ends kept.
  rpath.set_rpath(":x:");
  EXPECT_EQ(rpath.rpath(), ":x:");

  // An empty element at the front does not survive an append: ":/lead" plus "/d" gives "/lead:/d".
  // Only setting the text keeps it.
  ELF_DynamicEntryRunPath runpath = ELF_DynamicEntryRunPath::create(":/lead");
  runpath.append("/d");
  EXPECT_EQ(runpath.runpath(), "/lead:/d");
  runpath.set_runpath("");
  EXPECT_EQ(runpath.runpath(), "");

  ELF_DynamicSharedObject soname = ELF_DynamicSharedObject::create("a.so");
  EXPECT_EQ(soname.tag(), 14u);
  soname.set_name("b.so");
  EXPECT_EQ(soname.name(), "b.so");
}

TEST(FacadeEntries, FlagsOfTheMatchingFamilyOnly) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_dynamic_entry(DynamicTag::FLAGS, 0);
  factory.add_dynamic_entry(DynamicTag::FLAGS_1, 1);
  auto binary = adopt(factory);
  // The upper 32 bits name the flag family, here 1, and the lower half holds the bit itself,
  // 0x800. This lets one argument type serve both flag entries.
  constexpr uint64_t NODEFLIB = (uint64_t{1} << 32) | 0x800;

  // The same flag is offered to both entries. Each wrapper borrows its entry, so whatever add_flag
  // changes is visible through the binary below.
  for (uint64_t tag : {uint64_t{30}, uint64_t{0x6ffffffb}}) {
    DynamicEntries kind = classify_dynamic_entry(*binary->get_dynamic_entry(tag));
    ASSERT_TRUE(std::holds_alternative<ELF_DynamicEntryFlags>(kind)) << tag;
    std::get<ELF_DynamicEntryFlags>(kind).add_flag(NODEFLIB);
  }
  // The plain flags entry refuses a flag of the other family and stays 0. The second entry had 1
  // and takes only the low half: 1 | 0x800 = 0x801, with no family bits stored.
  EXPECT_EQ(binary->get_dynamic_entry(30)->value(), 0u);
  EXPECT_EQ(binary->get_dynamic_entry(0x6ffffffb)->value(), 0x801u);
}

// Pins the order of the alternatives in DynamicEntries as well as the mapping from tags: index 6
// is the generic entry, where tags without a class of their own end up. Reordering the variant
// breaks this table.
TEST(FacadeEntries, ClassificationByWholeTag) {
  struct Case {
    uint64_t tag;
    size_t kind;  // index in DynamicEntries
  };
  const std::vector<Case> cases{
      {1, 0},  {25, 1},         {26, 1},         {32, 1},          {15, 2},   {29, 3},
      {14, 4}, {30, 5},         {0x6ffffffb, 5}, {0, 6},           {21, 6},   {0x6ffffef5, 6},
      // A processor-specific tag with its group in the upper half.
      {(uint64_t{3} << 32) | 0x70000001, 6},
  };
  for (const Case& c : cases) {
    DynamicEntries kind = classify_dynamic_entry(ELF_DynamicEntry::create(c.tag));
    EXPECT_EQ(kind.index(), c.kind) << std::hex << c.tag;
    // The owned entry moved into the variant with its ownership.
    std::visit([&](const ELF_DynamicEntry& entry) { EXPECT_TRUE(entry.owned()) << c.tag; }, kind);
  }
}

TEST(FacadeEntries, AnEntryOfTheWrongClassStaysGeneric) {
  // A DT_NEEDED built as a plain entry has no name to give; it must not be read as a library.
  BinaryFactory factory(ElfClass::ELF64, false);
  // Here the tag says library but the object is the plain base class. Classification therefore has
  // to check the object's class as well as its tag, and fall back to the generic wrapper when they
  // disagree.
  factory.add_dynamic_entry(std::make_unique<DynamicEntry>(DynamicTag::NEEDED, 5));
  auto binary = adopt(factory);
  DynamicEntries kind = classify_dynamic_entry(*binary->get_dynamic_entry(1));
  ASSERT_TRUE(std::holds_alternative<ELF_DynamicEntry>(kind));
  EXPECT_FALSE(std::get<ELF_DynamicEntry>(kind).owned());
}

// An iterator that has run out is not finished for good: it compares its position with the list's
// length at each call.
TEST(FacadeIterators, WalkInListOrderAndSeeTheCurrentLength) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("a"));
  factory.add_dynamic_symbol({.name = "one"});
  factory.add_dynamic_symbol({.name = "two"});
  auto binary = adopt(factory);

  ELF_DynamicEntryIterator entries = binary->dynamic_entries();
  ASSERT_TRUE(entries.next());
  EXPECT_FALSE(entries.next());
  // The list grows after the iterator reached its end, so one more entry becomes available.
  // add_library inserts at the front, which is why the test asks only that an entry comes, not
  // which one.
  binary->add_library("b");
  EXPECT_TRUE(entries.next());
  EXPECT_FALSE(entries.next());

  ELF_DynamicSymbolIterator symbols = binary->dynamic_symbols();
  std::vector<std::string> names;
  while (std::optional<ELF_Symbol> symbol = symbols.next()) {
    // The wrapper's object is cast to the model's Symbol to read the name.
    names.push_back(static_cast<const Symbol*>(symbol->object())->name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(symbols.next());

  // Empty lists give nothing on the first call, in a 32-bit file as well.
  BinaryFactory empty(ElfClass::ELF32, false);
  auto nothing = adopt(empty);
  EXPECT_FALSE(nothing->dynamic_entries().next());
  EXPECT_FALSE(nothing->dynamic_symbols().next());
}

TEST(FacadeSymbols, NamesVersionsAndRequirements) {
  BinaryFactory factory(ElfClass::ELF64, false);
  SymbolVersionRequirement& libc = factory.add_version_requirement("libc.so.6", {{"GLIBC_2.2.5", 2}, {"GLIBC_2.34", 3}});
  Symbol& puts = factory.add_dynamic_symbol({.name = "puts"});
  Symbol& plain = factory.add_dynamic_symbol({.name = "plain"});
  Symbol& bare = factory.add_dynamic_symbol({.name = "bare"});
  // Taken before the binary is handed over. The requirement holds its auxiliaries through smart
  // pointers, so the address stays good, and the symbol's version merely points at it.
  SymbolVersionAux* glibc_2_2_5 = libc.auxiliary_requirements()[0].get();
  // Sets up three cases: `puts` has a version tied to a requirement, `plain` has the bare value 7,
  // and `bare` has no version at all.
  factory.add_symbol_version(puts, 2, glibc_2_2_5);
  factory.add_symbol_version(plain, 7);
  auto binary = adopt(factory);

  std::optional<ELF_Symbol> symbol = binary->get_dynamic_symbol("puts");
  ASSERT_TRUE(symbol);
  std::optional<ELF_SymbolVersion> version = symbol->symbol_version();
  ASSERT_TRUE(version);
  ASSERT_TRUE(version->auxiliary());
  EXPECT_EQ(version->auxiliary()->name(), "GLIBC_2.2.5");
  EXPECT_FALSE(binary->get_dynamic_symbol("bare")->symbol_version());
  EXPECT_FALSE(binary->get_dynamic_symbol("pu"));

  // A version that names nothing keeps even its value.
  std::optional<ELF_SymbolVersion> unnamed = binary->get_dynamic_symbol("plain")->symbol_version();
  EXPECT_FALSE(unnamed->auxiliary());
  // Without an auxiliary there is nothing to detach from, so make_global leaves the 7 alone
  // instead of turning it into 1.
  unnamed->make_global();
  EXPECT_EQ(plain.symbol_version()->value(), 7u);

  binary->get_dynamic_symbol("bare")->set_name("renamed");
  EXPECT_EQ(bare.name(), "renamed");

  std::optional<ELF_SymbolVersionRequirement> requirement = binary->find_version_requirement("libc.so.6");
  ASSERT_TRUE(requirement);
  // The result tells whether something was removed: false for an unknown name, true once, then
  // false when the same name is tried again.
  EXPECT_FALSE(requirement->remove_aux_requirement("GLIBC_9"));
  EXPECT_TRUE(requirement->remove_aux_requirement("GLIBC_2.2.5"));
  EXPECT_FALSE(requirement->remove_aux_requirement("GLIBC_2.2.5"));
  // puts named the removed version: it is global now, not left pointing at freed memory.
  EXPECT_EQ(puts.symbol_version()->value(), 1u);
  EXPECT_EQ(puts.symbol_version()->auxiliary(), nullptr);
  ASSERT_EQ(libc.auxiliary_requirements().size(), 1u);
  EXPECT_EQ(libc.auxiliary_requirements()[0]->name(), "GLIBC_2.34");

  // The rename changes the key used by lookups at once, so the old name finds nothing and only the
  // new one can be removed. `requirement` is not used after that removal, because its object has
  // left the binary's list.
  requirement->set_file_name("libc.so.7");
  EXPECT_FALSE(binary->find_version_requirement("libc.so.6"));
  EXPECT_FALSE(binary->remove_version_requirement("libc.so.6"));
  EXPECT_TRUE(binary->remove_version_requirement("libc.so.7"));
  EXPECT_TRUE(binary->object()->symbol_version_requirements().empty());
}

TEST(FacadeSegment, CreatedSegmentsAreZeroAndOwned) {
  ELF_Segment segment = ELF_Segment::create();
  EXPECT_TRUE(segment.owned());
  // A reference to the wrapped object itself, so the setters called further down are checked
  // against the model and not just through the wrapper's own getters.
  const Segment& model = *segment.object();
  EXPECT_EQ(model.type(), SegmentType::PT_NULL_);
  EXPECT_EQ(model.flags(), 0u);
  EXPECT_EQ(model.file_offset(), 0u);
  EXPECT_EQ(model.virtual_address(), 0u);
  EXPECT_EQ(model.physical_size(), 0u);
  EXPECT_EQ(model.alignment(), 0u);
  EXPECT_TRUE(model.content().empty());
  segment.set_type(0x6474e551);
  segment.set_flags(7);
  segment.set_alignment(1);
  EXPECT_EQ(model.type(), SegmentType::GNU_STACK);
  EXPECT_EQ(segment.flags(), 7u);
  EXPECT_EQ(model.alignment(), 1u);
}

TEST(FacadeBinary, AddedSegmentsAreCopiesAndRefusalsAreNothing) {
  BinaryFactory pie(ElfClass::ELF64, false, FileType::DYN);
  // The program header table follows the 64-byte ELF64 header and holds two entries of 56 bytes,
  // one for each segment added here. The LOAD segment starts at offset 0 and so covers the table.
  pie.add_segment({.type = SegmentType::PHDR, .offset = 64, .file_size = 2 * 56, .address = 64, .alignment = 8});
  pie.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x800, .address = 0});
  pie.reserve(0x800);
  auto binary = adopt(pie);
  {
    ELF_Segment stack = ELF_Segment::create();
    stack.set_type(0x6474e551);
    stack.set_flags(7);
    stack.set_alignment(1);
    // As with dynamic entries, the binary keeps a copy: the result is borrowed and differs from
    // `stack`, which deletes its own object when the scope ends.
    std::optional<ELF_Segment> added = binary->add_segment(stack);
    ASSERT_TRUE(added);
    EXPECT_FALSE(added->owned());
    EXPECT_NE(added->object(), stack.object());
  }
  ASSERT_TRUE(binary->get_segment(0x6474e551));
  EXPECT_EQ(binary->get_segment(0x6474e551)->flags(), 7u);

  BinaryFactory object(ElfClass::ELF64, false, FileType::REL);
  auto relocatable = adopt(object);
  ELF_Segment stack = ELF_Segment::create();
  stack.set_type(0x6474e551);
  // A refusal for a relocatable file shows in three ways: an empty result, a message on stderr and
  // an unchanged segment list.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(relocatable->add_segment(stack));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Adding segment for REL is not implemented\n");
  EXPECT_TRUE(relocatable->object()->segments().empty());
}

TEST(FacadeBinary, AFailedWriteIsReportedAndWritesNothing) {
  BinaryFactory factory(ElfClass::ELF64, false, FileType::NONE);
  auto binary = adopt(factory);
  // The process id keeps runs that share the temporary directory from using the same path, which
  // matters because the check below needs the file to be absent.
  const std::string path = testing::TempDir() + "morv_facade_write_" + std::to_string(::getpid());
  testing::internal::CaptureStderr();
  const Status status = binary->write(path);
  // Ends the capture and drops the text: the status is what counts here, not the wording.
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(status.ok());
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST(FacadeFreeFunctions, ConfigurationLogAndVersion) {
  std::unique_ptr<ELF_ParserConfig> config = ELF_ParserConfig::create();
  EXPECT_TRUE(config->with_relocations && config->with_dynamic_symbols && config->with_static_symbols &&
              config->with_symbol_versions && config->with_notes && config->with_overlay);
  EXPECT_EQ(config->symbol_count_method, 0u);
  EXPECT_EQ(config->page_size, 0u);
  config->set_with_notes(false);
  config->set_symbol_count_method(2);
  config->set_page_size(0x10000);
  EXPECT_FALSE(config->with_notes);
  EXPECT_EQ(config->symbol_count_method, 2u);
  EXPECT_EQ(config->page_size, 0x10000u);

  // The level is global to the process. Even at debug level, only the info, warn and critical
  // messages come out below; debug, off and the out-of-range 9 print nothing.
  ELF_set_log_level(LogLevel::LOG_DEBUG);
  testing::internal::CaptureStderr();
  // The braces must come out unchanged: the message is plain text, not a format string.
  ELF_log(LogLevel::LOG_INFO, "info {}");
  ELF_log(LogLevel::LOG_WARN, "warn");
  ELF_log(LogLevel::LOG_CRITICAL, "critical");
  ELF_log(LogLevel::LOG_DEBUG, "debug");
  ELF_log(LogLevel::LOG_OFF, "off");
  ELF_log(static_cast<LogLevel>(9), "nine");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "info {}\nwarn\ncritical\n");
  // Raises the threshold so that info is filtered out, and leaves the level at warn for tests that
  // run later in this process.
  ELF_set_log_level(LogLevel::LOG_WARN);
  testing::internal::CaptureStderr();
  ELF_log(LogLevel::LOG_INFO, "hidden");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  const LibraryVersion version = ELF_library_version();
  EXPECT_EQ(version.major, 0u);
  EXPECT_EQ(version.minor, 17u);
}

}  // namespace
}  // namespace morv
