// Editing the dynamic table, the needed libraries and the version requirements.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using testing::ElementsAre;
using testing::HasSubstr;

// The table as "TAG" or "NEEDED:name" items.
std::vector<std::string> table(const Binary& binary) {
  std::vector<std::string> out;
  for (const auto& entry : binary.dynamic_entries()) {
    // The class decides here, not the tag: a NEEDED entry held as a plain DynamicEntry would come
    // out as its bare tag name, so the "NEEDED:" items in the tests also prove the stored type.
    if (const auto* library = dynamic_cast<const DynamicEntryLibrary*>(entry.get())) {
      out.push_back("NEEDED:" + library->name());
    } else {
      out.push_back(std::string(dynamic_tag_name(entry->tag())));
    }
  }
  return out;
}

class BinaryEditDynamic : public testing::Test {
 protected:
  BinaryFactory factory_{ElfClass::ELF64, false};
  // Bound to the binary inside factory_, so it must stay declared after it: members are
  // initialised in declaration order.
  Binary& binary_ = factory_.binary();
};

// With no entry of the same tag and no DT_NULL to go before, the new entry is appended and becomes
// the only one. The returned reference must be the stored object, so that callers can go on
// editing it.
TEST_F(BinaryEditDynamic, AddToAnEmptyTable) {
  DynamicEntry& added = binary_.add_dynamic_entry(DynamicEntry(DynamicTag::DEBUG_TAG, 0));
  ASSERT_EQ(binary_.dynamic_entries().size(), 1u);
  EXPECT_EQ(&added, binary_.dynamic_entries()[0].get());
}

// Each row gives the tags before the call, the tag added and the whole table afterwards. The
// search runs from the front and stops at the first entry that has the added tag or is DT_NULL.
TEST_F(BinaryEditDynamic, InsertionPoint) {
  struct Case {
    std::vector<DynamicTag> before;
    DynamicTag added;
    std::vector<std::string> after;
  };
  using T = DynamicTag;
  // In the first row the search stops at index 1, which puts two SONAME items ahead of DEBUG_TAG.
  // Stopping at the later SONAME would give STRTAB, SONAME, DEBUG_TAG, SONAME, SONAME instead.
  const Case cases[] = {
      // Before the first entry of the same tag.
      {{T::STRTAB, T::SONAME, T::DEBUG_TAG, T::SONAME, T::DT_NULL_}, T::SONAME,
       {"STRTAB", "SONAME", "SONAME", "DEBUG_TAG", "SONAME", "DT_NULL_"}},
      // Before DT_NULL when the tag is absent.
      {{T::STRTAB, T::DT_NULL_, T::DT_NULL_}, T::DEBUG_TAG, {"STRTAB", "DEBUG_TAG", "DT_NULL_", "DT_NULL_"}},
      // The first entry that passes either test wins: the DT_NULL before the same tag.
      {{T::STRTAB, T::DT_NULL_, T::DEBUG_TAG}, T::DEBUG_TAG, {"STRTAB", "DEBUG_TAG", "DT_NULL_", "DEBUG_TAG"}},
      // Neither: appended.
      {{T::STRTAB, T::SYMTAB}, T::DEBUG_TAG, {"STRTAB", "SYMTAB", "DEBUG_TAG"}},
  };
  for (const Case& c : cases) {
    // A new factory for each row keeps the entries of one case out of the next.
    BinaryFactory factory(ElfClass::ELF32, true);
    for (DynamicTag tag : c.before) {
      factory.add_dynamic_entry(tag, 0);
    }
    factory.binary().add_dynamic_entry(*DynamicEntry::create(c.added, 0));
    EXPECT_EQ(table(factory.binary()), c.after);
  }
}

