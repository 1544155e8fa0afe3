// The compact encoders over the tables linkers wrote: RELR comes out as ld and lld wrote it (the
// system's libc among them), and the Android packed table reads back as the same relocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "elf/binary.hpp"
#include "elf/builder/relocation_tables.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parse_packed_relocations.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "support/fixtures.hpp"

namespace morv::test {
namespace {

// A fixture by its name, or a system file by its absolute path.
std::unique_ptr<Binary> parse_fixture(const std::string& name) {
  // System files are parsed directly and skip the fixture lookup. A name the lookup does not know
  // fails the test and gives null, which the callers' ASSERT_NE then stops on.
  if (name.front() == '/') {
    return Parser::parse(name);
  }
  const FixtureInfo* fixture = find_fixture(name);
  EXPECT_NE(fixture, nullptr) << name;
  return fixture != nullptr ? Parser::parse(fixture_path(name)) : nullptr;
}

// Finds a table through two dynamic entries, one holding its address and the other its size in
// bytes, and returns a copy of its content. If either entry is absent the result is empty.
std::vector<uint8_t> table_bytes(const Binary& binary, DynamicTag table, DynamicTag size) {
  const DynamicEntry* at = binary.get_dynamic_entry(table);
  const DynamicEntry* bytes = binary.get_dynamic_entry(size);
  if (at == nullptr || bytes == nullptr) {
    return {};
  }
  const std::span<const uint8_t> content = binary.get_content_from_virtual_address(at->value(), bytes->value());
  return {content.begin(), content.end()};
}

class LinkerRelr : public ::testing::TestWithParam<const char*> {};

TEST_P(LinkerRelr, EncodesAsTheLinkerDid) {
  std::unique_ptr<Binary> binary = parse_fixture(GetParam());
  ASSERT_NE(binary, nullptr);
  const std::vector<uint8_t> linked = table_bytes(*binary, DynamicTag::RELR, DynamicTag::RELRSZ);
  // Without a table in the input, an empty encoding would compare equal to it and the test would
  // prove nothing.
  ASSERT_FALSE(linked.empty());
  // The record width is a template argument, so the class read from the file picks the
  // instantiation at run time.
  Result<std::vector<uint8_t>> encoded = binary->elf_class() == ElfClass::ELF64 ? encode_relr_table<ELF64>(*binary)
                                                                                 : encode_relr_table<ELF32>(*binary);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(*encoded, linked);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LinkerRelr,
                         ::testing::Values("x86_64/relr", "i386/relr", "ppc64/gcc_relr", "aarch64/lld_relr.so",
                                           "aarch64/lld_android_relr.so", "armv7/lld_android_relr.so",
                                           "/lib/x86_64-linux-gnu/libc.so.6"));

using Seen = std::tuple<uint64_t, uint32_t, uint32_t, int64_t>;

// Reduces the Android packed relocations to plain values in sorted order, so two lists compare
// equal whatever order the relocations were held in. Duplicates stay, so a relocation decoded
// twice shows up as a difference.
std::vector<Seen> packed_relocations(const Binary& binary) {
  std::vector<Seen> out;
  for (const auto& r : binary.relocations()) {
    if (r->encoding() == RelocationEncoding::ANDROID_PACKED) {
      out.emplace_back(r->address(), static_cast<uint32_t>(r->type()), r->info(), r->addend());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

class LinkerPacked : public ::testing::TestWithParam<const char*> {};

// Unlike the RELR test, this does not compare bytes: the same relocations may be packed in more
// than one way. It encodes the model's relocations, removes them, decodes the new table into the
// same Binary and compares the two lists.
TEST_P(LinkerPacked, ReadsBackAsTheSameRelocations) {
  std::unique_ptr<Binary> binary = parse_fixture(GetParam());
  ASSERT_NE(binary, nullptr);
  // Holds values, not pointers, so it survives the removal of the relocations further down.
  const std::vector<Seen> linked = packed_relocations(*binary);
  ASSERT_FALSE(linked.empty());
  // Has to be filled from the dynamic symbols before encoding, since the encoder is handed it
  // along with the binary.
  SymbolIndexes indexes;
  indexes.assign(binary->dynamic_symbols());
  const bool is64 = binary->elf_class() == ElfClass::ELF64;
  Result<std::vector<uint8_t>> encoded =
      is64 ? encode_android_table<ELF64>(*binary, indexes) : encode_android_table<ELF32>(*binary, indexes);
  ASSERT_TRUE(encoded);

  // Decode into the same Binary, in place of the relocations the parser made.
  std::erase_if(binary->relocations(),
                [](const auto& r) { return r->encoding() == RelocationEncoding::ANDROID_PACKED; });
  // Taken before the next line moves the bytes into the stream. The stream holds nothing but the
  // table, so decoding starts at 0 and runs for this size.
  const uint64_t size = encoded->size();
  VectorStream stream(std::move(*encoded));
  ASSERT_TRUE((is64 ? parse_packed_relocations<ELF64>(stream, *binary, 0, size, true)
                    : parse_packed_relocations<ELF32>(stream, *binary, 0, size, true))
                  .ok());
  // The parser's packed relocations were erased, so those found now come from the decoded table.
  EXPECT_EQ(packed_relocations(*binary), linked);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LinkerPacked,
                         ::testing::Values("aarch64/lld_android.so", "armv7/lld_android.so",
                                           "aarch64/lld_android_relr.so", "armv7/lld_android_relr.so"));

}  // namespace
}  // namespace morv::test
