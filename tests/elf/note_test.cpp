/*
 * Checks how ELF notes are parsed from bytes, built from a kind, read, printed, measured, copied
 * and visited, and how the lookup tables behind them map raw types, owners and sections. The
 * parsing tests mostly lay out records with NoteArea, turn them into a VectorStream and call
 * Note::parse, which takes one record per call and leaves the stream position where the next one
 * starts. Note::create goes the other way, from a kind to an owner and raw type, and returns null
 * with a logged message when it refuses. Tests on the NoteLog fixture compare log text exactly, so
 * capture() has to come before the call under test and captured() after it.
 */
#include "elf/note.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/logger.hpp"
#include "core/visitor.hpp"
#include "elf/notes/note_android_ident.hpp"
#include "elf/notes/note_core_auxv.hpp"
#include "elf/notes/note_core_file.hpp"
#include "elf/notes/note_core_prpsinfo.hpp"
#include "elf/notes/note_core_prstatus.hpp"
#include "elf/notes/note_core_siginfo.hpp"
#include "elf/notes/note_gnu_abi_tag.hpp"
#include "elf/notes/note_gnu_property_type0.hpp"
#include "elf/notes/note_qnx_stack.hpp"

namespace morv {
namespace {

// These stand for raw ELF header numbers, which Note::parse and Note::create take as plain
// integers. The file type decides which kinds a raw note type can mean: type 3 of owner "GNU" is a
// build id in an ET_EXEC file and nothing in an ET_CORE file.
constexpr uint32_t ET_EXEC = 2;
constexpr uint32_t ET_CORE = 4;
constexpr uint32_t EM_X86_64 = 62;
// The class number, not a word width: 2 is 64-bit and 1 is 32-bit. The refusal cases below use 0
// and 3 as invalid classes.
constexpr uint32_t ELF64 = 2;

// Writes note records in one byte order, as a file would hold them.
class NoteArea {
 public:
  // The flag governs words written through u32() and the swap setting of the stream. Name and
  // description bytes are copied as they are, so a test that needs big-endian description words
  // has to write them with u32().
  explicit NoteArea(bool big_endian) : big_endian_(big_endian) {}

  // Goes byte by byte through shifts, so the result does not depend on the host. The value 3
  // becomes 00 00 00 03 in a big-endian area (first shift 24) and 03 00 00 00 in a little-endian
  // one (first shift 0).
  void u32(uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      const int shift = big_endian_ ? 24 - 8 * i : 8 * i;
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
  }

  // `name` is written as given (its NUL included by the caller); namesz and descsz default
  // to the sizes of what is written.
  NoteArea& note(const std::string& name, uint32_t type, const std::vector<uint8_t>& desc,
                 std::optional<uint32_t> descsz = std::nullopt) {
    u32(static_cast<uint32_t>(name.size()));
    // An explicit descsz lets the header promise more than the area holds, for example 40 with 10
    // bytes written, which is how truncated descriptions are made.
    u32(descsz.value_or(static_cast<uint32_t>(desc.size())));
    u32(type);
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    // The padding is not counted in namesz: "CORE" with its NUL is recorded as 5 bytes but takes
    // up 8, and the description starts behind them.
    pad();
    bytes_.insert(bytes_.end(), desc.begin(), desc.end());
    pad();
    return *this;
  }

  // Gives write access to the raw buffer, so a test can append a hand-made record or cut the end
  // off a finished one.
  std::vector<uint8_t>& bytes() { return bytes_; }

  std::unique_ptr<VectorStream> stream() const {
    auto stream = std::make_unique<VectorStream>(bytes_);
    // Swapping is needed just when the area's order differs from the host's. Comparing with
    // HOST_IS_BIG_ENDIAN makes the same test valid on hosts of either order.
    stream->set_swap(big_endian_ != HOST_IS_BIG_ENDIAN);
    return stream;
  }

 private:
  // Aligns the whole buffer rather than the last field. That equals padding the field as long as a
  // record starts at a multiple of 4, since the three header words add 12 bytes.
  void pad() {
    while (bytes_.size() % 4 != 0) {
      bytes_.push_back(0);
    }
  }

  bool big_endian_;
  std::vector<uint8_t> bytes_;
};

// Byte i holds i + 1, so a misplaced or swapped read shows in the value. The cast wraps for long
// buffers: index 255 holds 0 and index 256 holds 1 again.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<uint8_t>(i + 1);
  }
  return bytes;
}

std::string printed(const Note& note) {
  std::ostringstream os;
  note.print(os);
  return os.str();
}

// Shared base for tests that look at the log. The two aliases below give the tests separate suite
// names without separate fixtures.
class NoteLog : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so exact comparisons of log text do not depend on a
  // level some other test has set.
  void SetUp() override { set_log_level(LogLevel::LOG_WARN); }

  // GoogleTest allows one stderr capture at a time, so each capture() must be closed by captured()
  // before the next one begins.
  void capture() { testing::internal::CaptureStderr(); }
  // Ends the capture and hands back what was written since capture(). An empty string therefore
  // proves that the call logged nothing at this level.
  std::string captured() { return testing::internal::GetCapturedStderr(); }
};

using NoteParse = NoteLog;
using NoteCreate = NoteLog;

TEST_F(NoteParse, ReadsABuildIdInEitherByteOrder) {
  for (bool big : {false, true}) {
    NoteArea area(big);
    area.note(std::string("GNU\0", 4), 3, counting(20));
    auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
    auto note = Note::parse(stream, ".note.gnu.build-id", ET_EXEC, EM_X86_64, ELF64);
    ASSERT_NE(note, nullptr) << big;
    // 12 header bytes, 4 for "GNU" with its NUL and 20 of description make 36. No padding is
    // needed because both parts are multiples of 4.
    EXPECT_EQ(stream.position(), 36u);
    EXPECT_EQ(note->type(), NoteType::GNU_BUILD_ID);
    EXPECT_EQ(note->name(), "GNU");
    EXPECT_EQ(note->raw_type(), 3u);
    EXPECT_EQ(note->section_name(), ".note.gnu.build-id");
    // The description keeps the file's bytes; its byte order goes with it.
    EXPECT_EQ(note->description(), counting(20));
    EXPECT_EQ(note->is_big_endian(), big);
    // The first four bytes are 01 02 03 04 in both areas, as note() copies descriptions unchanged.
    // The reader applies the note's own byte order, so the decoded value differs while
    // description() does not.
    EXPECT_EQ(*note->read_u32(0), big ? 0x01020304u : 0x04030201u);
    // Printing stops after ten of the twenty description bytes and marks the rest with "...".
    EXPECT_EQ(printed(*note), "GNU_BUILD_ID(0x0003) 'GNU' [01 02 03 04 05 06 07 08 09 0a ...]");
    EXPECT_EQ(note->size(), 36u);
  }
}