// The argument is taken as a base entry but must be stored with its derived class. A copy sliced
// to DynamicEntry would lose the path, and the dynamic_cast below would give null.
TEST_F(BinaryEditDynamic, AddStoresACopyOfTheSameKind) {
  factory_.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
  DynamicEntryRunPath runpath("/opt/lib");
  auto& added = binary_.add_dynamic_entry(runpath);
  auto* stored = dynamic_cast<DynamicEntryRunPath*>(&added);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, &runpath);
  // Changing the source after the add must not reach the table, and the change through the
  // returned reference further down must. Together they show a separate copy that the caller can
  // still edit.
  runpath.set_runpath("/changed");
  EXPECT_EQ(stored->runpath(), "/opt/lib");
  stored->set_runpath("/mine");
  EXPECT_EQ(dynamic_cast<DynamicEntryRunPath*>(binary_.dynamic_entries()[0].get())->runpath(), "/mine");
  // No duplicate test.
  binary_.add_dynamic_entry(runpath);
  // The second RUNPATH goes before the first one, by the same-tag rule, so both stay ahead of the
  // terminator.
  EXPECT_THAT(table(binary_), ElementsAre("RUNPATH", "RUNPATH", "DT_NULL_"));
}

// Removal by pointer compares addresses. Two entries share DEBUG_TAG here, with values 1 and 3, so
// the remaining value tells which one went.
TEST_F(BinaryEditDynamic, RemoveByIdentity) {
  DynamicEntry& first = factory_.add_dynamic_entry(DynamicTag::DEBUG_TAG, 1);
  factory_.add_dynamic_entry(DynamicTag::STRTAB, 2);
  factory_.add_dynamic_entry(DynamicTag::DEBUG_TAG, 3);
  factory_.add_dynamic_entry(DynamicTag::DT_NULL_, 0);

  // An equal copy is not the entry.
  DynamicEntry copy = first;
  testing::internal::CaptureStderr();
  binary_.remove_dynamic_entry(&copy);
  // The warning prints the entry itself, with the tag padded to a fixed width and the value 1 as
  // 0x000001, so this text also depends on how entries are printed.
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Can't find DEBUG_TAG           : 0x000001  in the dynamic table. This entry can't be removed"));
  EXPECT_EQ(binary_.dynamic_entries().size(), 4u);

  binary_.remove_dynamic_entry(&first);
  EXPECT_THAT(table(binary_), ElementsAre("STRTAB", "DEBUG_TAG", "DT_NULL_"));
  // Value 3 is the second DEBUG_TAG: the entry that was passed went, not its namesake.
  EXPECT_EQ(binary_.dynamic_entries()[1]->value(), 3u);
  // A null pointer matches no entry, and the table keeps its three.
  binary_.remove_dynamic_entry(nullptr);
  EXPECT_EQ(binary_.dynamic_entries().size(), 3u);
}

// One call removes the matches at index 0 and index 3 and keeps the order of the others. Unlike
// removal by pointer, a tag that is absent gives no warning, and DT_NULL gets no special
// protection.
TEST_F(BinaryEditDynamic, RemoveAllOfATag) {
  for (DynamicTag tag : {DynamicTag::RPATH, DynamicTag::DT_NULL_, DynamicTag::STRTAB, DynamicTag::RPATH,
                         DynamicTag::DT_NULL_}) {
    factory_.add_dynamic_entry(tag, 0);
  }
  binary_.remove_dynamic_entries(DynamicTag::RPATH);
  EXPECT_THAT(table(binary_), ElementsAre("DT_NULL_", "STRTAB", "DT_NULL_"));
  testing::internal::CaptureStderr();
  binary_.remove_dynamic_entries(DynamicTag::RUNPATH);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  binary_.remove_dynamic_entries(DynamicTag::DT_NULL_);
  EXPECT_THAT(table(binary_), ElementsAre("STRTAB"));
}

