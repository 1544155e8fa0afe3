// Every note detail over every prefix of a full description, in both byte orders: its print
// (which runs every decoder) stays inside the bytes, and it hashes and compares as the plain
// note it came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hash.hpp"
#include "elf/note.hpp"
#include "notes/description_bytes.hpp"
#include "support/captured_log.hpp"

namespace morv::test {
namespace {

// full_notes() builds complete descriptions for a range of note kinds and machines, and FullNote
// carries each one with the arguments Note::create needs. The first test cuts a description at
// every length, creates the note, prints it, and checks it against a plain Note on the same bytes
// and against its own clone. The second flips one bit at the end of a description and expects the
// two notes to be unequal.
struct FullNote {
  const char* what;
  std::string owner;
  NoteType type;
  uint32_t e_machine;
  uint32_t elf_class;
  std::vector<uint8_t> description;
};

DescriptionBytes core_file(bool big, uint32_t elf_class) {
  DescriptionBytes d(big);
  // The count 3 has to match the three ranges written by the loop and the three names after them.
  d.word(elf_class, 3).word(elf_class, 4096);
  for (uint64_t i = 0; i < 3; ++i) {
    d.word(elf_class, 0x400000 + i * 0x1000).word(elf_class, 0x401000 + i * 0x1000).word(elf_class, i);
  }
  return d.text("/usr/bin/prog").text("/lib/a.so").text("/lib/b.so").align(4);
}

DescriptionBytes auxv(bool big, uint32_t elf_class) {
  DescriptionBytes d(big);
  // Type 0 ends an auxiliary vector, so it comes last. Each value is a base plus its type, which
  // keeps the values distinct.
  for (uint64_t type : {33, 16, 6, 3, 9, 31, 0}) {
    d.word(elf_class, type).word(elf_class, 0x7ffd0000 + type);
  }
  return d;
}

// The same six records serve x86-64, AArch64 and i386, so a type such as 0xc0000000 goes through
// different decoders. The alignment has to be 8 for the first two and 4 for i386, or the reader
// loses its place after the first record.
DescriptionBytes properties(bool big, size_t align) {
  DescriptionBytes d(big);
  auto record = [&](uint32_t type, const std::vector<uint8_t>& data) {
    d.u32(type).u32(static_cast<uint32_t>(data.size()));
    for (uint8_t b : data) {
      d.u8(b);
    }
    d.align(align);
  };
  record(0xc0000002, DescriptionBytes(big).u32(3).bytes());
  record(0xc0008002, DescriptionBytes(big).u32(1).bytes());
  record(0xc0000000, DescriptionBytes(big).u32(0x3).bytes());
  record(0xc0000001, DescriptionBytes(big).u64(1).u64(2).bytes());
  record(1, DescriptionBytes(big).u64(0x800000).bytes());
  record(2, {});
  return d;
}

std::vector<FullNote> full_notes(bool big) {
  auto bytes = [&](size_t n) {
    DescriptionBytes d(big);
    // Writes words of four equal bytes, 0x01010101, 0x02020202 and so on, which look the same in
    // both byte orders. At the sizes used no byte is zero, so text fields inside find no
    // terminator. n has to be a multiple of 4: 5 would give 8 bytes.
    for (size_t i = 0; i < n; i += 4) {
      d.u32(static_cast<uint32_t>(0x01010101u * (i / 4 + 1)));
    }
    return d.bytes();
  };
  return {
      {"abi tag", "GNU", NoteType::GNU_ABI_TAG, 62, 2, DescriptionBytes(big).u32(0).u32(3).u32(2).u32(0).bytes()},
      {"android", "Android", NoteType::ANDROID_IDENT, 183, 2,
       DescriptionBytes(big).u32(30).text("r25b", 64).text("8775105", 64).bytes()},
      {"qnx", "QNX", NoteType::QNX_STACK, 3, 1, DescriptionBytes(big).u32(0x1000).u32(0x800).u32(0).bytes()},
      {"siginfo", "CORE", NoteType::CORE_SIGINFO, 62, 2,
       DescriptionBytes(big).u32(11).u32(0).u32(1).zeros(116).bytes()},
      {"x86-64 properties", "GNU", NoteType::GNU_PROPERTY_TYPE_0, 62, 2, properties(big, 8).bytes()},
      {"aarch64 properties", "GNU", NoteType::GNU_PROPERTY_TYPE_0, 183, 2, properties(big, 8).bytes()},
      {"i386 properties", "GNU", NoteType::GNU_PROPERTY_TYPE_0, 3, 1, properties(big, 4).bytes()},
      {"auxv32", "CORE", NoteType::CORE_AUXV, 3, 1, auxv(big, 1).bytes()},
      {"auxv64", "CORE", NoteType::CORE_AUXV, 62, 2, auxv(big, 2).bytes()},
      {"file32", "CORE", NoteType::CORE_FILE, 40, 1, core_file(big, 1).bytes()},
      {"file64", "CORE", NoteType::CORE_FILE, 22, 2, core_file(big, 2).bytes()},
      {"prpsinfo32", "CORE", NoteType::CORE_PRPSINFO, 3, 1, bytes(124)},
      {"prpsinfo64", "CORE", NoteType::CORE_PRPSINFO, 62, 2, bytes(136)},
      {"prstatus i386", "CORE", NoteType::CORE_PRSTATUS, 3, 1, bytes(72 + 17 * 4)},
      {"prstatus arm", "CORE", NoteType::CORE_PRSTATUS, 40, 1, bytes(72 + 17 * 4)},
      {"prstatus x86-64", "CORE", NoteType::CORE_PRSTATUS, 62, 2, bytes(112 + 21 * 8)},
      {"prstatus aarch64", "CORE", NoteType::CORE_PRSTATUS, 183, 2, bytes(112 + 34 * 8)},
      {"prstatus s390x", "CORE", NoteType::CORE_PRSTATUS, 22, 2, bytes(336)},
  };
}

TEST(NoteDetails, EveryPrefixOfEveryDescriptionDecodesSafely) {
  size_t checked = 0;
  for (bool big : {false, true}) {
    for (const FullNote& full : full_notes(big)) {
      for (size_t size = 0; size <= full.description.size(); ++size) {
        // A separate vector of exactly this size, so a read past the prefix does not land in the
        // rest of the full description.
        const std::vector<uint8_t> prefix(full.description.begin(), full.description.begin() + size);
        std::unique_ptr<Note> detail;
        std::string text;
        captured_log([&] {
          detail = Note::create(full.owner, full.type, prefix, ".note", full.e_machine, full.elf_class, big);
          // On failure this leaves just the lambda; the same check after it stops the test before
          // the pointer is used.
          ASSERT_NE(detail, nullptr) << full.what;
          text = printed(*detail);
        });
        ASSERT_NE(detail, nullptr);
        // Even an empty prefix has to yield the detail class, not the plain Note.
        ASSERT_NE(typeid(*detail), typeid(Note)) << full.what;
        // Takes its identity from the detail, so the hash and the comparison may not depend on the
        // derived class.
        const Note plain(detail->name(), detail->type(), detail->raw_type(), prefix, detail->section_name(), big);
        EXPECT_EQ(hash_object(*detail), hash_object(plain)) << full.what << " " << size;
        EXPECT_TRUE(*detail == plain);
        std::unique_ptr<Note> copy = detail->clone();
        EXPECT_EQ(typeid(*copy), typeid(*detail));
        // Equal text means the clone also kept what steers the decoding, such as the machine.
        EXPECT_EQ(printed(*copy), text) << full.what << " " << size;
        ++checked;
      }
    }
  }
  // Guards against loops that run over nothing. The 16-byte ABI tag alone adds 17 prefixes per
  // byte order.
  EXPECT_GT(checked, 4000u);
}

TEST(NoteDetails, DifferentDescriptionsHashApart) {
  for (bool big : {false, true}) {
    for (const FullNote& full : full_notes(big)) {
      std::vector<uint8_t> changed = full.description;
      // back() needs a non-empty description. In the siginfo row this byte is one of the zeros
      // after the three printed numbers, so the difference lies in the raw bytes and not in the
      // text.
      changed.back() ^= 0x80;
      auto a = Note::create(full.owner, full.type, full.description, "", full.e_machine, full.elf_class, big);
      auto b = Note::create(full.owner, full.type, changed, "", full.e_machine, full.elf_class, big);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      EXPECT_FALSE(*a == *b) << full.what;
    }
  }
}

}  // namespace
}  // namespace morv::test