TEST_F(NoteParse, DecodesWordsOfABigEndianDescription) {
  NoteArea area(true);
  // The record is laid out by hand (namesz 4, descsz 16, type 1) because its description consists
  // of words that must be stored big-endian, and note() would copy them as plain bytes.
  area.u32(4);
  area.u32(16);
  area.u32(1);
  area.bytes().insert(area.bytes().end(), {'G', 'N', 'U', 0});
  for (uint32_t word : {0u, 3u, 2u, 0u}) {
    area.u32(word);
  }
  auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
  auto note = Note::parse(stream, ".note.ABI-tag", ET_EXEC, 22, 1);
  ASSERT_NE(dynamic_cast<NoteGnuAbiTag*>(note.get()), nullptr);
  // The words 0, 3, 2, 0 sit at offsets 0, 4, 8 and 12. Offsets passed to the readers count bytes,
  // not words.
  EXPECT_EQ(*note->read_u32(0), 0u);
  EXPECT_EQ(*note->read_u32(4), 3u);
  EXPECT_EQ(*note->read_u32(8), 2u);
  EXPECT_EQ(note->description()[7], 3);  // as the file holds it
}

TEST_F(NoteParse, AnOddDescriptionKeepsItsLengthAndTheNextNoteIsReadBehindThePadding) {
  NoteArea area(false);
  // Header, name and five description bytes end at 21, and padding brings the record to 24. The
  // parser has to skip those three bytes without adding them to the description.
  area.note(std::string("GNU\0", 4), 4, {'g', 'o', 'l', 'd', '!'});
  area.note(std::string("GNU\0", 4), 3, counting(4));
  auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
  auto gold = Note::parse(stream, "", ET_EXEC, EM_X86_64, ELF64);
  ASSERT_NE(gold, nullptr);
  EXPECT_EQ(gold->type(), NoteType::GNU_GOLD_VERSION);
  EXPECT_EQ(gold->description(), (std::vector<uint8_t>{'g', 'o', 'l', 'd', '!'}));
  EXPECT_EQ(stream.position(), 24u);
  auto next = Note::parse(stream, "", ET_EXEC, EM_X86_64, ELF64);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->type(), NoteType::GNU_BUILD_ID);
  // The second record takes 12 + 4 + 4 = 20 bytes, from 24 to 44, which is the end of the area.
  EXPECT_EQ(stream.position(), stream.size());
}

TEST_F(NoteParse, KeepsTheFirstMebibyteOfAHugeDescriptionAndReadsTheNextNote) {
  for (bool big : {false, true}) {
    NoteArea area(big);
    // Twice the amount that is kept. The surplus has to be stepped over, or the next parse would
    // take 0xab bytes for a header.
    std::vector<uint8_t> huge(0x200000, 0xab);
    area.note(std::string("GNU\0", 4), 4, huge);
    // Start of the second record, at 16 + 0x200000 = 0x200010. It is taken before that record is
    // appended, since the buffer size then still marks the boundary.
    const uint64_t second = area.bytes().size();
    area.note(std::string("GNU\0", 4), 3, counting(8));
    auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
    auto first = Note::parse(stream, "", ET_EXEC, EM_X86_64, ELF64);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->description().size(), 0x100000u);
    EXPECT_EQ(stream.position(), second);
    auto next = Note::parse(stream, "", ET_EXEC, EM_X86_64, ELF64);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->type(), NoteType::GNU_BUILD_ID);
    EXPECT_EQ(next->description(), counting(8));
  }
}

TEST_F(NoteParse, ADescriptionCutByTheEndKeepsTheWholeWordsRead) {
  NoteArea area(false);
  // note() pads the ten bytes to twelve, giving an area of 28 bytes whose header promises 40 bytes
  // of description. Removing two leaves 26 in all.
  area.note(std::string("GNU\0", 4), 3, counting(10), 40);
  // 10 bytes left: two whole words. Erased rather than resized: GCC 12 at -O2 cannot see that
  // the size is above 2 and warns of a memset of 2^64 - 3 bytes (a false stringop-overflow that
  // -Werror would turn into a failed Release build).
  area.bytes().erase(area.bytes().end() - 2, area.bytes().end());
  auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
  auto note = Note::parse(stream, "", ET_EXEC, EM_X86_64, ELF64);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->description(), counting(8));
  // 16 bytes of header and name plus the two whole words read. The last two bytes stay unread
  // because they do not fill a word.
  EXPECT_EQ(stream.position(), 24u);

  // A skipped description that runs off the end stops at the last whole word.
  NoteArea skipped(false);
  // The header claims almost 4 GiB while 0x100008 bytes are present: the part that is kept plus
  // eight bytes more. Those eight are two whole words, so skipping them ends exactly at the end of
  // the stream.
  skipped.note(std::string("GNU\0", 4), 3, counting(0x100008), 0xfffffff0u);
  auto huge_owned = skipped.stream();
    VectorStream& huge = *huge_owned;
  auto cut = Note::parse(huge, "", ET_EXEC, EM_X86_64, ELF64);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->description().size(), 0x100000u);
  EXPECT_EQ(huge.position(), huge.size());
}

