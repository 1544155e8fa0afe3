// MIPS64 relocation records written back: the relocation sections of Debian's MIPS64 objects,
// parsed and encoded again, give the same bytes in both byte orders, composed relocations
// (three types in one record) included.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/builder/relocation_records.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "support/fixtures.hpp"

namespace morv::test {
namespace {

constexpr uint32_t EM_MIPS = 8;

RelocationRecord record_of(const Relocation& r) {
  return {.address = r.address(),
          .type = r.type(),
          .symbol_index = r.info(),
          .addend = r.addend(),
          .r_ssym = r.r_ssym(),
          .r_type2 = r.r_type2(),
          .r_type3 = r.r_type3()};
}

TEST(Mips64RelocationRecords, ObjectSectionsAreWrittenBackByteForByte) {
  for (const char* name : {"mips64el/gcc_obj.o", "mips64/gcc_obj.o"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<Binary> binary = Parser::parse(fixture_path(name));
    ASSERT_NE(binary, nullptr);
    const bool big_endian = binary->header().identity_data() == ElfData::MSB;
    // The parser reads the sections in order and keeps every record of these objects.
    size_t next = 0;
    size_t composed = 0;
    for (const auto& section : binary->sections()) {
      if (section->type() != SectionType::RELA) {
        continue;
      }
      const size_t count = section->size() / sizeof(ELF64::Rela);
      ASSERT_LE(next + count, binary->relocations().size());
      std::vector<RelocationRecord> records;
      for (size_t i = 0; i < count; ++i) {
        records.push_back(record_of(*binary->relocations()[next + i]));
        composed += records.back().r_type2 != 0 ? 1 : 0;
      }
      next += count;
      const Result<std::vector<uint8_t>> bytes = encode_relocation_records<ELF64>(records, true, big_endian, EM_MIPS);
      ASSERT_TRUE(bytes);
      const std::span<const uint8_t> original = section->content();
      EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), original.begin(), original.end())) << section->name();
    }
    EXPECT_EQ(next, binary->relocations().size());
    EXPECT_GT(composed, 0u) << "the object holds composed relocations";
  }
}

}  // namespace
}  // namespace morv::test
