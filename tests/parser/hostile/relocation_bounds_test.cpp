// The bound of the packed relocation readers: the cap on the relocations one table makes
// follows the image, between a floor and a maximum. The hostile files that meet these bounds
// are parsed whole in hostile_files_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>

#include "elf/binary.hpp"
#include "elf/parser/parse_packed_relocations.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;

TEST(HostileRelocations, TheCapFollowsTheImageUpToItsMaximum) {
  BinaryFactory factory(ElfClass::ELF64, false);
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 4096, 8, false), 65'536u);
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 8'000'000, 8, false), 1'000'000u);
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 8'000'000, 4, true), 2'000'000u);
  factory.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x100, .memory_size = 16'000'000});
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 4096, 8, false), 2'000'000u);
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 4096, 8, true), 65'536u) << "RELR targets lie in the file";
  factory.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x100, .memory_size = UINT64_MAX});
  EXPECT_EQ(packed_relocation_cap(factory.binary(), 4096, 8, false), MAX_PACKED_RELOCATIONS);
}

}  // namespace
}  // namespace morv