TEST_F(NoteParse, StopsOnAnUnreadableHeaderZeroNameSizeOrName) {
  {
    std::vector<uint8_t> bytes{4, 0, 0, 0, 20, 0, 0, 0, 3, 0};  // n_type cut short
    VectorStream stream(bytes);
    EXPECT_EQ(Note::parse(stream, "", ET_EXEC, EM_X86_64, ELF64), nullptr);
    // namesz and descsz were read, 4 bytes each. The failed read of the type leaves the position
    // alone, although two of its bytes are there.
    EXPECT_EQ(stream.position(), 8u);
  }
  {
    VectorStream stream(std::vector<uint8_t>{0, 0});
    EXPECT_EQ(Note::parse(stream, "", ET_EXEC, EM_X86_64, ELF64), nullptr);
    EXPECT_EQ(stream.position(), 0u);
  }
  {
    NoteArea area(false);
    // A namesz of 0 ends parsing without a message, unlike a name that cannot be read. The
    // position of 12 shows that the whole header was taken first.
    area.note("", 3, counting(4));
    auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
    capture();
    EXPECT_EQ(Note::parse(stream, "", ET_EXEC, EM_X86_64, ELF64), nullptr);
    EXPECT_EQ(captured(), "");
    EXPECT_EQ(stream.position(), 12u);
  }
  {
    NoteArea area(false);
    // A namesz near 4 GiB with just four bytes behind the header. The parser must give up with one
    // message and return null.
    area.u32(0xffffffffu);
    area.u32(0);
    area.u32(3);
    // Stored little-endian this is 47 4e 55 00, "GNU" with its NUL, so some name bytes do exist
    // and the size alone makes the read fail.
    area.u32(0x554e47);
    auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
    capture();
    EXPECT_EQ(Note::parse(stream, "", ET_EXEC, EM_X86_64, ELF64), nullptr);
    EXPECT_EQ(captured(), "Can't read note name\n");
  }
}

TEST_F(NoteParse, UnresolvedNotesStayPlainWithTheirRawName) {
  struct Case {
    std::string owner;
    uint32_t type;
    uint32_t e_type;
  };
  // Each row changes one thing that the lookup depends on: file type, owner or raw type. None of
  // them may log anything, since an unresolved note is not an error.
  const Case cases[] = {
      {std::string("GNU\0", 4), 3, ET_CORE},    // a build id has no meaning in a core file
      {std::string("XYZ\0", 4), 1, ET_EXEC},    // an owner no table knows
      {std::string("QNX\0", 4), 4, ET_EXEC},    // QNX knows only its stack note
      {std::string("Go\0\0", 4), 3, ET_EXEC},   // the Go build id is 4
      {std::string("CORE\0", 5), 1, ET_EXEC},   // core kinds only in core files
      {std::string("LINUX\0", 6), 0x402, 2},
  };
  for (const Case& c : cases) {
    NoteArea area(false);
    area.note(c.owner, c.type, counting(4));
    auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
    capture();
    auto note = Note::parse(stream, ".note.x", c.e_type, EM_X86_64, ELF64);
    EXPECT_EQ(captured(), "");
    ASSERT_NE(note, nullptr);
    // typeid demands exactly Note. A dynamic_cast would also succeed for a derived class and miss
    // a wrongly typed note.
    EXPECT_EQ(typeid(*note), typeid(Note));
    EXPECT_EQ(note->type(), NoteType::UNKNOWN);
    // An unresolved note keeps its name with the trailing NULs from the file, whereas a resolved
    // "GNU" note loses them.
    EXPECT_EQ(note->name(), c.owner);
    EXPECT_EQ(note->raw_type(), c.type);
    EXPECT_EQ(note->section_name(), ".note.x");
    // "UNKNOWN(0x" is 10 characters, then come four hex digits and ")", which makes 15. Type 3
    // gives "UNKNOWN(0x0003)".
    EXPECT_EQ(printed(*note).substr(0, 15), "UNKNOWN(0x" + fmt::format("{:04x}", c.type) + ")");
  }
}

