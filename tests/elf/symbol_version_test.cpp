/*
 * Checks the models behind ELF symbol versioning: the per-symbol version number, the named
 * auxiliaries, and the requirements and definitions that hold them. Records fill only the numeric
 * fields, and names and auxiliaries are added afterwards. A requirement owns its auxiliaries,
 * while a symbol version merely points to one, so removing an auxiliary must also reset the
 * versions that refer to it. Several tests therefore compare addresses rather than contents.
 */
#include "elf/symbol_version.hpp"

#include <gtest/gtest.h>

#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/visitor.hpp"
#include "elf/symbol_version_aux.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"

namespace morv {
namespace {

template <class T>
std::string printed(const T& object) {
  std::ostringstream os;
  object.print(os);
  return os.str();
}

// Returns an owning pointer because add_aux_requirement takes ownership; the raw pointer that call
// hands back is what the tests keep for comparison.
std::unique_ptr<SymbolVersionAuxRequirement> aux_named(const std::string& name, uint16_t other) {
  auto aux = std::make_unique<SymbolVersionAuxRequirement>();
  aux->set_name(name);
  aux->set_other(other);
  return aux;
}

// Without an auxiliary only 0 and 1 have a text of their own, and other values print as errors.
// The high bit is not stripped first: 0x8003 prints as 32771, not 3. With an auxiliary the name
// comes first, then the value in parentheses.
TEST(SymbolVersion, PrintsLocalGlobalErrorOrName) {
  EXPECT_EQ(printed(SymbolVersion(0)), "* Local *");
  EXPECT_EQ(printed(SymbolVersion(1)), "* Global *");
  EXPECT_EQ(printed(SymbolVersion(5)), "* ERROR (5) *");
  EXPECT_EQ(printed(SymbolVersion(0x8003)), "* ERROR (32771) *");

  SymbolVersionAux aux("VERS_1.0");
  SymbolVersion named(3);
  named.set_auxiliary(&aux);
  EXPECT_EQ(printed(named), "VERS_1.0(3)");

  // The index follows the stream's number format; the error text is always decimal.
  SymbolVersion ten(10);
  ten.set_auxiliary(&aux);
  std::ostringstream hex;
  hex << std::hex << ten << ' ' << SymbolVersion(10);
  EXPECT_EQ(hex.str(), "VERS_1.0(a) * ERROR (10) *");
}

// Both halves of the change matter: the value becomes 1 and the pointer is cleared, so printing no
// longer reaches the old name.
TEST(SymbolVersion, MakeGlobalDropsTheName) {
  SymbolVersionAux aux("V");
  SymbolVersion version(4);
  version.set_auxiliary(&aux);
  ASSERT_TRUE(version.has_auxiliary());
  version.make_global();
  EXPECT_EQ(version.value(), 1);
  EXPECT_EQ(version.auxiliary(), nullptr);
  EXPECT_EQ(printed(version), "* Global *");
}

// The counts and name offsets in a record create nothing by themselves: vna_name is 99 yet the
// name is empty, and vn_cnt is 4 yet there are no auxiliaries. Code that builds a model from a
// record has to add these itself.
TEST(SymbolVersion, RecordsFillTheirModels) {
  details::Elf_Vernaux vernaux{};
  vernaux.vna_hash = 0x09691a75;
  vernaux.vna_flags = 2;
  vernaux.vna_other = 3;
  vernaux.vna_name = 99;
  SymbolVersionAuxRequirement aux(vernaux);
  EXPECT_EQ(aux.hash(), 0x09691a75u);
  EXPECT_EQ(aux.flags(), 2);
  EXPECT_EQ(aux.other(), 3);
  EXPECT_TRUE(aux.name().empty());

  details::Elf_Verneed verneed{};
  verneed.vn_version = 1;
  verneed.vn_cnt = 4;
  SymbolVersionRequirement requirement(verneed);
  EXPECT_EQ(requirement.version(), 1);
  EXPECT_TRUE(requirement.file_name().empty());
  EXPECT_TRUE(requirement.auxiliary_requirements().empty());

  details::Elf_Verdef verdef{};
  verdef.vd_version = 1;
  verdef.vd_flags = 1;
  verdef.vd_ndx = 2;
  verdef.vd_cnt = 1;
  verdef.vd_hash = 0xabcdef;
  SymbolVersionDefinition definition(verdef);
  EXPECT_EQ(definition.version(), 1);
  EXPECT_EQ(definition.flags(), 1);
  EXPECT_EQ(definition.ndx(), 2);
  EXPECT_EQ(definition.hash(), 0xabcdefu);
  EXPECT_TRUE(definition.names().empty());
  // The definition takes ownership and returns the address of the stored object, which is how a
  // caller can go on using the name after giving it away.
  SymbolVersionAux* name = definition.add_name(std::make_unique<SymbolVersionAux>("LIB_1"));
  ASSERT_EQ(definition.names().size(), 1u);
  EXPECT_EQ(definition.names()[0].get(), name);
}

// Each of the four fields is left-aligned in a column of ten, which makes 40 characters; the hash
// loses its leading zero and prints as bad1dea.
TEST(SymbolVersionDefinition, PrintsHexColumnsAndRestoresTheStreamFlags) {
  details::Elf_Verdef verdef{};
  verdef.vd_version = 1;
  verdef.vd_flags = 1;
  verdef.vd_ndx = 0x1f;
  verdef.vd_hash = 0x0bad1dea;
  SymbolVersionDefinition definition(verdef);
  std::ostringstream os;
  definition.print(os);
  EXPECT_EQ(os.str(), "1         1         1f        bad1dea   ");
  // Position 40 is the first after the columns. If print() left the stream in hex this would read
  // "  ff", and if it left it left-aligned, "255 ".
  os << std::setw(4) << 255;
  EXPECT_EQ(os.str().substr(40), " 255");
}

// With duplicate names the one added first wins. A prefix, a different case or an empty string
// finds nothing and yields null, so callers have to check the result before using it.
TEST(SymbolVersionRequirement, FindAuxReturnsTheFirstExactMatch) {
  SymbolVersionRequirement requirement;
  SymbolVersionAuxRequirement* first = requirement.add_aux_requirement(aux_named("GLIBC_2.2.5", 2));
  requirement.add_aux_requirement(aux_named("GLIBC_2.2.5", 3));
  requirement.add_aux_requirement(aux_named("GLIBC_2.3", 4));
  EXPECT_EQ(requirement.find_aux("GLIBC_2.2.5"), first);
  EXPECT_EQ(requirement.find_aux("GLIBC_2.3")->other(), 4);
  EXPECT_EQ(requirement.find_aux("GLIBC_2.2"), nullptr);
  EXPECT_EQ(requirement.find_aux("glibc_2.3"), nullptr);
  EXPECT_EQ(requirement.find_aux(""), nullptr);
}

// Removal goes by address, not by content: the foreign object has the same name and number as b
// but belongs to another requirement, so it is refused and both lists keep their sizes. Null is
// refused the same way.
TEST(SymbolVersionRequirement, RemoveAuxKeepsOrderAndRejectsForeignObjects) {
  SymbolVersionRequirement requirement;
  SymbolVersionAuxRequirement* a = requirement.add_aux_requirement(aux_named("A", 2));
  SymbolVersionAuxRequirement* b = requirement.add_aux_requirement(aux_named("B", 3));
  SymbolVersionAuxRequirement* c = requirement.add_aux_requirement(aux_named("C", 4));
  SymbolVersionRequirement other;
  SymbolVersionAuxRequirement* foreign = other.add_aux_requirement(aux_named("B", 3));
  std::vector<SymbolVersion*> none;

  EXPECT_FALSE(requirement.remove_aux(foreign, none));
  EXPECT_FALSE(requirement.remove_aux(nullptr, none));
  EXPECT_EQ(requirement.auxiliary_requirements().size(), 3u);
  EXPECT_EQ(other.auxiliary_requirements().size(), 1u);

  // After this call the requirement no longer holds b, so only a and c are used below, still in
  // the order they were added.
  EXPECT_TRUE(requirement.remove_aux(b, none));
  ASSERT_EQ(requirement.auxiliary_requirements().size(), 2u);
  EXPECT_EQ(requirement.auxiliary_requirements()[0].get(), a);
  EXPECT_EQ(requirement.auxiliary_requirements()[1].get(), c);
}

// Each version that points to the removed auxiliary must become global, or it would keep a pointer
// to an object its requirement has given up. Here two versions share it, one uses the other
// auxiliary and one has none.
TEST(SymbolVersionRequirement, RemoveAuxMakesItsSymbolVersionsGlobal) {
  SymbolVersionRequirement requirement;
  SymbolVersionAuxRequirement* kept = requirement.add_aux_requirement(aux_named("GLIBC_2.2.5", 2));
  SymbolVersionAuxRequirement* removed = requirement.add_aux_requirement(aux_named("GLIBC_2.3", 3));

  // The owning form the Binary keeps its symbol versions in.
  std::vector<std::unique_ptr<SymbolVersion>> versions;
  for (uint16_t value : {0, 2, 3, 3}) {
    versions.push_back(std::make_unique<SymbolVersion>(value));
  }
  // Equal numbers alone do not link a version to an auxiliary; the pointer has to be set as well.
  // versions[0] is left without one.
  versions[1]->set_auxiliary(kept);
  versions[2]->set_auxiliary(removed);
  versions[3]->set_auxiliary(removed);

  ASSERT_TRUE(requirement.remove_aux(removed, versions));
  // The local version stays 0 and is not swept up with the others, although it has no auxiliary
  // either.
  EXPECT_EQ(versions[0]->value(), 0);
  EXPECT_EQ(versions[1]->auxiliary(), kept);
  EXPECT_EQ(versions[1]->value(), 2);
  for (size_t i : {2u, 3u}) {
    EXPECT_EQ(versions[i]->value(), 1) << i;
    EXPECT_EQ(versions[i]->auxiliary(), nullptr) << i;
  }

  // A failed removal touches no version.
  SymbolVersion stays(2);
  stays.set_auxiliary(kept);
  // This call passes plain pointers where the one above passed owning ones; remove_aux accepts
  // both.
  std::vector<SymbolVersion*> raw{&stays};
  SymbolVersionAuxRequirement stranger;
  EXPECT_FALSE(requirement.remove_aux(&stranger, raw));
  EXPECT_EQ(stays.auxiliary(), kept);
}

// Records the overloads reached in call order, so a class that lands in another's visit, or in
// two, changes the list. The using line keeps the base overload for Object visible beside the
// overrides.
struct VersionProbe : Visitor {
  using Visitor::visit;
  std::vector<std::string> seen;
  void visit(const SymbolVersion&) override { seen.push_back("version"); }
  void visit(const SymbolVersionAux&) override { seen.push_back("aux"); }
  void visit(const SymbolVersionAuxRequirement&) override { seen.push_back("aux requirement"); }
  void visit(const SymbolVersionRequirement&) override { seen.push_back("requirement"); }
  void visit(const SymbolVersionDefinition&) override { seen.push_back("definition"); }
};

TEST(SymbolVersion, EachClassAcceptsIntoItsOwnVisit) {
  SymbolVersion version;
  SymbolVersionAux aux;
  SymbolVersionAuxRequirement aux_requirement;
  SymbolVersionRequirement requirement;
  SymbolVersionDefinition definition;
  VersionProbe probe;
  // Going through Object pointers hides the static types, so each object has to find its own
  // overload through dispatch at run time.
  for (const Object* object : std::initializer_list<const Object*>{&version, &aux, &aux_requirement, &requirement,
                                                                   &definition}) {
    probe.visit(*object);
  }
  EXPECT_EQ(probe.seen,
            (std::vector<std::string>{"version", "aux", "aux requirement", "requirement", "definition"}));
}

}  // namespace
}  // namespace morv
