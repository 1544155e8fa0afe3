#pragma once
// Structural rules every edit of a Binary must keep, checked over the model. A broken rule is
// one line of text naming the parts involved.
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morv {
class Binary;
}

namespace morv::test {

// Empty when every rule holds:
// - e_shnum and e_phnum count the section and segment lists;
// - each attached section with file bytes, and each attached segment, finds its node;
// - no two sections with file bytes overlap in the file;
// - the PT_LOADs are sorted by address, congruent modulo their alignment and overlap neither
//   in memory nor in the file;
// - the section-header table overlaps no section bytes and no segment's file range;
// - a PT_PHDR starts at e_phoff, covers the e_phnum entries (exactly, until the table got room
//   for more) and lies inside a PT_LOAD at the matching address;
// - every allocated section lies inside a PT_LOAD of its address (with bytes: at the matching
//   place of its file image);
// - a table that was given room lies in a PT_LOAD whose p_vaddr - p_offset is the image base.
std::vector<std::string> elf_invariant_violations(const Binary& binary);

}  // namespace morv::test

#define EXPECT_ELF_INVARIANTS(binary) \
  EXPECT_EQ(::morv::test::elf_invariant_violations(binary), std::vector<std::string>{})