TEST_F(NoteParse, ReadsTheNotesOfACoreFile) {
  for (bool big : {false, true}) {
    // The descriptions are counting patterns, not real process data. What matters is that the raw
    // type, owner and file type alone select the class or kind.
    NoteArea area(big);
    area.note(std::string("CORE\0", 5), 1, counting(16));
    area.note(std::string("CORE\0", 5), 3, counting(8));
    area.note(std::string("CORE\0", 5), 6, counting(16));
    area.note(std::string("CORE\0", 5), 0x46494c45, counting(16));
    area.note(std::string("CORE\0", 5), 0x53494749, counting(12));
    area.note(std::string("CORE\0", 5), 2, counting(8));
    area.note(std::string("LINUX\0", 6), 0x202, counting(8));
    // The number alone selects the ARM kind: the machine passed to parse is still EM_X86_64.
    area.note(std::string("LINUX\0", 6), 0x405, counting(8));
    auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
    std::vector<std::unique_ptr<Note>> notes;
    // At the end of the stream no further header can be read, so parse returns null and the loop
    // stops. The position check afterwards proves that it stopped there and not at a record it
    // failed on.
    while (auto note = Note::parse(stream, "", ET_CORE, EM_X86_64, ELF64)) {
      notes.push_back(std::move(note));
    }
    ASSERT_EQ(notes.size(), 8u);
    EXPECT_EQ(stream.position(), stream.size());
    auto* prstatus = dynamic_cast<NoteCorePrstatus*>(notes[0].get());
    ASSERT_NE(prstatus, nullptr);
    // The typed core notes carry the machine and class given to parse, as neither is stored in the
    // note record itself.
    EXPECT_EQ(prstatus->e_machine(), EM_X86_64);
    EXPECT_EQ(prstatus->elf_class(), ELF64);
    EXPECT_EQ(prstatus->name(), "CORE");
    EXPECT_EQ(prstatus->section_name(), "");
    EXPECT_EQ(prstatus->is_big_endian(), big);
    EXPECT_NE(dynamic_cast<NoteCorePrpsinfo*>(notes[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<NoteCoreAuxv*>(notes[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<NoteCoreFile*>(notes[3].get()), nullptr);
    EXPECT_NE(dynamic_cast<NoteCoreSiginfo*>(notes[4].get()), nullptr);
    EXPECT_EQ(notes[5]->type(), NoteType::CORE_FPREGSET);
    EXPECT_EQ(notes[6]->type(), NoteType::CORE_X86_XSTATE);
    EXPECT_EQ(notes[6]->name(), "LINUX");
    EXPECT_EQ(notes[7]->type(), NoteType::CORE_ARM_SVE);
  }
}

TEST_F(NoteParse, KeepsANoteItCannotTypeAsPlain) {
  NoteArea area(false);
  area.note(std::string("CORE\0", 5), 1, counting(16));
  auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
  capture();
  // Class 0 makes the typed note impossible. The parser logs the refusal and falls back to a plain
  // note with the raw name, type and description, so no data is lost and the position still
  // reaches the next record.
  auto note = Note::parse(stream, "", ET_CORE, EM_X86_64, 0);
  EXPECT_EQ(captured(), "CORE_PRSTATUS requires a valid ELF class\n");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(typeid(*note), typeid(Note));
  EXPECT_EQ(note->type(), NoteType::UNKNOWN);
  EXPECT_EQ(note->name(), std::string("CORE\0", 5));
  EXPECT_EQ(note->raw_type(), 1u);
  EXPECT_EQ(note->description(), counting(16));
  EXPECT_EQ(stream.position(), stream.size());

  // A build-attribute type under an owner that has no raw value for it.
  NoteArea attr(false);
  // In an ordinary file 0x100 resolves to the build-attribute kind whatever the owner, but the way
  // back from kind to raw type fails for "CORE". That mismatch produces the message and the plain
  // note.
  attr.note(std::string("CORE\0", 5), 0x100, counting(4));
  auto attr_stream_owned = attr.stream();
    VectorStream& attr_stream = *attr_stream_owned;
  capture();
  auto plain = Note::parse(attr_stream, "", ET_EXEC, EM_X86_64, ELF64);
  EXPECT_EQ(captured(), "Can't determine the raw type of note 'GNU_BUILD_ATTRIBUTE_OPEN' for the owner 'CORE'\n");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->type(), NoteType::UNKNOWN);
  EXPECT_EQ(plain->raw_type(), 0x100u);
}

TEST_F(NoteParse, TypesTheKindsOfOrdinaryFiles) {
  // The literal is split because a hex escape takes in every hex digit that follows, so "\x03a2"
  // would be read as one number. The length 7 counts the final NUL.
  const std::string ga("GA$\x03" "a2\0", 7);
  struct Case {
    std::string owner;
    uint32_t type;
    NoteType kind;
    std::string name;
  };
  // The name column shows which owners are trimmed: known ones lose all trailing NULs ("Go" loses
  // two), while a build-attribute name keeps its bytes exactly, NUL included.
  const Case cases[] = {
      {std::string("Android\0", 8), 1, NoteType::ANDROID_IDENT, "Android"},
      {std::string("Android\0", 8), 3, NoteType::ANDROID_KUSER, "Android"},
      {std::string("Android\0", 8), 4, NoteType::ANDROID_MEMTAG, "Android"},
      {std::string("GNU\0", 4), 2, NoteType::GNU_HWCAP, "GNU"},
      {std::string("GNU\0", 4), 5, NoteType::GNU_PROPERTY_TYPE_0, "GNU"},
      {std::string("Go\0\0", 4), 4, NoteType::GO_BUILDID, "Go"},
      {std::string("stapsdt\0", 8), 3, NoteType::STAPSDT, "stapsdt"},
      {std::string("Crashpad\0", 9), 0x4f464e49, NoteType::CRASHPAD, "Crashpad"},
      {std::string("QNX\0", 4), 3, NoteType::QNX_STACK, "QNX"},
      {ga, 0x100, NoteType::GNU_BUILD_ATTRIBUTE_OPEN, ga},
      {ga, 0x101, NoteType::GNU_BUILD_ATTRIBUTE_FUNC, ga},
  };
  for (const Case& c : cases) {
    NoteArea area(false);
    area.note(c.owner, c.type, counting(8));
    auto stream_owned = area.stream();
    VectorStream& stream = *stream_owned;
    auto note = Note::parse(stream, ".sec", ET_EXEC, EM_X86_64, ELF64);
    ASSERT_NE(note, nullptr) << note_type_name(c.kind);
    EXPECT_EQ(note->type(), c.kind);
    EXPECT_EQ(note->name(), c.name) << note_type_name(c.kind);
    EXPECT_EQ(note->raw_type(), c.type);
    EXPECT_EQ(note->section_name(), ".sec");
  }
  NoteArea qnx(false);
  qnx.note(std::string("QNX\0", 4), 3, counting(12));
  auto stream_owned = qnx.stream();
    VectorStream& stream = *stream_owned;
  // The parsed note lives until this statement ends, so the cast result is just compared with null
  // and never stored.
  EXPECT_NE(dynamic_cast<NoteQnxStack*>(Note::parse(stream, "", ET_EXEC, EM_X86_64, ELF64).get()), nullptr);
}

TEST_F(NoteCreate, BuildsEveryKindWithItsOwnerAndRawType) {
  // cls is a reference because std::type_info cannot be copied. The objects typeid refers to live
  // as long as the program, so the rows stay valid.
  struct Case {
    NoteType kind;
    std::string owner;
    uint32_t raw;
    const std::type_info& cls;
    bool keeps_section;
  };
  // The four core kinds marked false take a machine and class but drop the section name.
  // CORE_SIGINFO belongs to core files too, yet keeps it.
  const Case cases[] = {
      {NoteType::GNU_ABI_TAG, "GNU", 1, typeid(NoteGnuAbiTag), true},
      {NoteType::ANDROID_IDENT, "Android", 1, typeid(NoteAndroidIdent), true},
      {NoteType::QNX_STACK, "QNX", 3, typeid(NoteQnxStack), true},
      {NoteType::CORE_SIGINFO, "CORE", 0x53494749, typeid(NoteCoreSiginfo), true},
      {NoteType::GNU_PROPERTY_TYPE_0, "GNU", 5, typeid(NoteGnuPropertyType0), true},
      {NoteType::CORE_PRSTATUS, "CORE", 1, typeid(NoteCorePrstatus), false},
      {NoteType::CORE_PRPSINFO, "CORE", 3, typeid(NoteCorePrpsinfo), false},
      {NoteType::CORE_AUXV, "CORE", 6, typeid(NoteCoreAuxv), false},
      {NoteType::CORE_FILE, "CORE", 0x46494c45, typeid(NoteCoreFile), false},
      {NoteType::GNU_BUILD_ID, "GNU", 3, typeid(Note), true},
      {NoteType::CORE_X86_CET, "LINUX", 0x203, typeid(Note), true},
      {NoteType::CRASHPAD, "Crashpad", 0x4f464e49, typeid(Note), true},
      {NoteType::GO_BUILDID, "Go", 4, typeid(Note), true},
  };
  // Read as a mapped-file list it holds no entries and a page size of 0x1000.
  const std::vector<uint8_t> desc{0, 0, 0, 0, 0, 0x10, 0, 0};
  for (const Case& c : cases) {
    capture();
    // The empty name asks for the kind's own owner. Class 1 makes the words of desc four bytes
    // wide, so its eight bytes hold both a count and a page size.
    auto note = Note::create("", c.kind, desc, ".sec", EM_X86_64, 1);
    EXPECT_EQ(captured(), "") << note_type_name(c.kind);
    ASSERT_NE(note, nullptr) << note_type_name(c.kind);
    EXPECT_EQ(typeid(*note), c.cls) << note_type_name(c.kind);
    EXPECT_EQ(note->type(), c.kind);
    EXPECT_EQ(note->name(), c.owner);
    EXPECT_EQ(note->raw_type(), c.raw);
    EXPECT_EQ(note->section_name(), c.keeps_section ? ".sec" : "");
    EXPECT_EQ(note->description(), desc);
    // Copying goes through the base class, so the exact type is compared to make sure that a typed
    // note is not reduced to a plain Note.
    auto copy = note->clone();
    EXPECT_EQ(typeid(*copy), c.cls);
    EXPECT_EQ(copy->name(), note->name());
    EXPECT_EQ(copy->section_name(), note->section_name());
  }
}

TEST_F(NoteCreate, LogsEveryRefusal) {
  struct Case {
    std::string name;
    NoteType kind;
    uint32_t e_machine;
    uint32_t elf_class;
    std::string message;
  };
  // The rows also fix the order of the checks: with class and machine both 0, CORE_PRPSINFO
  // reports the class. An empty name fails earlier still when the kind has no owner of its own.
  const Case cases[] = {
      {"", NoteType::GNU_BUILD_ATTRIBUTE_OPEN, EM_X86_64, 2, "Note owner name can't be resolved!\n"},
      {"", static_cast<NoteType>(99), EM_X86_64, 2, "Note owner name can't be resolved!\n"},
      {"CORE", NoteType::GNU_BUILD_ATTRIBUTE_FUNC, EM_X86_64, 2,
       "Can't determine the raw type of note 'GNU_BUILD_ATTRIBUTE_FUNC' for the owner 'CORE'\n"},
      {"XYZ", NoteType::UNKNOWN, EM_X86_64, 2, "Can't determine the raw type of note 'UNKNOWN' for the owner 'XYZ'\n"},
      {"", NoteType::GNU_PROPERTY_TYPE_0, EM_X86_64, 0, "GNU_PROPERTY_TYPE_0 requires a valid ELF class\n"},
      {"", NoteType::CORE_PRSTATUS, EM_X86_64, 3, "CORE_PRSTATUS requires a valid ELF class\n"},
      {"", NoteType::CORE_PRPSINFO, 0, 0, "CORE_PRPSINFO requires a valid ELF class\n"},
      {"", NoteType::CORE_AUXV, EM_X86_64, 0, "CORE_AUXV requires a valid ELF class\n"},
      {"", NoteType::CORE_FILE, EM_X86_64, 0, "CORE_FILE requires a valid ELF class\n"},
      {"", NoteType::GNU_PROPERTY_TYPE_0, 0, 2, "GNU_PROPERTY_TYPE_0 requires a valid architecture\n"},
      {"", NoteType::CORE_PRSTATUS, 0, 1, "CORE_PRSTATUS requires a valid architecture\n"},
      {"", NoteType::CORE_PRPSINFO, 0, 2, "CORE_PRPSINFO requires a valid architecture\n"},
      {"", NoteType::CORE_AUXV, 0, 1, "CORE_AUXV requires a valid architecture\n"},
      {"", NoteType::CORE_FILE, 0, 2, "CORE_FILE requires a valid architecture\n"},
  };
  for (const Case& c : cases) {
    capture();
    auto note = Note::create(c.name, c.kind, counting(4), "", c.e_machine, c.elf_class);
    // The whole text is compared, newline included, so a second message for the same refusal would
    // fail the test.
    EXPECT_EQ(captured(), c.message);
    EXPECT_EQ(note, nullptr) << c.message;
  }
}

TEST_F(NoteCreate, WarnsAboutAWrongOwnerAndUsesTheKindsOwn) {
  capture();
  // A wrong owner is corrected and not refused: the note is still created, and the message shows
  // the given name without its NUL.
  auto note = Note::create(std::string("GNX\0", 4), NoteType::GNU_BUILD_ID, {}, "", EM_X86_64, 2);
  EXPECT_EQ(captured(), "The note owner of 'GNU_BUILD_ID' should be 'GNU' while 'GNX' is provided\n");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->name(), "GNU");

  // The kind's own owner with its NUL is not a wrong owner; the NUL goes.
  capture();
  auto same = Note::create(std::string("CORE\0", 5), NoteType::CORE_SIGINFO, {}, "", EM_X86_64, 2);
  EXPECT_EQ(captured(), "");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->name(), "CORE");
}

TEST(Note, ContextKindsKeepTheirContextThroughClone) {
  // Class 1 and the big-endian flag both differ from what most tests here use, so a clone that
  // fell back to other values would be noticed.
  NoteCoreFile file(183, 1, "CORE", 0x46494c45, counting(8), true);
  auto copy = file.clone();
  auto* typed = dynamic_cast<NoteCoreFile*>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->e_machine(), 183u);
  EXPECT_EQ(typed->elf_class(), 1u);
  EXPECT_TRUE(typed->is_big_endian());
  // Read big-endian, the first word would announce 0x01020304 entries, but the eight bytes have no
  // room for even one. files() must then return an empty list.
  EXPECT_TRUE(typed->files().empty());

  NoteGnuPropertyType0 property(62, 2, "GNU", 5, counting(16), ".note.gnu.property");
  auto property_copy = property.clone();
  EXPECT_EQ(property_copy->section_name(), ".note.gnu.property");
  EXPECT_EQ(dynamic_cast<NoteGnuPropertyType0&>(*property_copy).e_machine(), 62u);
}

