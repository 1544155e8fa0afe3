// The bounds of the version readers: records shared by many chains, names that all point at
// one long text, and linking many versions to many names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parse_versions.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "parser/symbols_test_image.hpp"
#include "support/cpu_time.hpp"

namespace morv::test {
namespace {

constexpr uint64_t KIB = 1 << 10;

class HostileVersions : public testing::Test {
 protected:
  // A budget of 256 KiB / 8 = 32,768 records.
  HostileVersions() : image(ElfClass::ELF64, false, 256 * KIB) {
    image.dynstr = 0x100;
    image.put_text(0x100, "");
    image.put_text(0x101, "V2");
  }

  SymbolImage image;
};

TEST_F(HostileVersions, DefinitionsSharingOneNameChainStopAtTheRecordBudget) {
  // 10,000 Verdaux records in one chain, and 2,000 Verdef records that all point at it: 20
  // million names if every chain were followed.
  const uint64_t chain = 0x10000;
  for (uint32_t k = 0; k < 10000; ++k) {
    image.put_words32(chain + 8 * k, {1, k + 1 < 10000 ? 8u : 0u});
  }
  for (uint32_t i = 0; i < 2000; ++i) {
    const uint64_t at = 0x1000 + 20 * i;
    image.put<uint16_t>(at + 4, 2);
    image.put<uint16_t>(at + 6, 65535);
    image.put_words32(at + 12, {static_cast<uint32_t>(chain - at), 20});
  }
  const CpuStopwatch watch;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(read_version_definitions<ELF64>(image.context(), 0x1000, 0xffffffff).ok());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(watch.seconds(), 2.0);
  EXPECT_EQ(err, "The version definitions hold more than 32768 records: the rest is not read\n");
  // Three whole definitions of 10,001 records, and the fourth one up to the budget.
  const auto& read = image.binary().symbol_version_definitions();
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0]->names().size(), 10000u);
  EXPECT_EQ(read[3]->names().size(), 32768u - 3 * 10001 - 1);
}

TEST_F(HostileVersions, RequirementsSharingOneAuxiliaryChainStopAtTheRecordBudget) {
  const uint64_t chain = 0x10000;
  for (uint32_t k = 0; k < 10000; ++k) {
    image.put<uint16_t>(chain + 16 * k + 6, 2);
    image.put_words32(chain + 16 * k + 8, {1, k + 1 < 10000 ? 16u : 0u});
  }
  for (uint32_t i = 0; i < 2000; ++i) {
    const uint64_t at = 0x1000 + 16 * i;
    image.put<uint16_t>(at + 2, 65535);
    image.put_words32(at + 4, {1, static_cast<uint32_t>(chain - at), 16});
  }
  const CpuStopwatch watch;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(read_version_requirements<ELF64>(image.context(), 0x1000, 1'000'000).ok());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_LT(watch.seconds(), 2.0);
  EXPECT_EQ(err, "The version requirements hold more than 32768 records: the rest is not read\n");
  const auto& read = image.binary().symbol_version_requirements();
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[3]->auxiliary_requirements().size(), 32768u - 3 * 10001 - 1);
  EXPECT_EQ(image.binary().parsed_sizes().verneed_size, 16u * 32768);
}

TEST_F(HostileVersions, NamesThatAllReadOneLongTextAreBoundedByTheNameBudget) {
  // 200 KiB without a NUL, and requirements whose file names all start there: 200 MB of copies
  // without a bound.
  image.factory().write_bytes(0x8000, std::vector<uint8_t>(200 * KIB, 'A'));
  for (uint32_t i = 0; i < 1000; ++i) {
    const uint64_t at = 0x1000 + 16 * i;
    image.put<uint16_t>(at + 2, 1);
    image.put_words32(at + 4, {0x8000 - 0x100, 0x3f000 - static_cast<uint32_t>(at), 16});
  }
  testing::internal::CaptureStderr();
  ASSERT_TRUE(read_version_requirements<ELF64>(image.context(), 0x1000, 1000).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "The names of this file add up to more bytes than it can hold; the names read from now on are left "
            "empty\n");
  // The budget of four times the file and one MiB holds ten of the names; the requirements
  // after them are all read, with empty names.
  const auto& read = image.binary().symbol_version_requirements();
  ASSERT_EQ(read.size(), 1000u);
  EXPECT_EQ(read[9]->file_name().size(), 200 * KIB);
  EXPECT_EQ(read[10]->file_name(), "");
  EXPECT_EQ(read[999]->file_name(), "");
}

TEST_F(HostileVersions, ManyVersionsLinkToManyNamesInLinearTime) {
  // 15,000 required versions of distinct indices and 30,000 symbol versions: linking by a scan
  // of every auxiliary record per symbol would take 450 million comparisons.
  const uint32_t count = 15000;
  image.put<uint16_t>(0x1000 + 2, static_cast<uint16_t>(count));
  image.put_words32(0x1004, {1, 16, 0});
  for (uint32_t k = 0; k < count; ++k) {
    const uint64_t at = 0x1010 + 16 * k;
    image.put<uint16_t>(at + 6, static_cast<uint16_t>(k + 2));
    image.put_words32(at + 8, {1, k + 1 < count ? 16u : 0u});
  }
  for (uint32_t i = 0; i < 2 * count; ++i) {
    image.binary().symbol_versions().push_back(std::make_unique<SymbolVersion>(static_cast<uint16_t>(i % count + 2)));
  }
  const CpuStopwatch watch;
  ASSERT_TRUE(read_version_requirements<ELF64>(image.context(), 0x1000, 1).ok());
  EXPECT_LT(watch.seconds(), 2.0);
  const auto& aux = image.binary().symbol_version_requirements()[0]->auxiliary_requirements();
  ASSERT_EQ(aux.size(), count);
  EXPECT_EQ(image.binary().symbol_versions()[count + 17]->auxiliary(), aux[17].get());
}

}  // namespace
}  // namespace morv::test