TEST_F(BinaryEditDynamic, Libraries) {
  factory_.add_dynamic_entry(DynamicTag::STRTAB, 0);
  factory_.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libA.so"));
  factory_.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libB.so"));
  factory_.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libA.so"));
  factory_.add_dynamic_entry(DynamicTag::DT_NULL_, 0);

  // The table already has NEEDED entries, so the new library goes before the first of them and
  // becomes the first one listed.
  DynamicEntryLibrary& x = binary_.add_library("libX.so");
  EXPECT_EQ(x.tag(), DynamicTag::NEEDED);
  // The name lives in the entry object; the value stays 0 at this point.
  EXPECT_EQ(x.value(), 0u);
  EXPECT_THAT(table(binary_),
              ElementsAre("STRTAB", "NEEDED:libX.so", "NEEDED:libA.so", "NEEDED:libB.so", "NEEDED:libA.so", "DT_NULL_"));

  // Only the first entry of the name goes.
  binary_.remove_library("libA.so");
  EXPECT_THAT(table(binary_), ElementsAre("STRTAB", "NEEDED:libX.so", "NEEDED:libB.so", "NEEDED:libA.so", "DT_NULL_"));

  testing::internal::CaptureStderr();
  // "libA" is only the start of the remaining "libA.so", so nothing matches: the call warns and
  // leaves all five entries.
  binary_.remove_library("libA");
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Can't find a library with the name 'libA'"));
  EXPECT_EQ(binary_.dynamic_entries().size(), 5u);

  BinaryFactory no_needed(ElfClass::ELF64, false);
  no_needed.add_dynamic_entry(DynamicTag::STRTAB, 0);
  no_needed.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
  // Without a NEEDED entry the terminator is the insertion point, so the library still lands ahead
  // of DT_NULL.
  no_needed.binary().add_library("libc.so.6");
  EXPECT_THAT(table(no_needed.binary()), ElementsAre("STRTAB", "NEEDED:libc.so.6", "DT_NULL_"));
}

// Two requirements that both require a version named V1, and a definition named V1 too.
class BinaryVersionRequirement : public testing::Test {
 protected:
  // The version numbers 2 to 5 are all different, so a test can tell from a value alone whose
  // version it is looking at. VERNEEDNUM starts at 2 to agree with the two requirements.
  BinaryVersionRequirement() {
    libfoo_ = &factory_.add_version_requirement("libfoo.so", {{"V1", 2}, {"V2", 3}});
    libbar_ = &factory_.add_version_requirement("libbar.so", {{"V1", 4}});
    own_ = &factory_.add_version_definition(5, {"V1"});
    verneed_ = &factory_.add_dynamic_entry(DynamicTag::VERNEED, 0x400);
    verneednum_ = &factory_.add_dynamic_entry(DynamicTag::VERNEEDNUM, 2);
    factory_.add_dynamic_entry(DynamicTag::DT_NULL_, 0);
    foo_v1_ = version("foo_v1", libfoo_->auxiliary_requirements()[0].get(), 2);
    foo_v2_ = version("foo_v2", libfoo_->auxiliary_requirements()[1].get(), 3);
    bar_v1_ = version("bar_v1", libbar_->auxiliary_requirements()[0].get(), 4);
    own_v1_ = version("own_v1", own_->names()[0].get(), 5);
    // A version without an auxiliary, already at 1, the reserved index for global symbols. It has
    // to come through a removal unchanged.
    global_ = version("global", nullptr, 1);
  }

  // Adds one dynamic symbol and one version record attached to it. A null aux means that the
  // version links to no requirement or definition.
  SymbolVersion* version(const std::string& name, SymbolVersionAux* aux, uint16_t value) {
    Symbol& symbol = factory_.add_dynamic_symbol({.name = name});
    return &factory_.add_symbol_version(symbol, value, aux);
  }

  BinaryFactory factory_{ElfClass::ELF64, false};
  Binary& binary_ = factory_.binary();
  SymbolVersionRequirement* libfoo_ = nullptr;
  SymbolVersionRequirement* libbar_ = nullptr;
  SymbolVersionDefinition* own_ = nullptr;
  DynamicEntry* verneed_ = nullptr;
  DynamicEntry* verneednum_ = nullptr;
  SymbolVersion* foo_v1_ = nullptr;
  SymbolVersion* foo_v2_ = nullptr;
  SymbolVersion* bar_v1_ = nullptr;
  SymbolVersion* own_v1_ = nullptr;
  SymbolVersion* global_ = nullptr;
};

