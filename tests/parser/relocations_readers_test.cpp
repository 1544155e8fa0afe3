/*
 * Checks how relocation tables named by the dynamic section become a Binary's relocation list. A
 * test writes raw records with RecordWriter, place() copies them into the factory's file image and
 * opens a stream over it, and the dt_ and plt_ helpers run the parser on an offset and size.
 * Results are then read from the list that those calls share, so the order of calls within a test
 * matters. The typed tests run for both classes in both byte orders. Further parts check ownership
 * of the parsed objects, a stream that fails in the middle of a table, and the cap on the record
 * count.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/data_handler_stream.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/note.hpp"
#include "elf/parser/parse_relocations.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"
#include "support/captured_log.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::SectionDesc;

// One class and byte order: the readers' template argument and the factory's arguments.
template <class ELF_T, bool BIG>
struct Layout {
  using elf = ELF_T;
  static constexpr bool big = BIG;
  // The class is derived from the width of the ELF type's own integer, so the factory and the
  // parser's template argument cannot disagree.
  static constexpr bool is64 = sizeof(typename ELF_T::uint) == 8;
  static constexpr ElfClass elf_class = is64 ? ElfClass::ELF64 : ElfClass::ELF32;
};

// Writes records field by field in the file's byte order and class width.
class RecordWriter {
 public:
  RecordWriter(bool is64, bool big) : is64_(is64), big_(big) {}

  // Only the low `width` bytes of the value are kept. For 0x2000 in 4 bytes, the big-endian shifts
  // run 24, 16, 8, 0 and give 00 00 20 00, while the little-endian ones run 0, 8, 16, 24 and give
  // 00 20 00 00.
  void word(uint64_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) {
      const unsigned shift = 8 * (big_ ? width - 1 - i : i);
      bytes_.push_back(static_cast<uint8_t>(value >> shift));
    }
  }
  // r_info of the class from a symbol index and a raw type.
  uint64_t info(uint32_t symbol, uint32_t type) const {
    // The symbol is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Symbol 1 with type 6 gives 0x100000006 in ELF64 and 0x106 in ELF32, where the mask keeps the
    // type out of the symbol bits.
    return is64_ ? (uint64_t{symbol} << 32 | type) : (uint64_t{symbol} << 8 | (type & 0xff));
  }
  void rel(uint64_t offset, uint32_t symbol, uint32_t type) {
    word(offset, width());
    word(info(symbol, type), width());
  }
  // A RELA record is a REL record with the addend after it, so the two share their first fields. A
  // negative addend is cut to the class width: -8 becomes fffffff8 in ELF32, and the reader has to
  // sign-extend it to get -8 back.
  void rela(uint64_t offset, uint32_t symbol, uint32_t type, int64_t addend) {
    rel(offset, symbol, type);
    word(static_cast<uint64_t>(addend), width());
  }
  unsigned width() const { return is64_ ? 8 : 4; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  bool is64_;
  bool big_;
  std::vector<uint8_t> bytes_;
};

constexpr uint32_t R_X86_64_64 = 1;
constexpr uint32_t R_X86_64_GLOB_DAT = 6;
constexpr uint32_t R_X86_64_JUMP_SLOT = 7;
// File offset at which the tests put their table.
constexpr uint64_t TABLE = 0x400;

// Fixture for one layout. Records go into `writer` first, then place() must run before any of the
// dt_ or plt_ helpers, because these dereference `stream`, which is null until then.
template <class L>
class RelocationReaders : public ::testing::Test {
 protected:
  using ELF_T = typename L::elf;
  using Rel = typename ELF_T::Rel;
  using Rela = typename ELF_T::Rela;

  // Index 0 is the unnamed symbol, 1 is malloc and 2 is free, so an index of 3 or more names no
  // dynamic symbol.
  RelocationReaders() : factory(L::elf_class, L::big), writer(L::is64, L::big) {
    for (const char* name : {"", "malloc", "free"}) {
      factory.add_dynamic_symbol({.name = name});
    }
  }

  // Places the written records at TABLE and returns a stream over the whole file.
  DataHandlerStream& place() {
    // The bytes are copied as they are at this moment; records added to the writer later do not
    // reach the file without another call.
    factory.write_bytes(TABLE, writer.bytes());
    stream = std::make_unique<DataHandlerStream>(*binary().data_handler());
    // Fields need swapping exactly when the file's byte order differs from the host's, so on any
    // host two of the four layouts take the swapping path.
    stream->set_swap(L::big != HOST_IS_BIG_ENDIAN);
    return *stream;
  }
  Binary& binary() { return factory.binary(); }
  // `link` decides whether the relocations are tied to dynamic symbols; with false their symbol
  // stays null.
  Status dt_rela(uint64_t offset, uint64_t size, bool link = true) {
    return parse_dt_relocations<ELF_T, Rela>(*stream, binary(), offset, size, link);
  }
  Status dt_rel(uint64_t offset, uint64_t size, bool link = true) {
    return parse_dt_relocations<ELF_T, Rel>(*stream, binary(), offset, size, link);
  }
  Status plt_rela(uint64_t offset, uint64_t size, bool link = true) {
    return parse_plt_relocations<ELF_T, Rela>(*stream, binary(), offset, size, link);
  }
  // The factory's machine is X86_64 in both classes (ELF32 being x32).
  RelocationType type(uint32_t raw) const { return relocation_type(RelocationGroup::X86_64, raw); }

  BinaryFactory factory;
  RecordWriter writer;
  std::unique_ptr<DataHandlerStream> stream;
};

using Layouts = ::testing::Types<Layout<ELF32, false>, Layout<ELF32, true>, Layout<ELF64, false>, Layout<ELF64, true>>;
TYPED_TEST_SUITE(RelocationReaders, Layouts);

// The extra 4 bytes are less than a record in both classes: 40 / 12 and 76 / 24 both give 3. A
// symbol index without a symbol does not drop the record, as index 9 stays readable through info()
// while symbol() is null.
TYPED_TEST(RelocationReaders, ReadsARelaTableWithItsFieldsAndSymbols) {
  this->writer.rela(0x2000, 1, R_X86_64_GLOB_DAT, -8);
  this->writer.rela(0x2008, 0, R_X86_64_64, 0x7fff);
  this->writer.rela(0x2010, 9, R_X86_64_64, 0);  // beyond the dynamic symbols
  const uint64_t size = this->writer.bytes().size() + 4;  // a remainder is ignored
  this->place();
  EXPECT_TRUE(this->dt_rela(TABLE, size).ok());

  const auto& list = this->binary().relocations();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->address(), 0x2000u);
  EXPECT_EQ(list[0]->type(), this->type(R_X86_64_GLOB_DAT));
  EXPECT_EQ(list[0]->addend(), -8);
  EXPECT_EQ(list[0]->info(), 1u);
  EXPECT_EQ(list[0]->symbol(), this->binary().dynamic_symbols()[1].get());
  EXPECT_EQ(list[0]->purpose(), RelocationPurpose::DYNAMIC);
  EXPECT_EQ(list[0]->encoding(), RelocationEncoding::RELA);
  EXPECT_EQ(list[0]->binary(), &this->binary());
  EXPECT_EQ(list[1]->symbol(), this->binary().dynamic_symbols()[0].get()) << "index 0 links the first symbol";
  EXPECT_EQ(list[1]->addend(), 0x7fff);
  EXPECT_EQ(list[2]->symbol(), nullptr);
  EXPECT_EQ(list[2]->info(), 9u);
}

// Three reads on one list: a size of 0 adds nothing, and so does not block the next read; that one
// fills the list; the last finds the list filled and leaves it at one entry. REL records carry no
// addend, so it reads as 0.
TYPED_TEST(RelocationReaders, ReadsDtRelOnlyWhileNoDynamicRelocationExists) {
  this->writer.rel(0x3000, 2, R_X86_64_JUMP_SLOT);
  this->place();
  const uint64_t size = this->writer.bytes().size();
  this->dt_rel(TABLE, 0, true);
  EXPECT_TRUE(this->binary().relocations().empty());
  this->dt_rel(TABLE, size, false);
  ASSERT_EQ(this->binary().relocations().size(), 1u);
  EXPECT_EQ(this->binary().relocations()[0]->encoding(), RelocationEncoding::REL);
  EXPECT_EQ(this->binary().relocations()[0]->symbol(), nullptr) << "no symbol without the dynamic-symbol switch";
  EXPECT_EQ(this->binary().relocations()[0]->addend(), 0);
  this->dt_rel(TABLE, size, true);
  EXPECT_EQ(this->binary().relocations().size(), 1u) << "a second table is not read once one gave relocations";
}

// The same bytes are read as both kinds. An existing DYNAMIC relocation does not stop the PLT
// read, but an existing PLTGOT one does, so three calls give two entries. With no DT_JMPREL entry
// in the file, the first call has no PLT part to leave out.
TYPED_TEST(RelocationReaders, ReadsThePltTableOnceAndBesideDynamicOnes) {
  this->writer.rela(0x4000, 2, R_X86_64_JUMP_SLOT, 0);
  this->place();
  const uint64_t size = this->writer.bytes().size();
  this->dt_rela(TABLE, size, true);
  this->plt_rela(TABLE, size, true);
  this->plt_rela(TABLE, size, true);
  const auto& list = this->binary().relocations();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->purpose(), RelocationPurpose::DYNAMIC);
  EXPECT_EQ(list[1]->purpose(), RelocationPurpose::PLTGOT);
  EXPECT_EQ(list[1]->symbol()->name(), "free");
}

TYPED_TEST(RelocationReaders, ATableRunningPastTheFileKeepsTheWholeRecordsQuietly) {
  this->writer.rela(0x5000, 1, R_X86_64_64, 1);
  this->writer.rela(0x5008, 1, R_X86_64_64, 2);
  this->writer.word(0x5010, this->writer.width());  // half a record at the end of the file
  testing::internal::CaptureStderr();
  this->place();
  // The claimed size would ask for an enormous reservation. Bounded by the bytes from TABLE to the
  // end of the file it is 28 / 12 or 56 / 24, which is 2 in both classes.
  this->dt_rela(TABLE, UINT64_MAX);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(this->binary().relocations().size(), 2u);
  EXPECT_LE(this->binary().relocations().capacity(), 2u) << "the reservation is bounded by the file's bytes";
}

TYPED_TEST(RelocationReaders, AnOffsetBeyondTheFileReadsNothing) {
  this->writer.rela(0x5000, 1, R_X86_64_64, 1);
  this->place();
  // Adding offset and size wraps around here: UINT64_MAX - 4 + 48 comes out as 43, which would
  // look like an end inside the file. The bounds check must therefore not rely on that sum.
  this->dt_rela(UINT64_MAX - 4, 48);
  this->plt_rela(UINT64_MAX, UINT64_MAX);
  EXPECT_TRUE(this->binary().relocations().empty());
}

// Both tables end at the same byte, which is what marks the tail of the DT_RELA range as the PLT
// table. In ELF64 the range is 0x400 to 0x448 and the PLT part starts at 0x430, so the first call
// stops after two records and the second reads the third.
TYPED_TEST(RelocationReaders, APltTableEndingTheRelaRangeIsReadOnceAsPltRelocations) {
  // DT_RELASZ covers two records and then the DT_JMPREL table, as some linkers write it.
  this->writer.rela(0x6000, 1, R_X86_64_GLOB_DAT, 0);
  this->writer.rela(0x6008, 2, R_X86_64_GLOB_DAT, 0);
  const uint64_t rela_part = this->writer.bytes().size();
  this->writer.rela(0x7000, 1, R_X86_64_JUMP_SLOT, 0);
  const uint64_t plt_size = this->writer.bytes().size() - rela_part;
  // DT_JMPREL holds an address, so a segment has to map it back: 0x10000 + TABLE + rela_part
  // becomes file offset TABLE + rela_part.
  this->factory.add_segment({.type = SegmentType::LOAD, .offset = 0, .file_size = 0x800, .address = 0x10000});
  this->factory.add_dynamic_entry(DynamicTag::JMPREL, 0x10000 + TABLE + rela_part);
  // Added last on purpose: the steps below replace this entry through back().
  this->factory.add_dynamic_entry(DynamicTag::PLTRELSZ, plt_size);
  this->place();
  this->dt_rela(TABLE, rela_part + plt_size);
  this->plt_rela(TABLE + rela_part, plt_size);
  const auto& list = this->binary().relocations();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1]->purpose(), RelocationPurpose::DYNAMIC);
  EXPECT_EQ(list[2]->purpose(), RelocationPurpose::PLTGOT);
  EXPECT_EQ(list[2]->address(), 0x7000u);

  // A PLT table elsewhere leaves the range whole.
  this->binary().relocations().clear();
  // One byte less makes the PLT table end before the range does, so nothing is cut off and all
  // three records are read as dynamic ones.
  this->binary().dynamic_entries().back() = DynamicEntry::create(DynamicTag::PLTRELSZ, plt_size - 1);
  this->dt_rela(TABLE, rela_part + plt_size);
  EXPECT_EQ(this->binary().relocations().size(), 3u);

  // A DT_RELA range that is the PLT table itself (riscv64 -no-pie links so) holds no other.
  this->binary().relocations().clear();
  this->binary().dynamic_entries().back() = DynamicEntry::create(DynamicTag::PLTRELSZ, plt_size);
  // The range now starts and ends with the PLT table, so this call adds nothing and the next one
  // gives the single entry.
  this->dt_rela(TABLE + rela_part, plt_size);
  this->plt_rela(TABLE + rela_part, plt_size);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->purpose(), RelocationPurpose::PLTGOT);
}

// Large tables are read by several threads; the list must be the table, in order, as one
// thread reads it.
TYPED_TEST(RelocationReaders, ALargeTableIsReadWholeAndInOrder) {
  constexpr uint64_t kCount = 70'000;
  for (uint64_t i = 0; i < kCount; ++i) {
    // Fields vary with i so that a lost, repeated or misplaced record shows. Record 3, for
    // example, has address 0x100018, symbol index 3, which names no symbol, type GLOB_DAT and
    // addend -2.
    this->writer.rela(0x100000 + 8 * i, static_cast<uint32_t>(i % 4), i % 2 == 0 ? R_X86_64_64 : R_X86_64_GLOB_DAT,
                      static_cast<int64_t>(i) - 5);
  }
  DataHandlerStream& stream = this->place();
  const uint64_t size = this->writer.bytes().size();
  EXPECT_TRUE(this->dt_rela(TABLE, size).ok());
  // However the work is split, the caller's stream must end up just behind the table, as after a
  // sequential read.
  EXPECT_EQ(stream.position(), TABLE + size);
  const auto& list = this->binary().relocations();
  const auto& symbols = this->binary().dynamic_symbols();
  ASSERT_EQ(list.size(), kCount);
  for (uint64_t i = 0; i < kCount; ++i) {
    const Relocation& relocation = *list[i];
    // ASSERT stops at the first wrong record; EXPECT could print a failure for each of the 70,000.
    ASSERT_EQ(relocation.address(), 0x100000 + 8 * i) << i;
    ASSERT_EQ(relocation.addend(), static_cast<int64_t>(i) - 5) << i;
    ASSERT_EQ(relocation.type(), this->type(i % 2 == 0 ? R_X86_64_64 : R_X86_64_GLOB_DAT)) << i;
    ASSERT_EQ(relocation.symbol(), i % 4 < 3 ? symbols[i % 4].get() : nullptr) << i;
    ASSERT_EQ(relocation.binary(), &this->binary()) << i;
    ASSERT_EQ(relocation.purpose(), RelocationPurpose::DYNAMIC) << i;
  }
}

// The relocations of a table share one block of storage, yet each is owned on its own: one
// may be erased, copied, or moved out and kept after its Binary is gone (the sanitizers of the
// test build see any slot freed twice, used after its block is gone, or never released).
TYPED_TEST(RelocationReaders, ReadRelocationsAreOwnedOneByOne) {
  // Declared outside the block so that both outlive the Binary and the storage block of its table.
  std::unique_ptr<Relocation> kept;
  std::unique_ptr<Relocation> copy;
  {
    // Hides the fixture's factory, because this one has to be destroyed at the end of the block
    // while `kept` lives on.
    BinaryFactory factory(TypeParam::elf_class, TypeParam::big);
    for (uint64_t i = 0; i < 4; ++i) {
      this->writer.rela(0x9000 + 8 * i, 0, R_X86_64_64, static_cast<int64_t>(i));
    }
    factory.write_bytes(TABLE, this->writer.bytes());
    DataHandlerStream stream(*factory.binary().data_handler());
    stream.set_swap(TypeParam::big != HOST_IS_BIG_ENDIAN);
    using Rela = typename TestFixture::Rela;
    ASSERT_TRUE((parse_dt_relocations<typename TestFixture::ELF_T, Rela>(stream, factory.binary(), TABLE,
                                                                           this->writer.bytes().size(), true)
                     .ok()));
    auto& list = factory.binary().relocations();
    ASSERT_EQ(list.size(), 4u);
    // Records 0, 1, 2, 3 become 0, 2, 3, so list[2] below is record 3. Moving it out leaves a null
    // slot, which pop_back() removes, and records 0 and 2 remain to be destroyed with the Binary.
    list.erase(list.begin() + 1);
    kept = std::move(list[2]);
    copy = std::make_unique<Relocation>(*list[0]);
    *list[0] = *copy;  // assigning keeps each object where it lives
    list.pop_back();
    EXPECT_EQ(list.size(), 2u);
  }
  EXPECT_EQ(kept->address(), 0x9000u + 8 * 3);
  EXPECT_EQ(kept->addend(), 3);
  EXPECT_EQ(copy->address(), 0x9000u);
}

// A stream over the handler's bytes that cannot give the bytes of one range.
class StreamWithHole final : public BinaryStream {
 public:
  StreamWithHole(DataHandler& handler, uint64_t hole) : BinaryStream(StreamKind::STREAM_SPAN), handler_(handler), hole_(hole) {}
  uint64_t size() const override { return handler_.size(); }
  // Fails for a range that leaves the file or contains the hole byte. The order of the tests
  // matters: size is checked first so that the subtraction cannot wrap, and offset next so that
  // offset + size cannot. Ranges beside the hole still succeed, even behind it.
  Result<const uint8_t*> pointer_at(uint64_t offset, uint64_t size, uint64_t) const override {
    if (size > handler_.size() || offset > handler_.size() - size || (offset <= hole_ && hole_ < offset + size)) {
      return ErrorCode::READ_FAILED;
    }
    return handler_.bytes().data() + offset;
  }

 private:
  // Held by reference, so the handler must outlive the stream.
  DataHandler& handler_;
  uint64_t hole_;
};

// The hole lies 3 bytes into record 50,001, counted from 0. Records 0 to 50,000 are kept, and
// those behind the hole are left out although the stream could deliver them. The status is still
// ok, and the stream stops at the start of the failing record.
TYPED_TEST(RelocationReaders, ALargeTableEndsBeforeTheFirstRecordThatCannotBeRead) {
  using Rela = typename TestFixture::Rela;
  constexpr uint64_t kCount = 80'000;
  constexpr uint64_t kUnreadable = 50'001;
  for (uint64_t i = 0; i < kCount; ++i) {
    this->writer.rela(8 * i, 1, R_X86_64_64, 0);
  }
  this->place();
  StreamWithHole stream(*this->binary().data_handler(), TABLE + kUnreadable * sizeof(Rela) + 3);
  stream.set_swap(TypeParam::big != HOST_IS_BIG_ENDIAN);
  EXPECT_TRUE((parse_dt_relocations<typename TestFixture::ELF_T, Rela>(stream, this->binary(), TABLE,
                                                                         kCount * sizeof(Rela), true)
                   .ok()));
  const auto& list = this->binary().relocations();
  ASSERT_EQ(list.size(), kUnreadable);
  EXPECT_EQ(list.back()->address(), 8 * (kUnreadable - 1));
  EXPECT_EQ(stream.position(), TABLE + kUnreadable * sizeof(Rela));
}

// 3,000,001 Rel records in the stream and in the size entry: the table gives 3,000,000, once with
// a warning; a table of exactly the cap says nothing.
TEST(RelocationTableCap, AtMostThreeMillionRecordsAreRead) {
  // An ELF32 REL record has 8 bytes, so this is 24,000,008 bytes. Zeros will do, since the test
  // looks at counts and not at fields.
  std::vector<uint8_t> bytes((MAX_TABLE_RELOCATIONS + 1) * sizeof(ELF32::Rel));
  const VectorStream stream(std::move(bytes));
  std::string log = test::captured_log([&] {
    EXPECT_EQ(table_record_count(stream, 0, stream.size(), sizeof(ELF32::Rel)), MAX_TABLE_RELOCATIONS);
  });
  EXPECT_EQ(log, "The relocation table at 0x0 holds 3000001 records; the first 3000000 are read\n");
  log = test::captured_log([&] {
    // Starting one record in leaves 24,000,000 bytes, exactly 3,000,000 records. The size of
    // UINT64_MAX is bounded by the stream before the cap is applied, so there is no warning.
    EXPECT_EQ(table_record_count(stream, 8, UINT64_MAX, sizeof(ELF32::Rel)), MAX_TABLE_RELOCATIONS);
    // 25 bytes hold 3 whole records; the odd byte is dropped.
    EXPECT_EQ(table_record_count(stream, 0, 3 * sizeof(ELF32::Rel) + 1, sizeof(ELF32::Rel)), 3u);
  });
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace morv
