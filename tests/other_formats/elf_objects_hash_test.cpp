// The PE and Mach-O hashers see nothing of an ELF object: its structural hash is decided by
// the ELF value alone.
#include <gtest/gtest.h>

#include <memory>

#include "core/hash.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/elf_hash.hpp"
#include "elf/note.hpp"
#include "elf/section.hpp"
#include "other_formats/macho_hash.hpp"
#include "other_formats/pe_hash.hpp"
#include "support/binary_factory.hpp"
#include "support/hash_changes.hpp"

namespace morv {
namespace {

using test::value_of;

// Runs a section, a note, a dynamic entry and a whole binary through the three format hashers and
// then through hash_object. The PE and Mach-O hashers must give 0, and the ELF hasher must not.
TEST(OtherFormatHashers, LeaveElfObjectsToTheElfHash) {
  test::BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_section({".text", SectionType::PROGBITS, 0x1000, 0x10, 0x1000});
  factory.add_dynamic_entry(DynamicTag::NEEDED, 1);
  const Section section(".data", SectionType::PROGBITS);
  const Note note("GNU", NoteType::GNU_BUILD_ID, 3, {1, 2, 3, 4}, ".note.gnu.build-id");
  const DynamicEntry entry(DynamicTag::DEBUG_TAG, 0);

  const Object* objects[] = {&section, &note, &entry, &factory.binary()};
  for (const Object* object : objects) {
    EXPECT_EQ(value_of<PeHash>(*object), 0u);
    EXPECT_EQ(value_of<MachOHash>(*object), 0u);
    const uint32_t elf = value_of<ElfHash>(*object);
    EXPECT_NE(elf, 0u);
    // The ELF value is mixed into the constant first and a zero follows it, so a format that saw
    // nothing still takes its step in the combined hash.
    EXPECT_EQ(hash_object(*object), Hash::combine(Hash::combine(0x9E3779B9u, elf), 0));
  }
}

}  // namespace
}  // namespace morv
