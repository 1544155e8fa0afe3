// Model queries fed with hostile record values.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/elf_records.hpp"
#include "elf/binary.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {
namespace {

constexpr uint64_t kTop = UINT64_MAX;

struct EofCase {
  const char* what;
  uint64_t section_offset;
  uint64_t section_size;
  uint64_t shoff;
  uint64_t phoff;
  uint64_t segment_offset;
  uint64_t segment_size;
};

// A range whose end lies past 2^64 ends beyond any file: it must not wrap to a small end
// that would hand real content over as overlay.
TEST(ReviewModel, EofOffsetOfRangesPastTheTopDoesNotWrap) {
  const EofCase cases[] = {
      {"section", kTop - 0xf, 0x20, 0x1000, 0x40, 0, 0},
      {"section headers", 0x100, 0x10, kTop - 0x3f, 0x40, 0, 0},
      {"program headers", 0x100, 0x10, 0x1000, kTop - 0x10, 0, 0},
      {"segment", 0x100, 0x10, 0x1000, 0x40, kTop - 0xff, 0x1000},
  };
  for (const EofCase& c : cases) {
    Binary binary;
    binary.set_elf_class(ElfClass::ELF64);
    binary.header().set_section_headers_offset(c.shoff);
    binary.header().set_program_headers_offset(c.phoff);
    details::Elf64_Shdr shdr{};
    shdr.sh_type = 1;
    shdr.sh_offset = c.section_offset;
    shdr.sh_size = c.section_size;
    binary.sections().push_back(std::make_unique<Section>(shdr, 62));
    details::Elf64_Phdr phdr{};
    phdr.p_type = 1;
    phdr.p_offset = c.segment_offset;
    phdr.p_filesz = c.segment_size;
    binary.segments().push_back(std::make_unique<Segment>(phdr, 62, 0));
    EXPECT_EQ(binary.eof_offset(), kTop) << c.what;
  }
}

TEST(ReviewModel, EofOffsetEndingExactlyAtTheTopIsKept) {
  Binary binary;
  binary.set_elf_class(ElfClass::ELF32);
  details::Elf32_Shdr shdr{};
  shdr.sh_type = 1;
  shdr.sh_offset = 0xfffffff0;
  shdr.sh_size = 0x10;
  binary.sections().push_back(std::make_unique<Section>(shdr, 3));
  EXPECT_EQ(binary.eof_offset(), 0x100000000u);
}

}  // namespace
}  // namespace morv