// Records which overload was reached. The using-declaration matters: without it the overrides
// would hide the inherited visit overloads, among them the one for Object that the test below
// calls.
struct NoteProbe : Visitor {
  using Visitor::visit;
  std::vector<std::string> seen;
  // Reached by kinds that have no class of their own, such as GNU_BUILD_ID.
  void visit(const Note&) override { seen.push_back("Note"); }
  void visit(const NoteAndroidIdent&) override { seen.push_back("AndroidIdent"); }
  void visit(const NoteQnxStack&) override { seen.push_back("QnxStack"); }
  void visit(const NoteGnuAbiTag&) override { seen.push_back("GnuAbiTag"); }
  void visit(const NoteGnuPropertyType0&) override { seen.push_back("GnuPropertyType0"); }
  void visit(const NoteCorePrpsinfo&) override { seen.push_back("CorePrpsinfo"); }
  void visit(const NoteCorePrstatus&) override { seen.push_back("CorePrstatus"); }
  void visit(const NoteCoreAuxv&) override { seen.push_back("CoreAuxv"); }
  void visit(const NoteCoreSiginfo&) override { seen.push_back("CoreSiginfo"); }
  void visit(const NoteCoreFile&) override { seen.push_back("CoreFile"); }
};

TEST(Note, EachKindAcceptsIntoItsOwnVisit) {
  const NoteType kinds[] = {NoteType::GNU_BUILD_ID,  NoteType::ANDROID_IDENT,       NoteType::QNX_STACK,
                            NoteType::GNU_ABI_TAG,   NoteType::GNU_PROPERTY_TYPE_0, NoteType::CORE_PRPSINFO,
                            NoteType::CORE_PRSTATUS, NoteType::CORE_AUXV,           NoteType::CORE_SIGINFO,
                            NoteType::CORE_FILE};
  NoteProbe probe;
  for (NoteType kind : kinds) {
    auto note = Note::create("", kind, {}, "", EM_X86_64, 2);
    ASSERT_NE(note, nullptr);
    // The cast selects the overload for Object, which has to find the note's real type. Without
    // it, overload resolution would use the static type Note and each entry would read "Note".
    probe.visit(static_cast<const Object&>(*note));
  }
  EXPECT_EQ(probe.seen, (std::vector<std::string>{"Note", "AndroidIdent", "QnxStack", "GnuAbiTag",
                                                  "GnuPropertyType0", "CorePrpsinfo", "CorePrstatus", "CoreAuxv",
                                                  "CoreSiginfo", "CoreFile"}));
}

