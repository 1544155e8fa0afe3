// The ABI tag, Android ident, QNX stack and signal-info notes: description bytes of either
// byte order to accessor values and printed text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "elf/notes/note_android_ident.hpp"
#include "elf/notes/note_core_siginfo.hpp"
#include "elf/notes/note_gnu_abi_tag.hpp"
#include "elf/notes/note_qnx_stack.hpp"
#include "notes/description_bytes.hpp"

namespace morv::test {
namespace {

// Each test builds a description with DescriptionBytes, constructs the note class directly on it,
// and checks the accessors and the text from detail_text. The loops pass the same byte-order flag
// to the builder and the note, since the bytes carry no sign of their order. Cut and empty
// descriptions are covered too, and the fallback differs by kind: an ABI tag shows version 0.0.0,
// an Android level prints as 0, a QNX stack reads as not executable and a signal number becomes
// -1.
TEST(NoteGnuAbiTag, DecodesTheSystemAndVersion) {
  struct Case {
    std::vector<uint32_t> words;
    std::string text;
  };
  const Case cases[] = {
      {{0, 3, 2, 0}, "   3.2.0 'LINUX'"},
      {{3, 12, 1, 7}, "   12.1.7 'FREEBSD'"},
      {{6, 0xffffffffu, 0, 1}, "   4294967295.0.1 'NACL'"},
      {{7, 1, 2, 3}, "   1.2.3 'UNKNOWN'"},
      {{1, 3, 2}, "   0.0.0 'GNU'"},  // the patch word is missing
      {{}, "   0.0.0 '\?\?\?'"},
  };
  for (bool big : {false, true}) {
    for (const Case& c : cases) {
      DescriptionBytes desc(big);
      for (uint32_t w : c.words) {
        desc.u32(w);
      }
      const NoteGnuAbiTag note("GNU", 1, desc.bytes(), ".note.ABI-tag", big);
      EXPECT_EQ(detail_text(note), c.text) << big;
      // The detail follows the base text after a line break, so the first break sits right where
      // the base text ends.
      EXPECT_EQ(printed(note).find('\n'), printed(Note(note)).size());
      if (c.words.empty()) {
        EXPECT_EQ(note.os().error(), ErrorCode::READ_FAILED);
      } else {
        // Holds for system 7 as well: the raw number survives although it has no name.
        EXPECT_EQ(static_cast<uint32_t>(*note.os()), c.words[0]);
      }
    }
  }
  const NoteGnuAbiTag tag("GNU", 1, DescriptionBytes(true).u32(0).u32(5).u32(10).u32(3).bytes(), "", true);
  EXPECT_EQ(tag.version(), (std::array<uint32_t, 3>{5, 10, 3}));
}

TEST(NoteAndroidIdent, ReadsTheLevelAndBothTexts) {
  for (bool big : {false, true}) {
    DescriptionBytes full(big);
    // The level is at 0, the version at 4 and the build at 68.
    full.u32(30).text("r25b", 64).text("8775105", 64);
    const NoteAndroidIdent note("Android", 1, full.bytes(), ".note.android.ident", big);
    EXPECT_EQ(*note.sdk(), 30u);
    EXPECT_EQ(note.ndk(), "r25b");
    EXPECT_EQ(note.ndk_build(), "8775105");
    EXPECT_EQ(detail_text(note), "SDK: 30 NDK: r25b NDK Build: 8775105");

    // A version that fills its 64 bytes without a NUL runs on into the build text.
    DescriptionBytes unterminated(big);
    // The build is still read from its fixed offset 68, which is why "b1" shows up in both
    // results.
    unterminated.u32(21).text(std::string(64, 'x'), 64).text("b1", 8);
    const NoteAndroidIdent long_version("Android", 1, unterminated.bytes(), "", big);
    EXPECT_EQ(long_version.ndk(), std::string(64, 'x') + "b1");
    EXPECT_EQ(long_version.ndk_build(), "b1");

    const NoteAndroidIdent level_only("Android", 1, DescriptionBytes(big).u32(19).bytes(), "", big);
    EXPECT_EQ(detail_text(level_only), "SDK: 19 NDK:  NDK Build: ");
    const NoteAndroidIdent empty("Android", 1, {}, "", big);
    // The accessor reports the failure, while the print puts 0 in its place.
    EXPECT_EQ(empty.sdk().error(), ErrorCode::READ_FAILED);
    EXPECT_EQ(detail_text(empty), "SDK: 0 NDK:  NDK Build: ");
  }
}

TEST(NoteQnxStack, ReadsSizesAndTheExecutableFlag) {
  struct Case {
    uint32_t flag_word;  // the flag byte leads this word in the file
    size_t size;
    bool executable;
  };
  // Executable needs the flag byte to be present and zero. At size 8 the byte is gone, and that
  // counts as not executable rather than as 0.
  const Case cases[] = {{0, 12, true}, {1, 12, false}, {2, 12, false}, {0, 8, false}};
  for (bool big : {false, true}) {
    for (const Case& c : cases) {
      DescriptionBytes desc(big);
      // Written as one byte plus three zeros, the flag stays at offset 8 in both byte orders; a
      // 32-bit word would put it at 11 in big-endian.
      desc.u32(0x10000).u32(0x2000).u8(static_cast<uint8_t>(c.flag_word)).zeros(3);
      std::vector<uint8_t> bytes = desc.bytes();
      bytes.resize(c.size);
      const NoteQnxStack note("QNX", 3, bytes, ".note", big);
      EXPECT_EQ(note.stack_size(), 0x10000u);
      EXPECT_EQ(note.stack_allocated(), 0x2000u);
      EXPECT_EQ(note.is_executable(), c.executable) << c.flag_word << " " << c.size;
      EXPECT_EQ(detail_text(note), std::string("  Stack Size:      0x10000\n  Stack allocated: 0x2000\n"
                                               "  Executable:      ") +
                                       (c.executable ? "true" : "false") + "\n");
    }
  }
  const NoteQnxStack empty("QNX", 3, {}, ".note");
  EXPECT_EQ(detail_text(empty), "  Stack Size:      0x0\n  Stack allocated: 0x0\n  Executable:      false\n");
}

// The description is a siginfo_t: si_signo, si_errno, si_code.
TEST(NoteCoreSiginfo, ReadsSignalErrnoAndCode) {
  for (bool big : {false, true}) {
    DescriptionBytes desc(big);
    // The bytes hold signal, errno and code in that order, but the print puts the code before
    // errno.
    desc.u32(11).u32(0).u32(128).zeros(116);
    const NoteCoreSiginfo note("CORE", 0x53494749, desc.bytes(), "", big);
    EXPECT_EQ(note.signo(), 11);
    EXPECT_EQ(note.sigerrno(), 0);
    EXPECT_EQ(note.code(), 128);
    EXPECT_EQ(detail_text(note), "  signo: 11 code: 128 errno: 0\n");

    // 0xfffffff2 reads as the signed value -14, and the absent code falls back to -1.
    std::vector<uint8_t> short_bytes = DescriptionBytes(big).u32(7).u32(0xfffffff2u).bytes();
    const NoteCoreSiginfo cut("CORE", 0x53494749, short_bytes, "", big);
    EXPECT_EQ(detail_text(cut), "  signo: 7 code: -1 errno: -14\n");
    const NoteCoreSiginfo empty("CORE", 0x53494749, {}, "", big);
    EXPECT_EQ(detail_text(empty), "  signo: -1 code: -1 errno: -1\n");
  }
}

}  // namespace
}  // namespace morv::test
