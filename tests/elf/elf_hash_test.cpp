// The ELF structural hash: which fields enter it, in which order, and which stay out.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "elf/elf_hash.hpp"
#include "elf/header.hpp"

namespace morv {
namespace {

// The value the ELF hasher alone folds for an object.
uint32_t elf_value(const Object& object) {
  ElfHash hasher;
  object.accept(hasher);
  return hasher.value();
}

template <class T>
struct Change {
  const char* field;
  std::function<void(T&)> apply;
};

// Each change, made to a copy of the base, must make the copy differ from the base.
template <class T>
void expect_each_change_differs(const T& base, const std::vector<Change<T>>& changes) {
  for (const auto& change : changes) {
    T copy(base);
    ASSERT_TRUE(copy == base) << change.field;
    change.apply(copy);
    EXPECT_NE(hash_object(copy), hash_object(base)) << change.field;
    EXPECT_FALSE(copy == base) << change.field;
    EXPECT_TRUE(copy != base) << change.field;
  }
}

// Each change, made to a copy of the base, must leave the copy equal to the base.
template <class T>
void expect_each_change_ignored(const T& base, const std::vector<Change<T>>& changes) {
  for (const auto& change : changes) {
    T copy(base);
    change.apply(copy);
    EXPECT_EQ(hash_object(copy), hash_object(base)) << change.field;
    EXPECT_TRUE(copy == base) << change.field;
  }
}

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
  expected.process_byte_array(header.identity());
  EXPECT_EQ(elf_value(header), expected.value());
  EXPECT_EQ(hash_object(header), Hash::combine(Hash::combine(Hash::combine(0, 0), expected.value()), 0));
}

TEST(ElfHash, HeaderEqualityFollowsTheHashedFields) {
  EXPECT_TRUE(sample_header() == sample_header());
  using C = Change<Header>;
  auto identity_byte = [](size_t index) {
    return [index](Header& h) {
      auto id = h.identity();
      id[index] ^= 0x40;
      h.set_identity(id);
    };
  };
  expect_each_change_differs<Header>(
      sample_header(),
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
  expect_each_change_ignored<Header>(
      sample_header(),
      {C{"e_machine", [](Header& h) { h.set_machine_type(MachineType::AARCH64); }},
       C{"e_version", [](Header& h) { h.set_object_file_version(7); }},
       C{"high half of e_entry", [](Header& h) { h.set_entrypoint(0x2'0000'1040); }}});
}

TEST(ElfHash, DynamicEntryFoldsTagThenValue) {
  const DynamicEntry entry(DynamicTag::MIPS_RLD_VERSION, 0x1234);
  Hash expected;
  expected.process(size_t{0x70000001}).process(size_t{0x1234});
  EXPECT_EQ(elf_value(entry), expected.value());

  using C = Change<DynamicEntry>;
  EXPECT_TRUE(DynamicEntry(DynamicTag::DEBUG_TAG, 5) == DynamicEntry(DynamicTag::DEBUG_TAG, 5));
  expect_each_change_differs<DynamicEntry>(
      DynamicEntry(DynamicTag::DEBUG_TAG, 5),
      {C{"tag", [](DynamicEntry& e) { e = DynamicEntry(DynamicTag::TEXTREL, 5); }},
       C{"value", [](DynamicEntry& e) { e.set_value(6); }}});
}

TEST(ElfHash, DynamicEntryArrayFoldsItsElementsAfterTheEntry) {
  DynamicEntryArray array(DynamicTag::INIT_ARRAY);
  array.set_value(0x3df0);
  array.set_array({0x1140, 0x1'0000'1100});
  Hash expected;
  expected.process(size_t{25}).process(size_t{0x3df0}).process(size_t{0x1140}).process(size_t{0x1100});
  EXPECT_EQ(elf_value(array), expected.value());

  using C = Change<DynamicEntryArray>;
  expect_each_change_differs<DynamicEntryArray>(
      array, {C{"value", [](DynamicEntryArray& e) { e.set_value(0); }},
              C{"element", [](DynamicEntryArray& e) { e.array()[1] = 0x1108; }},
              C{"element order", [](DynamicEntryArray& e) { std::swap(e.array()[0], e.array()[1]); }},
              C{"extra element", [](DynamicEntryArray& e) { e.array().push_back(0); }},
              C{"fewer elements", [](DynamicEntryArray& e) { e.array().pop_back(); }}});
}

// The four text kinds fold the entry, then their text.
TEST(ElfHash, TextEntriesFoldTheirTextAfterTheEntry) {
  auto reference = [](uint64_t tag, uint64_t value, const std::string& text) {
    Hash h;
    h.process(size_t{tag}).process(size_t{value}).process(text);
    return h.value();
  };
  DynamicEntryLibrary library("libc.so.6");
  library.set_value(0x21);
  DynamicSharedObject soname("libfoo.so.1");
  DynamicEntryRunPath runpath("$ORIGIN:/opt/lib");
  DynamicEntryRpath rpath("/usr/local/lib");
  EXPECT_EQ(elf_value(library), reference(1, 0x21, "libc.so.6"));
  EXPECT_EQ(elf_value(soname), reference(14, 0, "libfoo.so.1"));
  EXPECT_EQ(elf_value(runpath), reference(29, 0, "$ORIGIN:/opt/lib"));
  EXPECT_EQ(elf_value(rpath), reference(15, 0, "/usr/local/lib"));

  EXPECT_TRUE(DynamicEntryLibrary("libm.so.6") == DynamicEntryLibrary("libm.so.6"));
  expect_each_change_differs<DynamicEntryLibrary>(
      library, {Change<DynamicEntryLibrary>{"name", [](auto& e) { e.set_name("libc.so.7"); }},
                Change<DynamicEntryLibrary>{"value", [](auto& e) { e.set_value(0); }}});
  expect_each_change_differs<DynamicSharedObject>(
      soname, {Change<DynamicSharedObject>{"name", [](auto& e) { e.set_name("libfoo.so.2"); }}});
  expect_each_change_differs<DynamicEntryRunPath>(
      runpath, {Change<DynamicEntryRunPath>{"path list", [](auto& e) { e.append("/x"); }}});
  expect_each_change_differs<DynamicEntryRpath>(
      rpath, {Change<DynamicEntryRpath>{"path list", [](auto& e) { e.set_rpath(""); }}});
  // The same path list under the other tag is another entry.
  EXPECT_FALSE(DynamicEntryRpath("/a") == DynamicEntryRunPath("/a"));
}

TEST(ElfHash, FlagsEntryFoldsEachSetFlagByItsLow32Bits) {
  // NOW and PIE, plus bit 26, which no flag names and which therefore enters only the value.
  const DynamicEntryFlags flags1(DynamicTag::FLAGS_1, 0x0c000001);
  Hash expected;
  expected.process(size_t{0x6ffffffb}).process(size_t{0x0c000001}).process(size_t{0x1}).process(size_t{0x08000000});
  EXPECT_EQ(elf_value(flags1), expected.value());

  const DynamicEntryFlags flags(DynamicTag::FLAGS, 0x1b);
  Hash expected_flags;
  expected_flags.process(size_t{30}).process(size_t{0x1b});
  for (size_t bit : {0x1, 0x2, 0x8, 0x10}) expected_flags.process(bit);
  EXPECT_EQ(elf_value(flags), expected_flags.value());

  expect_each_change_differs<DynamicEntryFlags>(
      flags, {Change<DynamicEntryFlags>{"flag", [](auto& e) { e.add(DynamicFlag::TEXTREL); }}});
}

}  // namespace
}  // namespace morv