TEST(Note, ReadersStayInsideTheDescription) {
  // The last argument states the byte order of the description, little-endian here, independent of
  // the host.
  Note note("GNU", NoteType::GNU_BUILD_ID, 3, {0x78, 0x56, 0x34, 0x12, 0xf0, 0xde, 0xbc, 0x9a}, "", false);
  EXPECT_EQ(*note.read_u8(7), 0x9a);
  EXPECT_EQ(note.read_u8(8).error(), ErrorCode::READ_FAILED);
  EXPECT_EQ(*note.read_u32(0), 0x12345678u);
  EXPECT_EQ(*note.read_u32(4), 0x9abcdef0u);
  // Offset 5 lies inside the eight bytes, but a word there would end at 9. The whole read has to
  // fit, not just its start.
  EXPECT_EQ(note.read_u32(5).error(), ErrorCode::READ_FAILED);
  // Adding 4 to this offset gives 0 in 32-bit arithmetic, which would pass a check of the form
  // offset + 4 <= size.
  EXPECT_EQ(note.read_u32(0xfffffffcu).error(), ErrorCode::READ_FAILED);
  // The same trap in 64 bits: UINT64_MAX - 1 + 4 wraps to 2, which is below the size of 8. The
  // bounds check must not rely on that sum.
  EXPECT_EQ(note.read_u32(UINT64_MAX - 1).error(), ErrorCode::READ_FAILED);
  EXPECT_EQ(*note.read_u64(0), 0x9abcdef012345678ULL);
  EXPECT_EQ(note.read_u64(1).error(), ErrorCode::READ_FAILED);

  // The bytes are stored most significant first and the flag is true, so the words read in the
  // order they are written here.
  Note big("GNU", NoteType::GNU_BUILD_ID, 3, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}, "", true);
  EXPECT_EQ(*big.read_u32(0), 0x12345678u);
  EXPECT_EQ(*big.read_u64(0), 0x123456789abcdef0ULL);

  Note empty("GNU", NoteType::GNU_BUILD_ID, 3, {}, "");
  EXPECT_EQ(empty.read_u8(0).error(), ErrorCode::READ_FAILED);
  EXPECT_EQ(empty.read_u32(0).error(), ErrorCode::READ_FAILED);

  Note text("Android", NoteType::ANDROID_IDENT, 1, {'r', '2', '5', 0, 'b', 'u', 'i', 'l', 'd', 0, 'x', 'y'}, "");
  // A limit of 0 means no limit, and the text ends at the first NUL.
  EXPECT_EQ(*text.read_string(0, 0), "r25");
  EXPECT_EQ(*text.read_string(4, 0), "build");
  // The limit counts the place of the terminator, so 3 leaves room for two characters of "build".
  EXPECT_EQ(*text.read_string(4, 3), "bu");
  EXPECT_EQ(*text.read_string(10, 0), "x");  // the last byte never belongs to a text
}

TEST(Note, SizeCountsTheNameTerminatorAndPadding) {
  // 12 header bytes, "GNU" with its NUL in 4, and 16 of description. The NUL is counted although
  // name() does not hold it.
  EXPECT_EQ(Note("GNU", NoteType::GNU_BUILD_ID, 3, counting(16), "").size(), 32u);
  EXPECT_EQ(Note("GNU", NoteType::GNU_BUILD_ID, 3, counting(20), "").size(), 36u);
  // "Android" with its NUL fills 8 bytes and the 6 description bytes are padded to 8, so 12 + 8 +
  // 8 = 28.
  EXPECT_EQ(Note("Android", NoteType::ANDROID_IDENT, 1, counting(6), "").size(), 28u);
  // Even an empty name has a terminator, which pads to 4 bytes behind the 12-byte header.
  EXPECT_EQ(Note("", NoteType::UNKNOWN, 0, {}, "").size(), 16u);
}

