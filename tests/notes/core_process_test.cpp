// Process info and process status of core files: both record layouts, both byte orders, the
// register tables per machine and the size each decode needs.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/notes/core_names.hpp"
#include "elf/notes/note_core_prpsinfo.hpp"
#include "elf/notes/note_core_prstatus.hpp"
#include "notes/description_bytes.hpp"

namespace morv::test {
namespace {

// Builds process info and process status records from known values and checks that the notes
// decode and print them alike in both classes and byte orders. prpsinfo() and prstatus() lay out
// the bytes, and each note is constructed with the class and order those bytes were written in,
// since the decoders rely on that context. Cutting the bytes then shows how each part fails: a
// short info record gives an error, a short status block reads as zeros, and a short register area
// gives no registers but leaves the status readable.
constexpr uint32_t EM_386 = 3;
constexpr uint32_t EM_MIPS = 8;
constexpr uint32_t EM_ARM = 40;
constexpr uint32_t EM_X86_64 = 62;
constexpr uint32_t EM_AARCH64 = 183;
constexpr uint32_t NT_PRSTATUS = 1;
constexpr uint32_t NT_PRPSINFO = 3;

// Class 1 takes 4 + 4 + 2 + 2 bytes up to the gid, and class 2 takes 4 + 4 + 8 + 4 + 4. Both then
// add four 4-byte ids, 16 bytes of name and 80 of arguments, which makes 124 and 136 bytes.
DescriptionBytes prpsinfo(bool big, uint32_t elf_class, uint8_t nice, uint64_t flag) {
  DescriptionBytes d(big);
  d.u8(1).u8('S').u8(0).u8(nice);
  if (elf_class == 1) {
    d.u32(static_cast<uint32_t>(flag)).u16(1000).u16(100);
  } else {
    // The zero word is padding that puts the 8-byte flag at offset 8. The uid and gid are 4 bytes
    // wide here, but 2 in class 1.
    d.u32(0).u64(flag).u32(1000).u32(100);
  }
  d.u32(4242).u32(1).u32(4242).u32(17);
  d.text("bash", 16).text("bash -c true", 80);
  return d;
}

TEST(NoteCorePrpsinfo, DecodesTheRecordOfEitherClass) {
  for (bool big : {false, true}) {
    for (uint32_t elf_class : {1u, 2u}) {
      // The class 2 flag has a bit above the low 32, so a decoder that read just 4 bytes would
      // give a different number.
      const uint64_t flag = elf_class == 1 ? 0x00400100 : 0x0000000200400100ULL;
      const DescriptionBytes desc = prpsinfo(big, elf_class, 0xfb, flag);
      ASSERT_EQ(desc.size(), elf_class == 1 ? 124u : 136u);
      const NoteCorePrpsinfo note(EM_X86_64, elf_class, "CORE", NT_PRPSINFO, desc.bytes(), big);
      Result<CoreProcessInfo> info = note.info();
      ASSERT_TRUE(info.has_value());
      EXPECT_EQ(info->state, 1);
      EXPECT_EQ(info->state_name, 'S');
      EXPECT_FALSE(info->zombie);
      // The nice value is kept as the raw unsigned byte: 0xfb, which is -5 as a signed byte,
      // decodes and prints as 251.
      EXPECT_EQ(info->nice, 0xfb);
      EXPECT_EQ(info->flag, flag);
      EXPECT_EQ(info->uid, 1000u);
      EXPECT_EQ(info->gid, 100u);
      EXPECT_EQ(info->pid, 4242u);
      EXPECT_EQ(info->ppid, 1u);
      EXPECT_EQ(info->pgrp, 4242u);
      EXPECT_EQ(info->sid, 17u);
      // The decoded name keeps its full 16-byte width, 4 letters and 12 NULs, while the printed
      // text below ends at the first NUL.
      EXPECT_EQ(info->filename, std::string("bash") + std::string(12, '\0'));
      EXPECT_EQ(info->args.size(), 80u);
      EXPECT_EQ(detail_text(note), fmt::format("  Path: bash (args: bash -c true)\n"
                                               "  UID: 1000 GID: 0100 PID: 4242\n"
                                               "  PPID: 0001 PGRP: 4242 SID: 0017\n"
                                               "  Flag: 0x{:04x} Nice: 251 Zombie: false\n"
                                               "  State: 0x1 State Name: S\n",
                                               flag));
    }
  }
}

TEST(NoteCorePrpsinfo, NeedsTheWholeRecord) {
  for (bool big : {false, true}) {
    for (uint32_t elf_class : {1u, 2u}) {
      std::vector<uint8_t> bytes = prpsinfo(big, elf_class, 0, 0).bytes();
      // This removes just the last 4 padding bytes of the arguments. The fields before them are
      // intact, yet the decode must fail as a whole.
      bytes.resize(bytes.size() - 4);
      const NoteCorePrpsinfo cut(EM_X86_64, elf_class, "CORE", NT_PRPSINFO, bytes, big);
      EXPECT_EQ(cut.info().error(), ErrorCode::READ_FAILED);
      // Copying into a plain Note drops the derived type, so this says that an undecodable record
      // prints the generic note and no detail lines.
      EXPECT_EQ(printed(cut), printed(Note(cut)));
    }
  }
  const NoteCorePrpsinfo empty(EM_X86_64, 2, "CORE", NT_PRPSINFO, {});
  EXPECT_EQ(empty.info().error(), ErrorCode::READ_FAILED);
  // A zombie byte other than 0 is true.
  std::vector<uint8_t> zombie = prpsinfo(false, 2, 0, 0).bytes();
  zombie[2] = 7;
  EXPECT_TRUE(NoteCorePrpsinfo(EM_X86_64, 2, "CORE", NT_PRPSINFO, zombie, false).info()->zombie);
}

// Input values for prstatus(), in record order. The signal masks are held in 64 bits here and
// narrowed to the word size of the class when written, so a class 1 test has to choose values that
// fit 32 bits.
struct Status {
  int32_t signo, code, sigerrno;
  uint16_t cursig, reserved;
  uint64_t sigpend, sighold;
  int32_t pid, ppid, pgrp, sid;
};

// Writes the status block and then the given number of registers. The block is 12 + 4 + 2 words +
// 16 + 8 words, which is 72 bytes in class 1 and 112 in class 2; the registers start right after
// it.
DescriptionBytes prstatus(bool big, uint32_t elf_class, const Status& s, size_t registers) {
  DescriptionBytes d(big);
  d.u32(static_cast<uint32_t>(s.signo)).u32(static_cast<uint32_t>(s.code)).u32(static_cast<uint32_t>(s.sigerrno));
  d.u16(s.cursig).u16(s.reserved).word(elf_class, s.sigpend).word(elf_class, s.sighold);
  for (int32_t id : {s.pid, s.ppid, s.pgrp, s.sid}) {
    d.u32(static_cast<uint32_t>(id));
  }
  // Eight words make four pairs of seconds and microseconds. They are numbered 1000 to 8000, so a
  // swapped or shifted field shows up: the first pair reads 1000 and 2000, the last 7000 and 8000.
  for (uint64_t t = 1; t <= 8; ++t) {
    d.word(elf_class, t * 1000);
  }
  // Register k holds high + 0x100 + k, so its value tells its index. In class 2 the upper half is
  // nonzero, which exposes a read of only 32 bits.
  const uint64_t high = elf_class == 1 ? 0 : 0xffff800000000000ULL;
  for (size_t k = 0; k < registers; ++k) {
    d.word(elf_class, high + 0x100 + k);
  }
  return d;
}

const Status SEGV{11, 1, 0, 11, 0, 0x100, 0x4000, 321, 320, 321, 300};

TEST(NoteCorePrstatus, DecodesTheStatusBlockOfEitherClass) {
  for (bool big : {false, true}) {
    for (uint32_t elf_class : {1u, 2u}) {
      Status s = SEGV;
      // The class 1 value has its top bit set and would change if it were sign-extended to 64
      // bits. The class 2 value needs more than 32 bits.
      s.sigpend = elf_class == 1 ? 0x80000000u : 0x100000002ULL;
      const DescriptionBytes desc = prstatus(big, elf_class, s, 0);
      ASSERT_EQ(desc.size(), elf_class == 1 ? 72u : 112u);
      const NoteCorePrstatus note(EM_MIPS, elf_class, "CORE", NT_PRSTATUS, desc.bytes(), big);
      const CoreStatusBlock b = note.status();
      EXPECT_EQ(b.signo, 11);
      EXPECT_EQ(b.code, 1);
      EXPECT_EQ(b.cursig, 11);
      EXPECT_EQ(b.sigpend, s.sigpend);
      EXPECT_EQ(b.sighold, 0x4000u);
      EXPECT_EQ(b.pid, 321);
      EXPECT_EQ(b.ppid, 320);
      EXPECT_EQ(b.sid, 300);
      EXPECT_EQ(b.utime.sec, 1000u);
      EXPECT_EQ(b.utime.usec, 2000u);
      EXPECT_EQ(b.cstime.sec, 7000u);
      EXPECT_EQ(b.cstime.usec, 8000u);
      // MIPS has no register table: the four status lines only.
      EXPECT_TRUE(note.register_values().empty());
      EXPECT_EQ(detail_text(note), fmt::format("  PID: 0321 PPID: 0320 PGRP: 0321\n"
                                               "  SID: 0300 SIGNO: 0011 SIGCODE: 0001\n"
                                               "  SIGERR: 0000 SIGPEND: {} SIGHOLD: 16384\n"
                                               "  CURRSIG: 0x0011 reserved: 0\n",
                                               s.sigpend));
    }
  }
}

TEST(NoteCorePrstatus, PrintsNegativeValuesAndZerosForAShortBlock) {
  for (bool big : {false, true}) {
    // The sign counts towards the width of four, so -5 prints as "-005", while 12345 is wider and
    // prints in full. The reserved field is 3 to show that it is read and not assumed to be zero.
    const Status s{-1, -6, 2, 6, 3, 0, 0, -5, 0, 12345, 7};
    const NoteCorePrstatus note(EM_MIPS, 2, "CORE", NT_PRSTATUS, prstatus(big, 2, s, 0).bytes(), big);
    EXPECT_EQ(detail_text(note),
              "  PID: -005 PPID: 0000 PGRP: 12345\n  SID: 0007 SIGNO: -001 SIGCODE: -006\n"
              "  SIGERR: 0002 SIGPEND: 0000 SIGHOLD: 0000\n  CURRSIG: 0x0006 reserved: 3\n");
    std::vector<uint8_t> bytes = prstatus(big, 1, SEGV, 0).bytes();
    // 68 of the 72 bytes are left. The signal number and pid are still among them, but the status
    // is all zeros, because the block is decoded whole or not at all.
    bytes.resize(68);
    const NoteCorePrstatus cut(EM_386, 1, "CORE", NT_PRSTATUS, bytes, big);
    EXPECT_EQ(cut.status().pid, 0);
    EXPECT_EQ(cut.status().signo, 0);
    EXPECT_EQ(detail_text(cut),
              "  PID: 0000 PPID: 0000 PGRP: 0000\n  SID: 0000 SIGNO: 0000 SIGCODE: 0000\n"
              "  SIGERR: 0000 SIGPEND: 0000 SIGHOLD: 0000\n  CURRSIG: 0x0000 reserved: 0\n");
  }
}

// Returns the lines after the four status lines. The detail must hold at least those four: with
// fewer, find() gives npos, and npos + 1 wraps to 0, so the scan would start over at the top.
std::vector<std::string> register_lines(const NoteCorePrstatus& note) {
  std::vector<std::string> lines;
  const std::string text = detail_text(note);
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    at = text.find('\n', at) + 1;
  }
  for (size_t eol; (eol = text.find('\n', at)) != std::string::npos; at = eol + 1) {
    lines.push_back(text.substr(at, eol - at));
  }
  return lines;
}

// Runs every machine in the table in both byte orders, including combinations that are rare in
// practice, since byte order is passed to the note separately from the machine.
TEST(NoteCorePrstatus, ReadsEveryRegisterOfTheMachineOrNone) {
  struct Case {
    uint32_t machine;
    uint32_t elf_class;
    size_t count;
    std::vector<std::pair<size_t, std::string>> names;  // some indexes and their names
  };
  const Case cases[] = {
      {EM_386, 1, 17, {{0, "EBX"}, {11, "ORIG_EAX"}, {12, "EIP"}, {16, "SS"}}},
      {EM_ARM, 1, 17, {{0, "R0"}, {15, "R15"}, {16, "CPSR"}}},
      {EM_X86_64, 2, 21, {{0, "R15"}, {15, "ORIG_RAX"}, {16, "RIP"}, {20, "SS"}}},
      {EM_AARCH64, 2, 34, {{0, "X0"}, {31, "X31"}, {32, "PC"}, {33, "PSTATE"}}},
  };
  for (bool big : {false, true}) {
    for (const Case& c : cases) {
      const DescriptionBytes full = prstatus(big, c.elf_class, SEGV, c.count);
      EXPECT_EQ(full.size(), (c.elf_class == 1 ? 72u + 4 * c.count : 112u + 8 * c.count));
      const NoteCorePrstatus note(c.machine, c.elf_class, "CORE", NT_PRSTATUS, full.bytes(), big);
      const std::vector<uint64_t> values = note.register_values();
      ASSERT_EQ(values.size(), c.count) << c.machine;
      const uint64_t high = c.elf_class == 1 ? 0 : 0xffff800000000000ULL;
      EXPECT_EQ(values.front(), high + 0x100);
      // The first and last values together pin down the start and the stride: for 17 registers in
      // class 1 they are 0x100 and 0x110.
      EXPECT_EQ(values.back(), high + 0x100 + c.count - 1);
      const std::vector<std::string> lines = register_lines(note);
      ASSERT_EQ(lines.size(), c.count);
      for (const auto& [index, name] : c.names) {
        // Values are padded to eight hex digits and grow when wider. EIP, index 12 in class 1, is
        // 0x100 + 12 and prints as "   EIP: 0x0000010c".
        EXPECT_EQ(lines[index], fmt::format("   {}: 0x{:08x}", name, high + 0x100 + index)) << c.machine;
      }
      // One register short: none at all.
      std::vector<uint8_t> bytes = full.bytes();
      // Four bytes are one register in class 1 but only half of one in class 2. Either way the
      // complete registers before the cut are not returned, though the status block still decodes.
      bytes.resize(bytes.size() - 4);
      const NoteCorePrstatus cut(c.machine, c.elf_class, "CORE", NT_PRSTATUS, bytes, big);
      EXPECT_TRUE(cut.register_values().empty()) << c.machine;
      EXPECT_TRUE(register_lines(cut).empty());
      EXPECT_EQ(cut.status().pid, 321);
    }
  }
  // 34 is one past the last AArch64 index, so the lookup must check its bounds; a machine without
  // a table gets the same answer at index 0.
  EXPECT_STREQ(core_register_name(EM_AARCH64, 34), "UNKNOWN");
  EXPECT_STREQ(core_register_name(EM_MIPS, 0), "UNKNOWN");
}

TEST(NoteCorePrstatus, ClonesKeepTheirContext) {
  // Big-endian AArch64 makes the copied context matter: a clone that lost its byte order, class or
  // machine would not decode the same registers.
  const NoteCorePrstatus note(EM_AARCH64, 2, "CORE", NT_PRSTATUS, prstatus(true, 2, SEGV, 34).bytes(), true);
  auto copy = note.clone();
  const auto& typed = dynamic_cast<const NoteCorePrstatus&>(*copy);
  EXPECT_EQ(typed.e_machine(), EM_AARCH64);
  EXPECT_EQ(typed.elf_class(), 2u);
  EXPECT_EQ(typed.register_values(), note.register_values());
  EXPECT_EQ(printed(typed), printed(note));
  // Equality ignores the context.
  EXPECT_TRUE(note == NoteCorePrstatus(EM_X86_64, 1, "CORE", NT_PRSTATUS, note.description(), true));
}

}  // namespace
}  // namespace morv::test
