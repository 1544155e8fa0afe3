// The ELF structural hash: which fields enter it, in which order, and which stay out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "elf/elf_hash.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/header.hpp"
#include "elf/note.hpp"
#include "elf/notes/note_android_ident.hpp"
#include "elf/notes/note_core_auxv.hpp"
#include "elf/notes/note_core_file.hpp"
#include "elf/notes/note_core_prpsinfo.hpp"
#include "elf/notes/note_core_prstatus.hpp"
#include "elf/notes/note_core_siginfo.hpp"
#include "elf/notes/note_gnu_abi_tag.hpp"
#include "elf/notes/note_gnu_property_type0.hpp"
#include "elf/notes/note_qnx_stack.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "elf/sysv_hash.hpp"
#include "support/binary_factory.hpp"
#include "support/hash_changes.hpp"

namespace morv {
namespace {

using test::Change;
using test::copies_of;
using test::expect_each_change_differs;
using test::expect_each_change_ignored;
using test::Maker;

// The value the ELF hasher alone folds for an object.
uint32_t elf_value(const Object& object) { return test::value_of<ElfHash>(object); }

// Builds the header that both header tests start from. The entry point has a bit above the low 32,
// so that a fold of the full 64-bit address would give another value than the expected 0x1040. The
// identity's bytes are all set explicitly, including the padding bytes at its end.
Header sample_header() {
  Header header;
  Header::identity_t identity{0x7f, 'E', 'L', 'F', 2, 1, 1, 3, 0, 9, 10, 11, 12, 13, 14, 15};
  header.set_identity(identity);
  header.set_file_type(FileType::DYN);
  header.set_machine_type(MachineType::X86_64);
  header.set_object_file_version(1);
  header.set_entrypoint(0x1'0000'1040);
  header.set_program_headers_offset(64);
  header.set_section_headers_offset(0x3e80);
  header.set_processor_flags(0x5000400);
  header.set_header_size(64);
  header.set_program_header_size(56);
  header.set_numberof_segments(13);
  header.set_section_header_size(40);
  header.set_numberof_sections(31);
  header.set_section_name_table_idx(30);
  return header;
}

TEST(ElfHash, HeaderFoldsItsFieldsThenTheIdentityInOrder) {
  const Header header = sample_header();
  // The reference is folded by hand. The order of process calls matters, because each call builds
  // on the running value. Machine type and object file version have no call here, although the
  // sample sets both.
  Hash expected;
  expected.process(size_t{3})
      .process(size_t{0x1040})  // low 32 bits of e_entry
      .process(size_t{64})
      .process(size_t{0x3e80})
      .process(size_t{0x5000400})
      .process(size_t{64})
      .process(size_t{56})
      .process(size_t{13})
      .process(size_t{40})
      .process(size_t{31})
      .process(size_t{30});
  // The identity goes in as one byte array after the numeric fields, not byte by byte as ten or
  // more separate numbers.
  expected.process_byte_array(header.identity());
  EXPECT_EQ(elf_value(header), expected.value());
  // hash_object chains three combine steps from 0. The ELF value takes the middle step, while the
  // first and last steps receive 0 for a plain ELF object. The whole-object hash therefore differs
  // in form from elf_value but depends on the same fields.
  EXPECT_EQ(hash_object(header), Hash::combine(Hash::combine(Hash::combine(0, 0), expected.value()), 0));
}

// Equality is checked through the hash: a change to a folded field must make the headers unequal,
// and a change to a field left out must not.
TEST(ElfHash, HeaderEqualityFollowsTheHashedFields) {
  EXPECT_TRUE(sample_header() == sample_header());
  using C = Change<Header>;
  // Makes a change that flips one bit of one identity byte. The index is captured by value because
  // the returned lambda outlives this call. XOR with 0x40 alters the byte whatever it held: index
  // 4 goes from 2 to 0x42, index 15 from 15 to 0x4f.
  auto identity_byte = [](size_t index) {
    return [index](Header& h) {
      auto id = h.identity();
      id[index] ^= 0x40;
      h.set_identity(id);
    };
  };
  // Each row alters one field of a fresh copy. The entry point row changes the low half, 0x1040 to
  // 0x1041, since a change confined to the high half would not be seen.
  expect_each_change_differs<Header>(
      copies_of(sample_header()),
      {C{"e_type", [](Header& h) { h.set_file_type(FileType::EXEC); }},
       C{"e_entry", [](Header& h) { h.set_entrypoint(0x1'0000'1041); }},
       C{"e_phoff", [](Header& h) { h.set_program_headers_offset(65); }},
       C{"e_shoff", [](Header& h) { h.set_section_headers_offset(0x3e88); }},
       C{"e_flags", [](Header& h) { h.set_processor_flags(0x5000200); }},
       C{"e_ehsize", [](Header& h) { h.set_header_size(52); }},
       C{"e_phentsize", [](Header& h) { h.set_program_header_size(32); }},
       C{"e_phnum", [](Header& h) { h.set_numberof_segments(14); }},
       C{"e_shentsize", [](Header& h) { h.set_section_header_size(64); }},
       C{"e_shnum", [](Header& h) { h.set_numberof_sections(30); }},
       C{"e_shstrndx", [](Header& h) { h.set_section_name_table_idx(29); }},
       C{"EI_MAG0", identity_byte(0)},
       C{"EI_CLASS", identity_byte(4)},
       C{"EI_OSABI", identity_byte(7)},
       C{"last identity byte", identity_byte(15)}});
  // These changes must leave the header equal to the sample. 0x2'0000'1040 and 0x1'0000'1040 have
  // the same low 32 bits, 0x1040, so both entry points fold alike.
  expect_each_change_ignored<Header>(
      copies_of(sample_header()),
      {C{"e_machine", [](Header& h) { h.set_machine_type(MachineType::AARCH64); }},
       C{"e_version", [](Header& h) { h.set_object_file_version(7); }},
       C{"high half of e_entry", [](Header& h) { h.set_entrypoint(0x2'0000'1040); }}});
}

TEST(ElfHash, DynamicEntryFoldsTagThenValue) {
  const DynamicEntry entry(DynamicTag::MIPS_RLD_VERSION, 0x1234);
  Hash expected;
  // The tag enters by its numeric value, 0x70000001 for this MIPS tag, and the entry's value
  // follows.
  expected.process(size_t{0x70000001}).process(size_t{0x1234});
  EXPECT_EQ(elf_value(entry), expected.value());

  using C = Change<DynamicEntry>;
  EXPECT_TRUE(DynamicEntry(DynamicTag::DEBUG_TAG, 5) == DynamicEntry(DynamicTag::DEBUG_TAG, 5));
  // The tag is changed by assigning a whole new entry that keeps the value 5, so the tag is the
  // only difference between the two.
  expect_each_change_differs<DynamicEntry>(
      copies_of(DynamicEntry(DynamicTag::DEBUG_TAG, 5)),
      {C{"tag", [](DynamicEntry& e) { e = DynamicEntry(DynamicTag::TEXTREL, 5); }},
       C{"value", [](DynamicEntry& e) { e.set_value(6); }}});
}

TEST(ElfHash, DynamicEntryArrayFoldsItsElementsAfterTheEntry) {
  DynamicEntryArray array(DynamicTag::INIT_ARRAY);
  array.set_value(0x3df0);
  // The second element needs 33 bits. It folds as 0x1100, which shows that array elements are cut
  // to their low 32 bits like other numbers.
  array.set_array({0x1140, 0x1'0000'1100});
  Hash expected;
  // Tag 25 and the entry's own value come first, then the elements in order. No element count is
  // folded.
  expected.process(size_t{25}).process(size_t{0x3df0}).process(size_t{0x1140}).process(size_t{0x1100});
  EXPECT_EQ(elf_value(array), expected.value());

  using C = Change<DynamicEntryArray>;
  // With no count in the fold, a change of length shows only through the elements themselves.
  // Appending 0 must still change the result, so folding a zero may not be a no-op.
  expect_each_change_differs<DynamicEntryArray>(
      copies_of(array), {C{"value", [](DynamicEntryArray& e) { e.set_value(0); }},
                         C{"element", [](DynamicEntryArray& e) { e.array()[1] = 0x1108; }},
                         C{"element order", [](DynamicEntryArray& e) { std::swap(e.array()[0], e.array()[1]); }},
                         C{"extra element", [](DynamicEntryArray& e) { e.array().push_back(0); }},
                         C{"fewer elements", [](DynamicEntryArray& e) { e.array().pop_back(); }}});
}

// The four text kinds fold the entry, then their text.
TEST(ElfHash, TextEntriesFoldTheirTextAfterTheEntry) {
  // Computes the expected value for a text entry: tag, value, then the text as a string. The
  // callers give the tag as a plain number, which pins the numeric tags 1, 14, 29 and 15 as well
  // as the order.
  auto reference = [](uint64_t tag, uint64_t value, const std::string& text) {
    Hash h;
    h.process(size_t{tag}).process(size_t{value}).process(text);
    return h.value();
  };
  DynamicEntryLibrary library("libc.so.6");
  // Only the library entry gets a value here. The other three are expected to fold 0, the value
  // their constructors leave in place.
  library.set_value(0x21);
  DynamicSharedObject soname("libfoo.so.1");
  DynamicEntryRunPath runpath("$ORIGIN:/opt/lib");
  DynamicEntryRpath rpath("/usr/local/lib");
  EXPECT_EQ(elf_value(library), reference(1, 0x21, "libc.so.6"));
  EXPECT_EQ(elf_value(soname), reference(14, 0, "libfoo.so.1"));
  EXPECT_EQ(elf_value(runpath), reference(29, 0, "$ORIGIN:/opt/lib"));
  EXPECT_EQ(elf_value(rpath), reference(15, 0, "/usr/local/lib"));

  EXPECT_TRUE(DynamicEntryLibrary("libm.so.6") == DynamicEntryLibrary("libm.so.6"));
  // For the library both the inherited value and the name are varied, because each enters the hash
  // separately.
  expect_each_change_differs<DynamicEntryLibrary>(
      copies_of(library), {Change<DynamicEntryLibrary>{"name", [](auto& e) { e.set_name("libc.so.7"); }},
                           Change<DynamicEntryLibrary>{"value", [](auto& e) { e.set_value(0); }}});
  expect_each_change_differs<DynamicSharedObject>(
      copies_of(soname), {Change<DynamicSharedObject>{"name", [](auto& e) { e.set_name("libfoo.so.2"); }}});
  expect_each_change_differs<DynamicEntryRunPath>(
      copies_of(runpath), {Change<DynamicEntryRunPath>{"path list", [](auto& e) { e.append("/x"); }}});
  // An empty path list still has to hash differently from a filled one. The entry's tag and value
  // stay as they were.
  expect_each_change_differs<DynamicEntryRpath>(
      copies_of(rpath), {Change<DynamicEntryRpath>{"path list", [](auto& e) { e.set_rpath(""); }}});
  // The same path list under the other tag is another entry.
  EXPECT_FALSE(DynamicEntryRpath("/a") == DynamicEntryRunPath("/a"));
}

TEST(ElfHash, FlagsEntryFoldsEachSetFlagByItsLow32Bits) {
  // NOW and PIE, plus bit 26, which no flag names and which therefore enters only the value.
  const DynamicEntryFlags flags1(DynamicTag::FLAGS_1, 0x0c000001);
  // The raw value 0x0c000001 has bits 0, 26 and 27 set. It is folded whole, and then bits 0 and 27
  // are folded again as the flags 0x1 and 0x08000000, in ascending order.
  Hash expected;
  expected.process(size_t{0x6ffffffb}).process(size_t{0x0c000001}).process(size_t{0x1}).process(size_t{0x08000000});
  EXPECT_EQ(elf_value(flags1), expected.value());

  // 0x1b is 0x1 + 0x2 + 0x8 + 0x10. Each of these bits has a name under the FLAGS tag, so all four
  // are folded after the value.
  const DynamicEntryFlags flags(DynamicTag::FLAGS, 0x1b);
  Hash expected_flags;
  expected_flags.process(size_t{30}).process(size_t{0x1b});
  for (size_t bit : {0x1, 0x2, 0x8, 0x10}) expected_flags.process(bit);
  EXPECT_EQ(elf_value(flags), expected_flags.value());

  // TEXTREL is bit 0x4, which 0x1b leaves clear. Adding it therefore really alters the entry;
  // adding a flag already set would give no difference to detect.
  expect_each_change_differs<DynamicEntryFlags>(
      copies_of(flags), {Change<DynamicEntryFlags>{"flag", [](auto& e) { e.add(DynamicFlag::TEXTREL); }}});
}

// Builds a symbol from a raw 64-bit record read for machine 62, x86-64. The name is set
// separately, since a raw record stores only an offset into a string table. The value has a bit
// above the low 32, which the fold drops.
Symbol sample_symbol() {
  details::Elf64_Sym record{};
  record.st_info = (1 << 4) | 2;  // GLOBAL FUNC
  record.st_other = 2;
  record.st_shndx = 14;
  record.st_value = 0x1'0000'1139;
  record.st_size = 0x2b;
  Symbol symbol(record, 62);
  symbol.set_name("main");
  return symbol;
}

TEST(ElfHash, SymbolFoldOrder) {
  const Symbol symbol = sample_symbol();
  // st_info enters three times: as the type 2, as the binding 1 and as the whole byte 0x12, which
  // is (1 << 4) | 2. The value 0x1139 is folded twice, right after the name and again as the last
  // number.
  Hash expected;
  expected.process(std::string("main"))
      .process(size_t{0x1139})
      .process(size_t{0x2b})
      .process(size_t{2})
      .process(size_t{1})
      .process(size_t{0x12})
      .process(size_t{2})
      .process(size_t{14})
      .process(size_t{2})
      .process(size_t{0x1139});
  EXPECT_EQ(elf_value(symbol), expected.value());

  // A version enters as one object leaf, after the fields.
  SymbolVersionAux name("GLIBC_2.34");
  // The version keeps the address of the name and the symbol keeps the address of the version.
  // Both objects must therefore outlive the hashing of the symbol below.
  SymbolVersion version(3);
  version.set_auxiliary(&name);
  Symbol versioned = sample_symbol();
  versioned.set_symbol_version(&version);
  // The reference continues from the running value that was already read above, so value() must
  // leave the Hash usable. A symbol without a version adds nothing at this place, not even a zero.
  expected.process(version);
  EXPECT_EQ(elf_value(versioned), expected.value());
}

TEST(ElfHash, SymbolEqualityFollowsTheHashedFields) {
  using C = Change<Symbol>;
  // The changes below are lambdas without captures. They can name these versions only because the
  // versions have static storage.
  static SymbolVersion global(1);
  static SymbolVersion local(0);
  // The sample has no version, so the last row attaches one and expects a difference from that
  // alone. In the value row 0x113a differs from 0x1139 in the low half, the part that is folded.
  expect_each_change_differs<Symbol>(
      copies_of(sample_symbol()),
      {C{"name", [](Symbol& s) { s.set_name("main2"); }},
       C{"value", [](Symbol& s) { s.set_value(0x113a); }},
       C{"size", [](Symbol& s) { s.set_size(0x2c); }},
       C{"type", [](Symbol& s) { s.set_type(SymbolType::OBJECT); }},
       C{"binding", [](Symbol& s) { s.set_binding(SymbolBinding::WEAK); }},
       C{"st_other", [](Symbol& s) { s.set_other(0); }},
       C{"st_shndx", [](Symbol& s) { s.set_shndx(0); }},
       C{"a version", [](Symbol& s) { s.set_symbol_version(&global); }}});

  // With versions on both sides, the versions decide.
  Symbol a = sample_symbol();
  // Both symbols start out identical, so the versions attached next are the only possible
  // difference: value 1 against 0 first, then value 1 against 1.
  Symbol b = sample_symbol();
  a.set_symbol_version(&global);
  b.set_symbol_version(&local);
  EXPECT_FALSE(a == b);
  SymbolVersion another_global(1);
  // another_global is a different object from global with the same value. The symbols must compare
  // equal, which shows that the version enters by its content and not by its address.
  b.set_symbol_version(&another_global);
  EXPECT_TRUE(a == b);

  // The machine and the section link stay out.
  details::Elf64_Sym record{};
  // Same bits as in the sample symbol: binding 1 in the high four, type 2 in the low four. The
  // record is read for machines 62 and 183, x86-64 and AArch64, and must hash the same both times.
  record.st_info = 0x12;
  Symbol on_x86(record, 62);
  Symbol on_arm(record, 183);
  EXPECT_TRUE(on_x86 == on_arm);
  // The value row keeps the low half 0x1139 and changes only the high half, so both symbols fold
  // the same number in both places where the value enters.
  expect_each_change_ignored<Symbol>(
      copies_of(sample_symbol()),
      {C{"section", [](Symbol& s) { s.set_section(reinterpret_cast<Section*>(&s)); }},
       C{"high half of the value", [](Symbol& s) { s.set_value(0x2'0000'1139); }}});
}

TEST(ElfHash, SymbolVersionsAndTheirNames) {
  SymbolVersionAux name("VERS_1.0");
  SymbolVersion version(2);
  version.set_auxiliary(&name);
  Hash expected;
  // The version folds its number and then the name object. The name goes in as an object leaf
  // through its own hash, not as a bare string; the name's own value, checked next, is that of its
  // string.
  expected.process(size_t{2}).process(name);
  EXPECT_EQ(elf_value(version), expected.value());
  Hash expected_name;
  expected_name.process(std::string("VERS_1.0"));
  EXPECT_EQ(elf_value(name), expected_name.value());

  // Static again so that capture-free lambdas can point to them. same_name repeats the text of the
  // local name at another address.
  static SymbolVersionAux other_name("VERS_2.0");
  static SymbolVersionAux same_name("VERS_1.0");
  using C = Change<SymbolVersion>;
  // Dropping the name must also show: with a null auxiliary the version folds its number and
  // nothing after it.
  expect_each_change_differs<SymbolVersion>(
      copies_of(version), {C{"value", [](SymbolVersion& v) { v.set_value(3); }},
                           C{"no name", [](SymbolVersion& v) { v.set_auxiliary(nullptr); }},
                           C{"other name", [](SymbolVersion& v) { v.set_auxiliary(&other_name); }}});
  // The name is compared by content, not by identity.
  expect_each_change_ignored<SymbolVersion>(
      copies_of(version), {C{"same name elsewhere", [](SymbolVersion& v) { v.set_auxiliary(&same_name); }}});
}

// Builds the auxiliary from a raw record and then sets the name by hand. The stored hash is not
// recomputed from the name, so a caller may change one and keep the other.
SymbolVersionAuxRequirement sample_aux_requirement() {
  details::Elf_Vernaux record{};
  record.vna_hash = 0x069691b4;
  record.vna_flags = 2;
  record.vna_other = 3;
  SymbolVersionAuxRequirement aux(record);
  aux.set_name("GLIBC_2.34");
  return aux;
}

TEST(ElfHash, AuxRequirementFoldsItsNameFirst) {
  const auto aux = sample_aux_requirement();
  Hash expected;
  // The name leads, followed by hash, flags and other in the order of the record's fields. The
  // stored hash is folded as a plain number, next to the name it belongs to.
  expected.process(std::string("GLIBC_2.34")).process(size_t{0x069691b4}).process(size_t{2}).process(size_t{3});
  EXPECT_EQ(elf_value(aux), expected.value());

  using C = Change<SymbolVersionAuxRequirement>;
  expect_each_change_differs<SymbolVersionAuxRequirement>(
      copies_of(aux), {C{"name", [](auto& a) { a.set_name("GLIBC_2.2.5"); }},
                       C{"hash", [](auto& a) { a.set_hash(0x09691a75); }},
                       C{"flags", [](auto& a) { a.set_flags(0); }},
                       C{"other", [](auto& a) { a.set_other(4); }}});
  // A required version and a defined name are different things even with one name.
  EXPECT_FALSE(aux == SymbolVersionAux("GLIBC_2.34"));
}

// Builds a requirement for one library with two auxiliaries. It returns a fresh object on each
// call, so a change made to one result cannot reach the next.
std::unique_ptr<SymbolVersionRequirement> sample_requirement() {
  auto requirement = std::make_unique<SymbolVersionRequirement>();
  requirement->set_version(1);
  requirement->set_file_name("libc.so.6");
  requirement->add_aux_requirement(std::make_unique<SymbolVersionAuxRequirement>(sample_aux_requirement()));
  // The second auxiliary starts as a copy of the first and gets another name and another index.
  // Its stored hash stays that of the first, which the fold takes as it is.
  auto second = std::make_unique<SymbolVersionAuxRequirement>(sample_aux_requirement());
  second->set_name("GLIBC_2.2.5");
  second->set_other(2);
  requirement->add_aux_requirement(std::move(second));
  return requirement;
}

TEST(ElfHash, VersionRequirementFoldsItsAuxiliariesInOrder) {
  const auto requirement = sample_requirement();
  Hash expected;
  expected.process(size_t{1}).process(std::string("libc.so.6"));
  // Each auxiliary is folded as an object leaf in list order. The number of auxiliaries is not
  // folded on its own; adding or removing one shows through the extra or absent leaf.
  for (const auto& aux : requirement->auxiliary_requirements()) expected.process(*aux);
  EXPECT_EQ(elf_value(*requirement), expected.value());

  using C = Change<SymbolVersionRequirement>;
  // sample_requirement is passed as the maker itself, where the tests of plain values wrap a
  // sample with copies_of.
  expect_each_change_differs<SymbolVersionRequirement>(
      sample_requirement,
      {C{"version", [](auto& r) { r.set_version(2); }},
       C{"file name", [](auto& r) { r.set_file_name("libm.so.6"); }},
       C{"an auxiliary's field", [](auto& r) { r.auxiliary_requirements()[1]->set_flags(0); }},
       C{"one auxiliary fewer",
         [](auto& r) {
           // remove_aux also takes a list of symbol versions. It is empty here because the sample
           // creates no version that could refer to the auxiliary.
           std::vector<SymbolVersion*> none;
           r.remove_aux(r.auxiliary_requirements()[0].get(), none);
         }},
       C{"one auxiliary more",
         [](auto& r) { r.add_aux_requirement(std::make_unique<SymbolVersionAuxRequirement>()); }}});
}

TEST(ElfHash, VersionDefinitionLeavesItsNamesOut) {
  // Makes a new definition per call from a raw record. The helper needs this because its changes
  // modify the object they are given.
  auto make = [] {
    details::Elf_Verdef record{};
    record.vd_version = 1;
    record.vd_flags = 1;
    record.vd_ndx = 2;
    record.vd_hash = 0x0f9f0d6a;
    return std::make_unique<SymbolVersionDefinition>(record);
  };
  Hash expected;
  // Version, flags, index and hash are folded in that order and nothing comes after them.
  expected.process(size_t{1}).process(size_t{1}).process(size_t{2}).process(size_t{0x0f9f0d6a});
  EXPECT_EQ(elf_value(*make()), expected.value());

  using C = Change<SymbolVersionDefinition>;
  expect_each_change_differs<SymbolVersionDefinition>(
      make, {C{"version", [](auto& d) { d.set_version(2); }}, C{"flags", [](auto& d) { d.set_flags(0); }},
             C{"index", [](auto& d) { d.set_ndx(3); }}, C{"hash", [](auto& d) { d.set_hash(1); }}});
  // The same change would alter a version requirement, which does fold its auxiliaries. For a
  // definition, adding a name must leave the hash as it was.
  expect_each_change_ignored<SymbolVersionDefinition>(
      make, {C{"names", [](auto& d) { d.add_name(std::make_unique<SymbolVersionAux>("libfoo.so.1")); }}});
}

TEST(ElfHash, NoteFoldsOwnerTypesAndDescription) {
  const std::vector<uint8_t> build_id{0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4};
  const Note note("GNU", NoteType::GNU_BUILD_ID, 3, build_id, ".note.gnu.build-id");
  Hash expected;
  // The type and the raw type both enter, and for a GNU build ID both are 3. They are told apart
  // further down, where one variant changes the type alone and another the raw type alone.
  expected.process(std::string("GNU")).process(size_t{3}).process(size_t{3}).process(build_id);
  EXPECT_EQ(elf_value(note), expected.value());

  // Each variant differs from the note in exactly one constructor argument, and the text beside it
  // names that argument in a failure message.
  const std::vector<std::pair<const char*, Note>> variants{
      {"owner", Note("GNV", NoteType::GNU_BUILD_ID, 3, build_id, ".note.gnu.build-id")},
      {"type", Note("GNU", NoteType::UNKNOWN, 3, build_id, ".note.gnu.build-id")},
      // Not 4: the fold maps 3 and 4 to one value behind this particular running value.
      {"raw type", Note("GNU", NoteType::GNU_BUILD_ID, 0x103, build_id, ".note.gnu.build-id")},
      {"description", Note("GNU", NoteType::GNU_BUILD_ID, 3, {0xde, 0xad}, ".note.gnu.build-id")},
  };
  for (const auto& [field, variant] : variants) {
    EXPECT_FALSE(variant == note) << field;
  }
  // An owner name read with its NUL byte is another name; the section name stays out.
  EXPECT_FALSE(Note(std::string("GNU\0", 4), NoteType::GNU_BUILD_ID, 3, build_id, "") == note);
  // The two notes differ in the section name alone and must be equal.
  EXPECT_TRUE(Note("GNU", NoteType::GNU_BUILD_ID, 3, build_id, "") == note);
}

// Every typed kind hashes exactly as the plain note with its owner, types and description.
TEST(ElfHash, NoteKindsHashAsTheirNote) {
  // One 16-byte description serves all nine kinds. What a kind reads out of these bytes does not
  // matter here, since the fold takes the bytes themselves.
  const std::vector<uint8_t> desc{4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  // The kinds are held through pointers to Note, so each comparison below hashes a derived object
  // through its base type.
  std::vector<std::unique_ptr<Note>> kinds;
  kinds.push_back(std::make_unique<NoteAndroidIdent>("Android", 1, desc, ".note.android.ident"));
  kinds.push_back(std::make_unique<NoteQnxStack>("QNX", 3, desc, ".note"));
  kinds.push_back(std::make_unique<NoteGnuAbiTag>("GNU", 1, desc, ".note.ABI-tag"));
  kinds.push_back(std::make_unique<NoteGnuPropertyType0>(62, 2, "GNU", 5, desc, ".note.gnu.property"));
  kinds.push_back(std::make_unique<NoteCorePrpsinfo>(62, 2, "CORE", 3, desc));
  kinds.push_back(std::make_unique<NoteCorePrstatus>(62, 2, "CORE", 1, desc));
  kinds.push_back(std::make_unique<NoteCoreAuxv>(62, 2, "CORE", 6, desc));
  kinds.push_back(std::make_unique<NoteCoreSiginfo>("CORE", 0x53494749, desc, ""));
  kinds.push_back(std::make_unique<NoteCoreFile>(62, 2, "CORE", 0x46494c45, desc));
  for (const auto& kind : kinds) {
    // Rebuilds the note as a plain Note from the kind's own accessors. The section name is
    // deliberately another one, so the equalities below also depend on it staying out of the hash.
    const Note plain(kind->name(), kind->type(), kind->raw_type(), kind->description(), "elsewhere");
    EXPECT_EQ(elf_value(*kind), elf_value(plain)) << note_type_name(kind->type());
    EXPECT_EQ(hash_object(*kind), hash_object(plain)) << note_type_name(kind->type());
    EXPECT_TRUE(*kind == plain) << note_type_name(kind->type());
    // Guards against the equality above holding for a trivial reason: with the same owner and
    // types but another description, the notes must differ.
    const Note other_desc(kind->name(), kind->type(), kind->raw_type(), {1, 2, 3, 4}, "");
    EXPECT_FALSE(*kind == other_desc) << note_type_name(kind->type());
  }
  // The context fields of the detailed kinds stay out as well.
  EXPECT_TRUE(NoteCorePrstatus(62, 2, "CORE", 1, desc) == NoteCorePrstatus(183, 1, "CORE", 1, desc));
  // The leading numbers differ, 62 and 2 against 40 and 1, and so do the section names. Owner,
  // type and description agree, and these decide.
  EXPECT_TRUE(NoteGnuPropertyType0(62, 2, "GNU", 5, desc, "a") == NoteGnuPropertyType0(40, 1, "GNU", 5, desc, "b"));
}

// Builds a table with two bloom words, three buckets and two hash values. The first bloom word has
// a bit above the low 32, which the fold drops.
GnuHash sample_gnu_hash() {
  GnuHash table;
  table.set_symbol_index(6);
  table.set_shift2(26);
  table.set_bloom_filters({0x0000'0001'8000'0400, 0x20});
  table.set_buckets({6, 0, 7});
  table.set_hash_values({0x7c9c7b10, 0x0f9f0d6b});
  table.set_word_size(64);
  return table;
}

TEST(ElfHash, GnuHashFoldOrder) {
  Hash expected;
  // The bucket count comes first, then the symbol index, shift2 and the bloom word count. The
  // contents follow: bloom words, buckets, hash values. The number of hash values is not folded.
  expected.process(size_t{3}).process(size_t{6}).process(size_t{26}).process(size_t{2});
  expected.process(size_t{0x80000400}).process(size_t{0x20});
  for (size_t v : {6, 0, 7}) expected.process(v);
  expected.process(size_t{0x7c9c7b10}).process(size_t{0x0f9f0d6b});
  EXPECT_EQ(elf_value(sample_gnu_hash()), expected.value());

  using C = Change<GnuHash>;
  // The bucket count row appends a zero bucket, so both the count, 3 to 4, and the list change.
  // Emptying the hash values shows although no count of them is folded, because their two numbers
  // drop out.
  expect_each_change_differs<GnuHash>(
      copies_of(sample_gnu_hash()),
      {C{"symbol index", [](GnuHash& t) { t.set_symbol_index(5); }},
       C{"shift2", [](GnuHash& t) { t.set_shift2(6); }},
       C{"bloom word", [](GnuHash& t) { t.set_bloom_filters({0x0000'0001'8000'0401, 0x20}); }},
       C{"bloom count", [](GnuHash& t) { t.set_bloom_filters({0x0000'0001'8000'0400}); }},
       C{"bucket", [](GnuHash& t) { t.set_buckets({6, 0, 8}); }},
       C{"bucket count", [](GnuHash& t) { t.set_buckets({6, 0, 7, 0}); }},
       C{"hash value", [](GnuHash& t) { t.set_hash_values({0x7c9c7b10, 0x0f9f0d6a}); }},
       C{"no hash values", [](GnuHash& t) { t.set_hash_values({}); }}});
  // 0x0000'0002'8000'0400 and the sample's first bloom word share the low half 0x80000400, so they
  // fold alike. The word size describes the layout of the table and does not enter at all.
  expect_each_change_ignored<GnuHash>(
      copies_of(sample_gnu_hash()),
      {C{"word size", [](GnuHash& t) { t.set_word_size(32); }},
       C{"high half of a bloom word", [](GnuHash& t) { t.set_bloom_filters({0x0000'0002'8000'0400, 0x20}); }}});
}

TEST(ElfHash, SysvHashFoldOrder) {
  SysvHash table;
  table.set_buckets({0, 3});
  table.set_chains({0, 0, 1, 2});
  Hash expected;
  // Both counts go in first, 2 buckets and 4 chains, and then the two lists run on without a
  // separator between them.
  expected.process(size_t{2}).process(size_t{4});
  for (size_t v : {0, 3, 0, 0, 1, 2}) expected.process(v);
  EXPECT_EQ(elf_value(table), expected.value());

  using C = Change<SysvHash>;
  expect_each_change_differs<SysvHash>(
      copies_of(table), {C{"bucket", [](SysvHash& t) { t.set_buckets({0, 2}); }},
                         C{"chain", [](SysvHash& t) { t.set_chains({0, 0, 1, 3}); }},
                         C{"chain count", [](SysvHash& t) { t.set_chains({0, 0, 1}); }},
                         // The same numbers cut differently between buckets and chains.
                         C{"split", [](SysvHash& t) {
                             // Buckets and chains together still read 0, 3, 0, 0, 1, 2. What
                             // differs is the leading counts, 3 and 3 instead of 2 and 4, so this
                             // row fails if the counts leave the fold.
                             t.set_buckets({0, 3, 0});
                             t.set_chains({0, 1, 2});
                           }}});
}

// Builds a detached section that owns its six bytes. The size is never set by hand; setting the
// content gives it, as the expected 6 in the next test shows.
Section sample_section() {
  Section section(".text", SectionType::PROGBITS);
  section.set_content(std::vector<uint8_t>{0xf3, 0x0f, 0x1e, 0xfa, 0x31, 0xed});
  section.set_virtual_address(0x1'0000'1040);
  section.set_offset(0x1040);
  section.set_flags(0x6);
  section.set_alignment(16);
  section.set_information(0);
  section.set_entry_size(0);
  section.set_link(0);
  return section;
}

TEST(ElfHash, SectionFoldOrder) {
  Section section = sample_section();
  // The sample leaves these three fields at 0. Distinct nonzero values make the order of the last
  // folds visible: 7, then 24, then 5.
  section.set_information(7);
  section.set_entry_size(24);
  section.set_link(5);
  const std::vector<uint8_t> bytes{0xf3, 0x0f, 0x1e, 0xfa, 0x31, 0xed};
  // Size and content follow the name. The two 0x1040 are the virtual address, cut from
  // 0x1'0000'1040, and the offset. The 6 after the type equals the sample's flags too, but it
  // cannot be the flags, because the next test changes those without effect.
  Hash expected;
  expected.process(std::string(".text"))
      .process(size_t{6})
      .process(bytes)
      .process(size_t{0x1040})
      .process(size_t{0x1040})
      .process(size_t{1})
      .process(size_t{6})
      .process(size_t{16})
      .process(size_t{7})
      .process(size_t{24})
      .process(size_t{5});
  EXPECT_EQ(elf_value(section), expected.value());
}

TEST(ElfHash, SectionEqualityFollowsTheHashedFields) {
  using C = Change<Section>;
  // The size row sets 7 while the content keeps its six bytes, so the size counts separately from
  // the content. The content row changes the last byte only and keeps the length.
  expect_each_change_differs<Section>(
      copies_of(sample_section()),
      {C{"name", [](Section& s) { s.set_name(".text2"); }},
       C{"size", [](Section& s) { s.set_size(7); }},
       C{"content", [](Section& s) { s.set_content(std::vector<uint8_t>{0xf3, 0x0f, 0x1e, 0xfa, 0x31, 0xee}); }},
       C{"virtual address", [](Section& s) { s.set_virtual_address(0x1050); }},
       C{"offset", [](Section& s) { s.set_offset(0x1050); }},
       C{"type", [](Section& s) { s.set_type(SectionType::NOBITS); }},
       C{"alignment", [](Section& s) { s.set_alignment(4); }},
       C{"sh_info", [](Section& s) { s.set_information(1); }},
       C{"entry size", [](Section& s) { s.set_entry_size(8); }},
       C{"sh_link", [](Section& s) { s.set_link(3); }}});
  // Static so that the capture-free lambda can take its address. The sections under test hold a
  // pointer to it.
  static Segment holder;
  expect_each_change_ignored<Section>(
      copies_of(sample_section()),
      {C{"flags", [](Section& s) { s.set_flags(0x7); }},
       C{"parsed size", [](Section& s) { s.set_parsed_size(0x99); }},
       C{"segments", [](Section& s) { s.segments().push_back(&holder); }},
       C{"name past its NUL", [](Section& s) { s.set_name(std::string(".text\0old", 9)); }}});

  // Without bytes, the content-disabled mark itself changes nothing.
  Section empty(".bss", SectionType::NOBITS);
  Section disabled(empty);
  // The two sections differ in this mark alone, and neither has content.
  disabled.set_content_disabled(true);
  EXPECT_TRUE(empty == disabled);
}

// The content enters as bytes, wherever they live.
TEST(ElfHash, AttachedAndDetachedContentHashAlike) {
  // The section's six bytes sit at offsets 4 to 9, with padding on both sides. Hashing more or
  // less than that range would not match the detached section.
  const std::vector<uint8_t> bytes{0, 0, 0, 0, 0xf3, 0x0f, 0x1e, 0xfa, 0x31, 0xed, 0, 0};
  DataHandler handler(bytes);
  details::Elf64_Shdr record{};
  record.sh_type = 1;
  record.sh_flags = 0x6;
  record.sh_addr = 0x1040;
  record.sh_offset = 4;
  record.sh_size = 6;
  record.sh_addralign = 16;
  Section attached(record, 62);
  attached.set_name(".text");
  attached.set_data_handler(&handler);
  // The node covers the same range as the record, offset 4 and size 6. It links the section to its
  // bytes in the handler; the segment test further down shows what happens without one.
  handler.create_node(4, 6, DataNodeKind::NODE_SECTION);

  Section detached(".text", SectionType::PROGBITS);
  detached.set_content(std::vector<uint8_t>{0xf3, 0x0f, 0x1e, 0xfa, 0x31, 0xed});
  detached.set_virtual_address(0x1040);
  detached.set_offset(4);
  // The flags are not set here although the attached section has 0x6. Equality still holds because
  // the flags stay out of the hash.
  detached.set_alignment(16);
  EXPECT_TRUE(attached == detached);

  // Index 9 is the last byte of the section, 4 + 5. The attached section reads it through the
  // handler and changes with it, while the detached one keeps its own copy with 0xed.
  handler.content()[9] = 0xee;
  EXPECT_FALSE(attached == detached);
}

// Builds a detached segment with four bytes of content. The physical size is not set by hand: the
// expected 4 in the next test follows from the content. The virtual address has a bit above the
// low 32, which the fold drops.
Segment sample_segment() {
  Segment segment;
  segment.set_type(SegmentType::LOAD);
  segment.set_flags(0x5);
  segment.set_file_offset(0x1000);
  segment.set_virtual_address(0x1'0000'1000);
  segment.set_physical_address(0x1000);
  segment.set_content({0xc3, 0x90, 0x90, 0x90});
  segment.set_virtual_size(0x10);
  segment.set_alignment(0x1000);
  return segment;
}

TEST(ElfHash, SegmentFoldOrder) {
  Hash expected;
  // The first three 0x1000 are the file offset and the two addresses, and the last number is the
  // alignment. Unlike in a section, the content comes last, after all the numbers.
  expected.process(size_t{1})
      .process(size_t{5})
      .process(size_t{0x1000})
      .process(size_t{0x1000})
      .process(size_t{0x1000})
      .process(size_t{4})
      .process(size_t{0x10})
      .process(size_t{0x1000})
      .process(std::vector<uint8_t>{0xc3, 0x90, 0x90, 0x90});
  EXPECT_EQ(elf_value(sample_segment()), expected.value());
}

TEST(ElfHash, SegmentEqualityFollowsTheHashedFields) {
  using C = Change<Segment>;
  // Changing the physical size to 8 leaves the four bytes alone, and changing the content keeps
  // the length at 4, so size and content are each shown to count.
  expect_each_change_differs<Segment>(
      copies_of(sample_segment()),
      {C{"type", [](Segment& s) { s.set_type(SegmentType::DYNAMIC); }},
       C{"p_flags", [](Segment& s) { s.set_flags(0x4); }},
       C{"file offset", [](Segment& s) { s.set_file_offset(0x2000); }},
       C{"virtual address", [](Segment& s) { s.set_virtual_address(0x2000); }},
       C{"physical address", [](Segment& s) { s.set_physical_address(0x2000); }},
       C{"physical size", [](Segment& s) { s.set_physical_size(8); }},
       C{"virtual size", [](Segment& s) { s.set_virtual_size(0x20); }},
       C{"alignment", [](Segment& s) { s.set_alignment(8); }},
       C{"content", [](Segment& s) { s.set_content({0xc3, 0x90, 0x90, 0xcc}); }}});
  static Section inside(".text", SectionType::PROGBITS);
  expect_each_change_ignored<Segment>(
      copies_of(sample_segment()), {C{"sections", [](Segment& s) { s.sections().push_back(&inside); }}});

  // The same program header read for machines 62 and 183 must give equal segments, so the machine
  // does not enter a segment's hash.
  details::Elf64_Phdr record{};
  record.p_type = 1;
  EXPECT_TRUE(Segment(record, 62, 0) == Segment(record, 183, 0));
}

// An attached segment whose node is gone folds the hash of no bytes, like an empty one.
TEST(ElfHash, UnreachableSegmentContentFoldsAsEmpty) {
  // The handler holds 0x40 bytes, but no node is registered for the segment's range, so the
  // segment cannot reach its content.
  DataHandler handler(std::vector<uint8_t>(0x40, 0xaa));
  details::Elf64_Phdr record{};
  record.p_type = 1;
  record.p_offset = 0x10;
  record.p_filesz = 0x10;
  Segment attached(record, 62, 0);
  attached.set_data_handler(&handler);
  // Built from the same record without a handler. Both segments therefore fold the same numbers,
  // including the file size 0x10, and can differ only through their content.
  Segment empty(record, 62, 0);
  // The message is written while the content is read for the comparison, so capturing has to start
  // before it.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(attached == empty);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Can't find the node. The segment's content can't be accessed"), std::string::npos);

  // With a node for offset 0x10 and size 0x10 the segment sees sixteen bytes of 0xaa and is no
  // longer equal to the empty one. The content is looked up anew at each comparison, not
  // remembered from the first.
  handler.create_node(0x10, 0x10, DataNodeKind::NODE_SEGMENT);
  EXPECT_FALSE(attached == empty);
}

// Builds a 64-bit RELA relocation. In r_info the symbol index takes the high 32 bits and the type
// the low ones. The address has a bit above the low 32, so it folds as 0x3fd8.
Relocation sample_relocation() {
  details::Elf64_Rela record{};
  record.r_offset = 0x1'0000'3fd8;
  record.r_info = (uint64_t{2} << 32) | 7;  // symbol 2, X86_64_JUMP_SLOT
  record.r_addend = -8;
  return Relocation(record, RelocationPurpose::PLTGOT, RelocationEncoding::RELA, 62);
}

TEST(ElfHash, RelocationFoldOrder) {
  Relocation relocation = sample_relocation();
  // The order is address, size in bits, addend, type, machine and purpose. The addend -8 is
  // 0xfffffffffffffff8 as a 64-bit pattern and keeps 0xfffffff8. The type is not the raw 7 but
  // 0x08000007, with a machine-specific part above the raw number.
  Hash expected;
  expected.process(size_t{0x3fd8})
      .process(size_t{64})
      .process(size_t{0xfffffff8})  // the addend's bit pattern, low 32 bits
      .process(size_t{0x08000007})
      .process(size_t{62})
      .process(size_t{1});
  EXPECT_EQ(elf_value(relocation), expected.value());

  Symbol symbol = sample_symbol();
  relocation.set_symbol(&symbol);
  // The symbol is appended as one object leaf after the numbers. Without a symbol nothing is
  // folded in its place, as the first check shows.
  expected.process(symbol);
  EXPECT_EQ(elf_value(relocation), expected.value());

  // A type without a size folds -1.
  Relocation unsized = sample_relocation();
  unsized.set_type(RelocationType::UNKNOWN);
  Hash expected_unsized;
  // The first 0xffffffff is the size, -1 cut to 32 bits, and the second is the unknown type
  // itself. The other fields stay as in the sample.
  expected_unsized.process(size_t{0x3fd8})
      .process(size_t{0xffffffff})
      .process(size_t{0xfffffff8})
      .process(size_t{0xffffffff})
      .process(size_t{62})
      .process(size_t{1});
  EXPECT_EQ(elf_value(unsized), expected_unsized.value());
}

TEST(ElfHash, RelocationEqualityFollowsTheHashedFields) {
  // Both symbols are static because capture-free lambdas refer to them and because relocations
  // keep only a pointer. renamed differs from symbol in its name alone.
  static Symbol symbol = sample_symbol();
  static Symbol renamed = [] {
    Symbol s = sample_symbol();
    s.set_name("other");
    return s;
  }();
  using C = Change<Relocation>;
  // Runs at once and yields a relocation, not a function. Copies made from it all point to the
  // same static symbol.
  auto with_symbol = [] {
    Relocation r = sample_relocation();
    r.set_symbol(&symbol);
    return r;
  }();
  // Another symbol with the same fields but a different name must change the relocation, so the
  // symbol enters by content.
  expect_each_change_differs<Relocation>(
      copies_of(with_symbol),
      {C{"address", [](Relocation& r) { r.set_address(0x3fe0); }},
       C{"type and size", [](Relocation& r) { r.set_type(static_cast<RelocationType>(0x08000006)); }},
       C{"addend", [](Relocation& r) { r.set_addend(8); }},
       C{"purpose", [](Relocation& r) { r.set_purpose(RelocationPurpose::DYNAMIC); }},
       C{"no symbol", [](Relocation& r) { r.set_symbol(nullptr); }},
       C{"another symbol", [](Relocation& r) { r.set_symbol(&renamed); }}});
  static Section target(".got", SectionType::PROGBITS);
  // Changing r_info through set_info leaves the folded type as it was, so the hash does not follow
  // the raw info field.
  expect_each_change_ignored<Relocation>(
      copies_of(with_symbol),
      {C{"encoding", [](Relocation& r) { r.set_encoding(RelocationEncoding::REL); }},
       C{"info", [](Relocation& r) { r.set_info(9); }},
       C{"section", [](Relocation& r) { r.set_section(&target); }},
       C{"symbol table", [](Relocation& r) { r.set_symbol_table(&target); }},
       C{"binary", [](Relocation& r) { r.set_binary(reinterpret_cast<Binary*>(&r)); }}});

  // The same raw record read on another machine is another relocation.
  details::Elf64_Rela record{};
  record.r_info = 0;
  const Relocation on_x86(record, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, 62);
  const Relocation on_i386(record, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, 3);
  // The raw type is 0 in both, but the machine is folded as well, 62 against 3, and that alone
  // keeps the two apart.
  EXPECT_FALSE(on_x86 == on_i386);
}

// A small dynamically linked executable with one part of every kind the Binary hashes.
std::unique_ptr<Binary> sample_binary(bool hash_entries = true, bool interp = true) {
  test::BinaryFactory factory(ElfClass::ELF64, false, FileType::DYN, MachineType::X86_64);
  if (interp) {
    factory.add_interpreter("/lib64/ld-linux-x86-64.so.2", 0x318, 0x318);
  }
  // The five bytes written here back both the LOAD segment and the .text section, which use the
  // same offset and size.
  factory.write_bytes(0x1000, {0xf3, 0x0f, 0x1e, 0xfa, 0xc3});
  factory.add_segment({.type = SegmentType::LOAD, .offset = 0x1000, .file_size = 5, .address = 0x1000, .flags = 5});
  factory.add_section({.name = ".text", .offset = 0x1000, .size = 5, .address = 0x1000, .flags = 6});
  // The order of these additions matters: other tests address the entries by index, with the
  // library at 0, the GNU hash entry at 1 and the SysV hash entry at 2.
  factory.add_dynamic_entry(std::make_unique<DynamicEntryLibrary>("libc.so.6"));
  if (hash_entries) {
    factory.add_dynamic_entry(DynamicTag::GNU_HASH, 0x3a0);
    factory.add_dynamic_entry(DynamicTag::HASH, 0x3c0);
  }
  // The factory returns a reference to the symbol it added. The version and the relocation below
  // are both tied to it, so a change to this symbol reaches the hash through the symbol list and
  // through the relocation.
  Symbol& puts = factory.add_dynamic_symbol({.name = "puts"});
  auto& requirement = factory.add_version_requirement("libc.so.6", {{"GLIBC_2.2.5", 2}});
  // The version's auxiliary belongs to the requirement. Its index 2 is the one given with
  // GLIBC_2.2.5 above.
  factory.add_symbol_version(puts, 2, requirement.auxiliary_requirements()[0].get());
  factory.add_symtab_symbol({.name = "main", .value = 0x1000, .size = 5, .shndx = 1});
  factory.add_relocation(0x3fd8, 7, RelocationPurpose::PLTGOT, RelocationEncoding::RELA, &puts);
  factory.add_note(std::make_unique<Note>("GNU", NoteType::GNU_BUILD_ID, 3, std::vector<uint8_t>{1, 2, 3, 4},
                                          ".note.gnu.build-id"));
  // Both hash tables are attached whatever hash_entries says. With it false the binary has the
  // tables but no dynamic entries that refer to them.
  auto gnu = std::make_unique<GnuHash>(sample_gnu_hash());
  factory.binary().set_gnu_hash(std::move(gnu));
  auto sysv = std::make_unique<SysvHash>();
  sysv->set_buckets({1});
  sysv->set_chains({0, 0});
  factory.binary().set_sysv_hash(std::move(sysv));
  return factory.release();
}

// The Binary's fold written out: every part as an object, list by list, then the tables
// asked for and the interpreter.
uint32_t binary_reference(const Binary& binary, bool gnu, bool sysv) {
  // The caller states which tables should count, so this does not repeat the hasher's own
  // decision. A table asked for must be present, since it is dereferenced. The interpreter is a
  // fixed string, so the reference fits only binaries that still have the sample's interpreter.
  Hash h;
  h.process(binary.header());
  for (const auto& p : binary.sections()) h.process(*p);
  for (const auto& p : binary.segments()) h.process(*p);
  for (const auto& p : binary.dynamic_entries()) h.process(*p);
  for (const auto& p : binary.dynamic_symbols()) h.process(*p);
  for (const auto& p : binary.symtab_symbols()) h.process(*p);
  for (const auto& p : binary.relocations()) h.process(*p);
  for (const auto& p : binary.notes()) h.process(*p);
  if (gnu) h.process(*binary.gnu_hash());
  if (sysv) h.process(*binary.sysv_hash());
  h.process(std::string("/lib64/ld-linux-x86-64.so.2"));
  return h.value();
}

TEST(ElfHash, BinaryFoldsItsPartsInListOrder) {
  const auto binary = sample_binary();
  EXPECT_EQ(elf_value(*binary), binary_reference(*binary, true, true));
  // The second binary is built separately, with its own objects at other addresses. Equality shows
  // that no address enters the hash.
  EXPECT_TRUE(*sample_binary() == *binary);
}

TEST(ElfHash, BinaryEqualityFollowsEachHashedPart) {
  using C = Change<Binary>;
  // The lambda supplies the default arguments. A pointer to sample_binary would still need both,
  // because default arguments are not part of a function's type.
  Maker<Binary> make = [] { return sample_binary(); };
  // The indices rely on the order in which sample_binary adds its parts. The swap exchanges the
  // two hash table entries: the same entries stay present, so the order alone makes the
  // difference.
  expect_each_change_differs<Binary>(
      make,
      {C{"header", [](Binary& b) { b.header().set_entrypoint(0x1004); }},
       C{"section", [](Binary& b) { b.sections()[0]->set_link(2); }},
       C{"section bytes", [](Binary& b) { b.sections()[0]->clear(0); }},
       C{"segment", [](Binary& b) { b.segments()[1]->set_alignment(0x200000); }},
       C{"dynamic entry", [](Binary& b) { b.dynamic_entries()[0]->set_value(1); }},
       C{"dynamic entry order", [](Binary& b) { std::swap(b.dynamic_entries()[1], b.dynamic_entries()[2]); }},
       C{"dynamic symbol", [](Binary& b) { b.dynamic_symbols()[0]->set_name("printf"); }},
       C{"static symbol", [](Binary& b) { b.symtab_symbols()[0]->set_size(6); }},
       C{"relocation", [](Binary& b) { b.relocations()[0]->set_addend(1); }},
       C{"note", [](Binary& b) { b.notes().clear(); }},
       C{"GNU hash table", [](Binary& b) { b.gnu_hash()->set_shift2(0x1234567); }},
       C{"SysV hash table", [](Binary& b) { b.sysv_hash()->set_chains({0, 1}); }},
       C{"interpreter", [](Binary& b) { b.set_interpreter("/lib/ld-musl-x86_64.so.1"); }},
       // A dynamic symbol's own version enters through the symbol.
       C{"version of a symbol", [](Binary& b) { b.symbol_versions()[0]->set_value(1); }}});

  // The lists of versions, requirements and definitions are not folded by themselves. A
  // requirement's file name therefore has no effect, although its auxiliary still enters through
  // the version of the puts symbol. Offset 0x800 lies between the interpreter at 0x318 and the
  // code at 0x1000.
  expect_each_change_ignored<Binary>(
      make,
      {C{"ELF class", [](Binary& b) { b.set_elf_class(ElfClass::ELF32); }},
       C{"overlay", [](Binary& b) { b.set_overlay({0xde, 0xad}); }},
       C{"page size", [](Binary& b) { b.set_configured_page_size(0x10000); }},
       C{"free program-header slots", [](Binary& b) { b.set_phdr_free_slots(3); }},
       C{"unattached symbol version",
         [](Binary& b) { b.symbol_versions().push_back(std::make_unique<SymbolVersion>(1)); }},
       C{"version requirement", [](Binary& b) { b.symbol_version_requirements()[0]->set_file_name("libm.so.6"); }},
       C{"version definition",
         [](Binary& b) { b.symbol_version_definitions().push_back(std::make_unique<SymbolVersionDefinition>()); }},
       C{"bytes outside every part", [](Binary& b) { b.data_handler()->content()[0x800] = 0x55; }}});
}

// A hash table counts only while the dynamic table points at one; the interpreter only with PT_INTERP.
TEST(ElfHash, BinaryHashTablesAndInterpreterNeedTheirReferences) {
  using C = Change<Binary>;
  // Without the two dynamic entries, the tables may change or vanish and the binary stays equal.
  expect_each_change_ignored<Binary>(
      [] { return sample_binary(/*hash_entries=*/false); },
      {C{"GNU hash table", [](Binary& b) { b.gnu_hash()->set_shift2(0x1234567); }},
       C{"no GNU hash table", [](Binary& b) { b.set_gnu_hash(nullptr); }},
       C{"SysV hash table", [](Binary& b) { b.sysv_hash()->set_buckets({2}); }}});
  // With no interpreter segment in the binary, setting an interpreter string has no effect on the
  // hash.
  expect_each_change_ignored<Binary>(
      [] { return sample_binary(true, /*interp=*/false); },
      {C{"interpreter", [](Binary& b) { b.set_interpreter("/lib/ld-musl-x86_64.so.1"); }}});

  // Removing the DT_GNU_HASH entry drops the table from the hash along with the entry.
  auto without_entry = sample_binary();
  auto& entries = without_entry->dynamic_entries();
  // Index 1 is the GNU hash entry. The table itself stays attached to the binary; only the
  // reference to it goes.
  entries.erase(entries.begin() + 1);
  // The reference walks the shortened entry list and skips the GNU table but keeps the SysV one,
  // whose entry is still there. Each table thus depends on its own entry.
  EXPECT_EQ(elf_value(*without_entry), binary_reference(*without_entry, false, true));
}

}  // namespace
}  // namespace morv