TEST(Note, HexDumpShowsAtMostCountBytes) {
  EXPECT_EQ(hex_dump({}, 10), "");
  EXPECT_EQ(hex_dump(counting(3), 10), "01 02 03");
  // A count of 0 shows all bytes. The next line checks the boundary: ten bytes with a limit of ten
  // get no "...".
  EXPECT_EQ(hex_dump(counting(3), 0), "01 02 03");
  EXPECT_EQ(hex_dump(counting(10), 10), "01 02 03 04 05 06 07 08 09 0a");
  EXPECT_EQ(hex_dump(counting(12), 10), "01 02 03 04 05 06 07 08 09 0a ...");
  EXPECT_EQ(hex_dump(std::vector<uint8_t>{0xff, 0xab}, 1), "ff ...");
}

TEST(Note, PrintDropsUnprintableNameBytes) {
  Note note(std::string("XYZ\0", 4), NoteType::UNKNOWN, 0x4f464e49, {}, "");
  // The raw type is printed with at least four hex digits and grows when it needs more. The NUL in
  // the name is left out of the output but stays in the note.
  EXPECT_EQ(printed(note), "UNKNOWN(0x4f464e49) 'XYZ' []");
  std::ostringstream os;
  os << Note("GNU", NoteType::GNU_ABI_TAG, 1, {0, 0, 0, 0}, "");
  EXPECT_EQ(os.str(), "GNU_ABI_TAG(0x0001) 'GNU' [00 00 00 00]");
}