// The auxiliaries belong to the requirement and go away with it, so each version that points at
// one must drop the link and fall back to 1. V1 occurs three times, hence the match has to go by
// the auxiliary's address and not by its name.
TEST_F(BinaryVersionRequirement, OnlyVersionsOfTheRemovedRequirementBecomeGlobal) {
  ASSERT_TRUE(binary_.remove_version_requirement("libfoo.so"));
  EXPECT_EQ(foo_v1_->value(), 1);
  EXPECT_FALSE(foo_v1_->has_auxiliary());
  EXPECT_EQ(foo_v2_->value(), 1);
  EXPECT_FALSE(foo_v2_->has_auxiliary());
  // Versions of the same name from another library, or defined by the file, stay.
  EXPECT_EQ(bar_v1_->value(), 4);
  EXPECT_EQ(bar_v1_->auxiliary(), libbar_->auxiliary_requirements()[0].get());
  EXPECT_EQ(own_v1_->value(), 5);
  EXPECT_EQ(own_v1_->auxiliary(), own_->names()[0].get());
  EXPECT_EQ(global_->value(), 1);

  ASSERT_EQ(binary_.symbol_version_requirements().size(), 1u);
  EXPECT_EQ(binary_.symbol_version_requirements()[0].get(), libbar_);
  EXPECT_EQ(verneednum_->value(), 1u);
}

// The count goes from 2 to 0 over two removals, yet the VERNEED entry stays in the table as the
// same object. Definitions take no part in this.
TEST_F(BinaryVersionRequirement, LastRemovalLeavesVerneedAndCountsZero) {
  EXPECT_TRUE(binary_.remove_version_requirement("libbar.so"));
  EXPECT_TRUE(binary_.remove_version_requirement("libfoo.so"));
  EXPECT_TRUE(binary_.symbol_version_requirements().empty());
  EXPECT_EQ(verneednum_->value(), 0u);
  EXPECT_EQ(binary_.get_dynamic_entry(DynamicTag::VERNEED), verneed_);
  EXPECT_EQ(own_v1_->value(), 5);
}

// "libfoo" is only a prefix of "libfoo.so". A name that is not found is reported through the false
// result alone, with nothing on stderr.
TEST_F(BinaryVersionRequirement, AbsentRequirementChangesNothing) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(binary_.remove_version_requirement("libfoo"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(binary_.symbol_version_requirements().size(), 2u);
  EXPECT_EQ(verneednum_->value(), 2u);
  EXPECT_EQ(foo_v1_->value(), 2);
}

TEST_F(BinaryVersionRequirement, SameFileNameTwiceRemovesTheFirstOnly) {
  SymbolVersionRequirement& again = factory_.add_version_requirement("libfoo.so", {{"V9", 6}});
  SymbolVersion* again_v9 = version("again_v9", again.auxiliary_requirements()[0].get(), 6);
  EXPECT_TRUE(binary_.remove_version_requirement("libfoo.so"));
  EXPECT_EQ(binary_.find_version_requirement("libfoo.so"), &again);
  EXPECT_EQ(again_v9->value(), 6);
  // The list held three requirements, so two remain and the count must say 2.
  EXPECT_EQ(verneednum_->value(), 2u);
}

TEST_F(BinaryVersionRequirement, VersionsNotAttachedToASymbolLoseTheLinkToo) {
  // When the DT_VERSYM count differs from the symbol count the versions stay unattached.
  auto loose = std::make_unique<SymbolVersion>(2);
  loose->set_auxiliary(libfoo_->auxiliary_requirements()[0].get());
  // Taken before the move: the vector takes over the object without relocating it, so the pointer
  // stays valid.
  SymbolVersion* unattached = loose.get();
  binary_.symbol_versions().push_back(std::move(loose));
  // No symbol refers to this version, so a removal that went through the symbols would miss it and
  // leave it pointing at a destroyed auxiliary.
  EXPECT_TRUE(binary_.remove_version_requirement("libfoo.so"));
  EXPECT_EQ(unattached->value(), 1);
  EXPECT_EQ(unattached->auxiliary(), nullptr);
}

// The count is updated only where a VERNEEDNUM entry exists; the removal neither fails without one
// nor creates one. The requirement also has no auxiliaries, so there are no versions to reset.
TEST(BinaryVersionRequirementNoCount, WithoutVerneednumNoEntryAppears) {
  BinaryFactory factory(ElfClass::ELF32, true);
  factory.add_version_requirement("libc.so.6", {});
  EXPECT_TRUE(factory.binary().remove_version_requirement("libc.so.6"));
  EXPECT_TRUE(factory.binary().dynamic_entries().empty());
}

}  // namespace
}  // namespace morv