TEST(NoteType, ResolvesRawTypesByFileTypeAndOwner) {
  struct Case {
    uint32_t e_type;
    uint32_t raw;
    std::string owner;
    // nullopt marks a combination that must fail with LOOKUP_FAILED.
    std::optional<NoteType> kind;
  };
  // The "junk" row shows that the owner is compared up to its first NUL. In ordinary files 0x100
  // and 0x101 resolve even for "CORE" and "LINUX", while in core files 0x100 resolves for neither
  // "LINUX" nor "GA$".
  const Case cases[] = {
      {ET_EXEC, 3, "GNU", NoteType::GNU_BUILD_ID},
      {ET_EXEC, 3, std::string("GNU\0junk", 8), NoteType::GNU_BUILD_ID},
      {ET_EXEC, 6, "GNU", std::nullopt},
      {ET_CORE, 3, "GNU", std::nullopt},
      {ET_CORE, 0x46494c45, "CORE", NoteType::CORE_FILE},
      {ET_CORE, 5, "CORE", std::nullopt},
      {ET_CORE, 0x40a, "LINUX", NoteType::CORE_PAC_ENABLED_KEYS},
      {ET_CORE, 0x200, "LINUX", NoteType::CORE_X86_TLS},
      {ET_CORE, 0x100, "LINUX", std::nullopt},
      {ET_CORE, 0x100, "GA$", std::nullopt},
      {ET_EXEC, 0x100, "CORE", NoteType::GNU_BUILD_ATTRIBUTE_OPEN},
      {ET_EXEC, 0x101, "LINUX", NoteType::GNU_BUILD_ATTRIBUTE_FUNC},
      {ET_EXEC, 1, "CORE", std::nullopt},
      {1, 4, "Android", NoteType::ANDROID_MEMTAG},
      {3, 2, "Android", std::nullopt},
      {ET_EXEC, 4, "Go", NoteType::GO_BUILDID},
      {ET_EXEC, 3, "stapsdt", NoteType::STAPSDT},
      {ET_EXEC, 0x4f464e49, "Crashpad", NoteType::CRASHPAD},
      {ET_EXEC, 1, "Crashpad", std::nullopt},
      {ET_EXEC, 3, "QNX", NoteType::QNX_STACK},
      {ET_EXEC, 1, "XYZ", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<NoteType> kind = note_type_from_raw(c.e_type, c.raw, c.owner);
    if (c.kind) {
      ASSERT_TRUE(kind.has_value()) << c.owner << " " << c.raw;
      EXPECT_EQ(*kind, *c.kind) << c.owner << " " << c.raw;
    } else {
      EXPECT_EQ(kind.error(), ErrorCode::LOOKUP_FAILED) << c.owner << " " << c.raw;
    }
  }
}

TEST(NoteType, GivesRawTypesPerOwner) {
  EXPECT_EQ(*note_type_to_raw_for_owner("CORE", NoteType::CORE_SIGINFO), 0x53494749u);
  EXPECT_EQ(*note_type_to_raw_for_owner(std::string("CORE\0", 5), NoteType::CORE_PRSTATUS), 1u);
  EXPECT_EQ(*note_type_to_raw_for_owner("LINUX", NoteType::CORE_ARM_VFP), 0x400u);
  EXPECT_EQ(*note_type_to_raw_for_owner("LINUX", NoteType::CORE_X86_CET), 0x203u);
  EXPECT_EQ(*note_type_to_raw_for_owner("Android", NoteType::ANDROID_KUSER), 3u);
  EXPECT_EQ(*note_type_to_raw_for_owner("GNU", NoteType::GNU_PROPERTY_TYPE_0), 5u);
  EXPECT_EQ(*note_type_to_raw_for_owner("Go", NoteType::GO_BUILDID), 4u);
  EXPECT_EQ(*note_type_to_raw_for_owner("stapsdt", NoteType::STAPSDT), 3u);
  EXPECT_EQ(*note_type_to_raw_for_owner("Crashpad", NoteType::CRASHPAD), 0x4f464e49u);
  EXPECT_EQ(*note_type_to_raw_for_owner("QNX", NoteType::QNX_STACK), 3u);
  EXPECT_EQ(*note_type_to_raw_for_owner("GA$", NoteType::GNU_BUILD_ATTRIBUTE_OPEN), 0x100u);
  // Build-attribute kinds accept an empty owner and "GA$", since their names are free text, but
  // "CORE" is refused in the list below.
  EXPECT_EQ(*note_type_to_raw_for_owner("", NoteType::GNU_BUILD_ATTRIBUTE_FUNC), 0x101u);
  // Most of these pair a kind with an owner that has a table of its own but no row for that kind.
  // "CORE" and "LINUX" in particular do not share their core kinds.
  for (auto [owner, kind] : {std::pair<const char*, NoteType>{"CORE", NoteType::CORE_ARM_VFP},
                             {"LINUX", NoteType::CORE_FILE},
                             {"GNU", NoteType::CORE_PRSTATUS},
                             {"Go", NoteType::STAPSDT},
                             {"CORE", NoteType::GNU_BUILD_ATTRIBUTE_OPEN},
                             {"XYZ", NoteType::GNU_BUILD_ID}}) {
    EXPECT_EQ(note_type_to_raw_for_owner(owner, kind).error(), ErrorCode::LOOKUP_FAILED) << owner;
  }
}

TEST(NoteType, NamesOwnersAndSections) {
  EXPECT_STREQ(note_type_name(NoteType::UNKNOWN), "UNKNOWN");
  EXPECT_STREQ(note_type_name(NoteType::GNU_HWCAP), "GNU_HWCAP");
  EXPECT_STREQ(note_type_name(NoteType::QNX_STACK), "QNX_STACK");
  // A number that matches no kind gets the same text as UNKNOWN, so the function can be used on
  // unchecked values. Owner and section lookups return an error instead.
  EXPECT_STREQ(note_type_name(static_cast<NoteType>(44)), "UNKNOWN");
  EXPECT_EQ(*note_owner_name(NoteType::CRASHPAD), "Crashpad");
  // The owner field of a build attribute carries data, so there is no fixed name to return. This
  // is why creating one with an empty name is refused.
  EXPECT_EQ(note_owner_name(NoteType::GNU_BUILD_ATTRIBUTE_OPEN).error(), ErrorCode::LOOKUP_FAILED);
  EXPECT_EQ(*note_section_name(NoteType::QNX_STACK), ".note");
  EXPECT_EQ(*note_section_name(NoteType::GNU_BUILD_ID), ".note.gnu.build-id");
  EXPECT_EQ(*note_section_name(NoteType::GNU_BUILD_ATTRIBUTE_FUNC), ".gnu.build.attributes");
  EXPECT_EQ(note_section_name(NoteType::CORE_FILE).error(), ErrorCode::LOOKUP_FAILED);
  int without_section = 0;
  for (uint32_t v = 0; v <= 43; ++v) {
    without_section += note_section_name(static_cast<NoteType>(v)).has_value() ? 0 : 1;
  }
  // Of the 44 values from 0 to 43, 12 have a section name, and 44 - 12 = 32. Giving another of
  // these kinds a section changes this number as well as the row count below.
  EXPECT_EQ(without_section, 32);
}

// Row is deduced from the argument, which works because the callers pass a std::span; a vector or
// array would not match. Equal neighbours pass, so this checks order but not uniqueness.
template <class Row, class Key>
bool sorted_by(std::span<const Row> rows, Key key) {
  return std::is_sorted(rows.begin(), rows.end(), [key](const Row& a, const Row& b) { return key(a) < key(b); });
}

TEST(NoteType, TablesHaveTheirRowsInOrder) {
  auto by_value = [](const NameRow<NoteType>& row) { return row.value; };
  auto by_raw = [](const RawNoteRow& row) { return row.raw; };
  struct NameTable {
    std::span<const NameRow<NoteType>> rows;
    size_t count;
    NoteType first;
    const char* first_name;
    NoteType last;
    const char* last_name;
  };
  // Row counts and end rows are written out, so adding or removing a kind means updating them here
  // too.
  const NameTable name_tables[] = {
      {note_type_name_table(), 46, NoteType::UNKNOWN, "UNKNOWN", NoteType::QNX_STACK, "QNX_STACK"},
      {note_owner_name_table(), 41, NoteType::GNU_ABI_TAG, "GNU", NoteType::QNX_STACK, "QNX"},
      {note_section_name_table(), 12, NoteType::GNU_ABI_TAG, ".note.ABI-tag", NoteType::QNX_STACK, ".note"},
  };
  for (const NameTable& t : name_tables) {
    // The assertion has to come before front() and back(), which are undefined on an empty span.
    ASSERT_EQ(t.rows.size(), t.count);
    EXPECT_EQ(t.rows.front().value, t.first);
    EXPECT_STREQ(t.rows.front().name, t.first_name);
    EXPECT_EQ(t.rows.back().value, t.last);
    EXPECT_STREQ(t.rows.back().name, t.last_name);
    EXPECT_TRUE(sorted_by(t.rows, by_value)) << t.count;
  }
  struct RawTable {
    std::span<const RawNoteRow> rows;
    size_t count;
    uint32_t first_raw;
    NoteType first;
    uint32_t last_raw;
    NoteType last;
  };
  // Raw numbers repeat across tables (1 opens the core, Android and GNU ones), so a raw type has a
  // meaning only together with its owner. Each table is therefore ordered by raw value on its own.
  const RawTable raw_tables[] = {
      {core_note_type_table(), 14, 1, NoteType::CORE_PRSTATUS, 0x53494749, NoteType::CORE_SIGINFO},
      {linux_arm_core_note_type_table(), 11, 0x400, NoteType::CORE_ARM_VFP, 0x40a, NoteType::CORE_PAC_ENABLED_KEYS},
      {linux_x86_core_note_type_table(), 4, 0x200, NoteType::CORE_X86_TLS, 0x203, NoteType::CORE_X86_CET},
      {android_note_type_table(), 3, 1, NoteType::ANDROID_IDENT, 4, NoteType::ANDROID_MEMTAG},
      {gnu_note_type_table(), 5, 1, NoteType::GNU_ABI_TAG, 5, NoteType::GNU_PROPERTY_TYPE_0},
      {qnx_note_type_table(), 1, 3, NoteType::QNX_STACK, 3, NoteType::QNX_STACK},
      {build_attribute_note_type_table(), 2, 0x100, NoteType::GNU_BUILD_ATTRIBUTE_OPEN, 0x101,
       NoteType::GNU_BUILD_ATTRIBUTE_FUNC},
  };
  for (const RawTable& t : raw_tables) {
    ASSERT_EQ(t.rows.size(), t.count);
    EXPECT_EQ(t.rows.front().raw, t.first_raw);
    EXPECT_EQ(t.rows.front().type, t.first);
    EXPECT_EQ(t.rows.back().raw, t.last_raw);
    EXPECT_EQ(t.rows.back().type, t.last);
    // The row count is streamed to tell which table failed, and it differs for each of these
    // tables.
    EXPECT_TRUE(sorted_by(t.rows, by_raw)) << t.count;
  }
}

}  // namespace
}  // namespace morv
