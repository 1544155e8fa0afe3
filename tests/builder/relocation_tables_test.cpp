/*
 * Small ELF models are built in memory and taken through the steps that turn their relocations
 * into table bytes. The dynamic symbols are numbered in their final order, the relocations are
 * sorted into tables, a table is prepared, checked for room, and its sizes and bytes are written.
 * For the encoding, the list from table_records passed to encode_relocation_records serves as the
 * reference that the prepared and the partial encodings must equal byte for byte. Large inputs do
 * the same for the threaded paths.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/elf_records.hpp"
#include "elf/binary.hpp"
#include "elf/builder/relocation_records.hpp"
#include "elf/builder/relocation_tables.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parse_packed_relocations.hpp"
#include "elf/relocation.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "support/binary_factory.hpp"

namespace morv {
namespace {

using test::BinaryFactory;

constexpr uint64_t LOAD = 0x10000;  // one PT_LOAD of 0x1000 bytes at file offset 0

// A library of the class and byte order with one PT_LOAD, dynamic symbols {"", memcpy, memcpy}
// (one name under two versions) and, at LOAD + 0x800, the words 0x1234 and -16.
std::unique_ptr<Binary> library(bool is64, bool big, MachineType machine = MachineType::X86_64) {
  BinaryFactory factory(is64 ? ElfClass::ELF64 : ElfClass::ELF32, big, FileType::DYN, machine);
  factory.add_segment({.offset = 0, .file_size = 0x1000, .address = LOAD, .flags = 6});
  const unsigned w = is64 ? 8 : 4;
  std::vector<uint8_t> words(2 * w, 0);
  for (unsigned i = 0; i < w; ++i) {
    // Byte i counts from the low end; big-endian puts it at the far end of the word. 0x34, byte 0
    // of 0x1234, lands at index 0 or at w - 1.
    const unsigned at = big ? w - 1 - i : i;
    words[at] = static_cast<uint8_t>(uint64_t{0x1234} >> 8 * i);
    // -16 is widened to 64 bits and then cut to w bytes, so the ELF32 word is 0xfffffff0 and a
    // reader must extend its sign to get -16 back.
    words[w + at] = static_cast<uint8_t>(static_cast<uint64_t>(-16) >> 8 * i);
  }
  // The segment maps file offset 0 to LOAD, so offset 0x800 is address LOAD + 0x800.
  factory.write_bytes(0x800, words);
  // The two namesakes get positions 1 and 2, so a lookup by name could not tell them apart.
  for (const char* name : {"", "memcpy", "memcpy"}) {
    factory.add_dynamic_symbol({.name = name});
  }
  return factory.release();
}

// The bytes the record table of the members writes, whether held or encoded as written.
Result<std::vector<uint8_t>> record_table_bytes(Binary& binary, std::span<Relocation* const> members,
                                                const SymbolIndexes& indexes, bool rela) {
  Result<PreparedTable> table = prepare_record_table<ELF64>(
      binary, members, indexes, rela, TableEntries{DynamicTag::RELA, DynamicTag::RELASZ}, "DT_RELA");
  if (!table) {
    return table.error();
  }
  // Without encode_part the table was already encoded whole, and bytes holds the result.
  if (!table->encode_part) {
    return table->bytes;
  }
  std::vector<uint8_t> bytes(table->written_size());
  // Asks for the table as one part from 0 to its end. The member list has to live until here;
  // callers pass a temporary, which lasts until the full expression around this call ends.
  table->encode_part(0, bytes.size(), bytes.data());
  return bytes;
}

TEST(RelocationTableWriters, SymbolIndexesFollowIdentityNotName) {
  std::unique_ptr<Binary> binary = library(true, false);
  // Raw pointers stay valid through the swap below, which exchanges the owning pointers and does
  // not move the symbols.
  Symbol* old_memcpy = binary->dynamic_symbols()[1].get();
  Symbol* new_memcpy = binary->dynamic_symbols()[2].get();
  // The newer symbol's relocation comes first, so the expected indexes are 1, 2 after the swap;
  // they would be 2, 1 with the old order.
  for (Symbol* symbol : {new_memcpy, old_memcpy}) {
    auto r = std::make_unique<Relocation>(details::Elf64_Rela{LOAD, 6, 0}, RelocationPurpose::PLTGOT,
                                          RelocationEncoding::RELA, 62);
    r->set_symbol(symbol);
    binary->relocations().push_back(std::move(r));
  }
  // The final order puts the two namesakes the other way round.
  std::swap(binary->dynamic_symbols()[1], binary->dynamic_symbols()[2]);
  SymbolIndexes indexes;
  // Numbers the symbols by their position now, so it has to come after the swap.
  indexes.assign(binary->dynamic_symbols());
  Result<std::vector<RelocationRecord>> records = table_records<ELF64>(*binary, in_plt_table, indexes, true);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ((*records)[0].symbol_index, 1u) << "memcpy@@new now stands at 1";
  EXPECT_EQ((*records)[1].symbol_index, 2u);
  EXPECT_EQ(binary->relocations()[0]->info(), 1u) << "the model follows the written table";

  // A symbol that is no dynamic symbol cannot be given an index.
  Symbol stray;
  // The stray symbol is in no symbol list, so the index lookup fails. table_records reports
  // LOOKUP_FAILED for this; prepare_record_table reports BUILD_FAILED in the tests further down.
  binary->relocations()[0]->set_symbol(&stray);
  EXPECT_EQ(table_records<ELF64>(*binary, in_plt_table, indexes, true).error(),
            ErrorCode::LOOKUP_FAILED);
}

TEST(RelocationTableWriters, OnePassSortsTheRelocationsIntoTheirTables) {
  std::unique_ptr<Binary> binary = library(true, false);
  constexpr uint32_t RELATIVE = 8, GLOB_DAT = 6, JUMP_SLOT = 7;
  struct Row {
    uint32_t type;
    RelocationPurpose purpose;
    RelocationEncoding encoding;
  };
  // The expected places by row: 0, 2, 4 and 6 go to the dynamic table, where REL and RELA are not
  // separated, 1 to the PLT table, 3 and 5 are only counted as RELR and packed, and 7 with purpose
  // NONE goes nowhere.
  const Row rows[] = {
      {RELATIVE, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA},
      {JUMP_SLOT, RelocationPurpose::PLTGOT, RelocationEncoding::RELA},
      {RELATIVE, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA},
      {RELATIVE, RelocationPurpose::DYNAMIC, RelocationEncoding::RELR},
      {GLOB_DAT, RelocationPurpose::DYNAMIC, RelocationEncoding::RELA},
      {RELATIVE, RelocationPurpose::DYNAMIC, RelocationEncoding::ANDROID_PACKED},
      {RELATIVE, RelocationPurpose::DYNAMIC, RelocationEncoding::REL},
      {RELATIVE, RelocationPurpose::NONE, RelocationEncoding::RELA},
  };
  for (const Row& row : rows) {
    binary->relocations().push_back(
        std::make_unique<Relocation>(details::Elf64_Rela{LOAD, row.type, 0}, row.purpose, row.encoding, 62));
  }
  const auto& all = binary->relocations();
  const RelocationMembers members = sort_into_tables(*binary);
  // Compares pointers, so both the choice of relocations and their order in the model are checked.
  EXPECT_EQ(members.dynamic, (RelocationList{all[0].get(), all[2].get(), all[4].get(), all[6].get()}));
  EXPECT_EQ(members.plt, (std::vector<Relocation*>{all[1].get()}));
  EXPECT_EQ(members.relr, 1u);
  EXPECT_EQ(members.android, 1u);
  // The run is counted within the dynamic table: rows 0 and 2 lead although the PLT relocation
  // lies between them in the model, and row 4 ends the run.
  EXPECT_EQ(members.leading_relative, 2u) << "the relative relocation behind GLOB_DAT does not lead";

  // Removes rows 0 and 2; after the first erase row 2 has moved to position 1. The pointers in
  // members to those two are dangling from here on, so the list is sorted anew.
  binary->relocations().erase(binary->relocations().begin());
  binary->relocations().erase(binary->relocations().begin() + 1);
  EXPECT_EQ(sort_into_tables(*binary).leading_relative, 0u) << "the table starts with GLOB_DAT";
}

// A list of hundreds of thousands of relocations is sorted in parts on several threads: the
// members, counts and leading run are those of one pass in order, wherever the run ends.
TEST(RelocationTableWriters, LargeListsSortAsOnePassWould) {
  constexpr uint32_t RELATIVE = 8, GLOB_DAT = 6, JUMP_SLOT = 7;
  constexpr size_t count = 300000;
  // The leading run is empty, short, ends just past the middle, or covers the whole list, so that
  // it stops in different parts of the divided work or in none.
  for (const size_t leading : {size_t{0}, size_t{1000}, count / 2 + 3, count}) {
    std::unique_ptr<Binary> binary = library(true, false);
    RelocationMembers expected;
    for (size_t i = 0; i < count; ++i) {
      const bool plt = i >= leading && i % 97 == 0;
      // Purpose and encoding are chosen independently: from the leading run on, a multiple of both
      // 97 and 89, such as 8633, is a PLT relocation with RELR encoding. It belongs to the PLT
      // list and is counted in relr as well.
      const RelocationEncoding encoding = i >= leading && i % 89 == 0   ? RelocationEncoding::RELR
                                          : i >= leading && i % 83 == 0 ? RelocationEncoding::ANDROID_PACKED
                                                                        : RelocationEncoding::RELA;
      // Inside the leading run each type is relative. Behind it GLOB_DAT at i % 5 == 1 ends the
      // run soon.
      const uint32_t type = i < leading ? RELATIVE : plt ? JUMP_SLOT : i % 5 == 1 ? GLOB_DAT : RELATIVE;
      auto r = std::make_unique<Relocation>(details::Elf64_Rela{LOAD, type, 0},
                                            plt ? RelocationPurpose::PLTGOT : RelocationPurpose::DYNAMIC, encoding, 62);
      // The expected lists are filled in model order, as a single pass would do. The raw pointers
      // stay good when r is moved into the model below.
      if (plt) {
        expected.plt.push_back(r.get());
      } else if (encoding == RelocationEncoding::RELA) {
        expected.dynamic.push_back(r.get());
      }
      expected.relr += encoding == RelocationEncoding::RELR ? 1 : 0;
      expected.android += encoding == RelocationEncoding::ANDROID_PACKED ? 1 : 0;
      binary->relocations().push_back(std::move(r));
    }
    const RelocationMembers members = sort_into_tables(*binary);
    EXPECT_EQ(members.dynamic, expected.dynamic) << leading;
    EXPECT_EQ(members.plt, expected.plt) << leading;
    EXPECT_EQ(members.relr, expected.relr) << leading;
    EXPECT_EQ(members.android, expected.android) << leading;
    // The run may go on past the relocations made relative on purpose, up to the first GLOB_DAT.
    size_t run = 0;
    // With leading = 1000, number 1000 is relative too and 1001 is the first GLOB_DAT, so the run
    // is 1001 long. It is therefore counted from the expected list and not taken from leading.
    for (Relocation* r : expected.dynamic) {
      if (r->type() != relr_relocation_type(62)) {
        break;
      }
      ++run;
    }
    EXPECT_EQ(members.leading_relative, run) << leading;
    EXPECT_GE(run, leading == count ? count : leading) << leading;
  }
}

// The records of a member list are the bytes the record lists encode to.
TEST(RelocationTableWriters, TableRecordsEncodeAsTheirRecordList) {
  for (const bool big : {false, true}) {
    std::unique_ptr<Binary> binary = library(true, big);
    Symbol* memcpy = binary->dynamic_symbols()[2].get();
    // A relocation with a symbol stands between two without one, and the addends -1, 0 and 1
    // include a negative value.
    for (uint64_t i = 0; i < 3; ++i) {
      auto r = std::make_unique<Relocation>(details::Elf64_Rela{LOAD + 8 * i, i == 1 ? 1u : 8u, int64_t(i) - 1},
                                            RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, 62);
      r->set_symbol(i == 1 ? memcpy : nullptr);
      binary->relocations().push_back(std::move(r));
    }
    SymbolIndexes indexes;
    indexes.assign(binary->dynamic_symbols());
    for (const bool rela : {false, true}) {
      auto records = table_records<ELF64>(*binary, in_dynamic_table, indexes, rela);
      ASSERT_TRUE(records);
      auto expected = encode_relocation_records<ELF64>(*records, rela, big, 62);
      // Takes the other route to the same table: from the sorted members through
      // prepare_record_table instead of through a list of records.
      auto encoded = record_table_bytes(*binary, sort_into_tables(*binary).dynamic, indexes, rela);
      ASSERT_TRUE(encoded);
      EXPECT_EQ(*encoded, *expected) << big << rela;
    }
    Symbol stray;
    // Relocation 1 had a valid symbol until now, so the error can come only from the one without
    // an index.
    binary->relocations()[1]->set_symbol(&stray);
    EXPECT_EQ(record_table_bytes(*binary, sort_into_tables(*binary).dynamic, indexes, true).error(),
              ErrorCode::BUILD_FAILED);
  }
}

// Tables of hundreds of thousands of records are encoded in slices on several threads: the
// bytes are the ones one thread gives, and a record the threads leave alone (a symbol that is
// not a dynamic symbol, an addend read from the file) anywhere in the table still counts.
TEST(RelocationTableWriters, LargeTablesEncodeAsOneThreadWould) {
  constexpr uint64_t count = 200000;
  std::unique_ptr<Binary> binary = library(true, false);
  Symbol* memcpy = binary->dynamic_symbols()[2].get();
  for (uint64_t i = 0; i < count; ++i) {
    // Addresses repeat after 0x100 words and so stay inside the segment, below LOAD + 0x800; one
    // of these words is read later as an addend. The addend i makes every RELA record different,
    // so a slice written to the wrong place shows.
    auto r = std::make_unique<Relocation>(details::Elf64_Rela{LOAD + 8 * (i % 0x100), i % 7 == 0 ? 1u : 8u,
                                                              int64_t(i)},
                                          RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, 62);
    r->set_symbol(i % 7 == 0 ? memcpy : nullptr);
    binary->relocations().push_back(std::move(r));
  }
  SymbolIndexes indexes;
  indexes.assign(binary->dynamic_symbols());
  // The ASSERTs inside return from this lambda only; the test goes on with its next step.
  const auto expect_one_thread_bytes = [&](const char* what) {
    for (const bool rela : {false, true}) {
      auto records = table_records<ELF64>(*binary, in_dynamic_table, indexes, rela);
      ASSERT_TRUE(records) << what;
      auto expected = encode_relocation_records<ELF64>(*records, rela, false, 62);
      auto encoded = record_table_bytes(*binary, sort_into_tables(*binary).dynamic, indexes, rela);
      ASSERT_TRUE(encoded) << what;
      EXPECT_EQ(*encoded, *expected) << what << " rela " << rela;
    }
  };
  // Tells whether the table was left to be encoded during writing. The temporary member list is
  // gone after the first statement, so encode_part is only tested for presence and not called.
  const auto encoded_as_written = [&] {
    Result<PreparedTable> table = prepare_record_table<ELF64>(*binary, sort_into_tables(*binary).dynamic, indexes,
                                                              true, TableEntries{DynamicTag::RELA, DynamicTag::RELASZ},
                                                              "DT_RELA");
    return table && static_cast<bool>(table->encode_part);
  };
  expect_one_thread_bytes("plain");
  // No record needs the file here, so the bytes can be produced part by part later.
  EXPECT_TRUE(encoded_as_written());
  // An addend the file holds, in the middle of the last slice: the table is encoded whole,
  // one record after another.
  binary->relocations()[count - 1000]->set_encoding(RelocationEncoding::REL);
  expect_one_thread_bytes("implicit addend");
  EXPECT_FALSE(encoded_as_written());
  Symbol stray;
  // The relocation set to REL above stays as it is, so the error is expected from a table that
  // also holds an implicit addend.
  binary->relocations()[count / 2 + 7]->set_symbol(&stray);
  EXPECT_EQ(record_table_bytes(*binary, sort_into_tables(*binary).dynamic, indexes, true).error(),
            ErrorCode::BUILD_FAILED);
}

// Parts of a numbered table, cut anywhere (through records, at their ends, in the filler
// behind them), put together give the bytes of the whole table and its zeros.
template <class ELF>
void expect_parts_make_the_table(bool big, bool rela) {
  std::unique_ptr<Binary> binary = library(sizeof(typename ELF::uint) == 8, big,
                                           sizeof(typename ELF::uint) == 8 ? MachineType::X86_64 : MachineType::I386);
  // Position 2 in the dynamic symbols, so the records with a symbol get a nonzero index.
  Symbol* memcpy = binary->dynamic_symbols()[2].get();
  const uint32_t machine = sizeof(typename ELF::uint) == 8 ? 62 : 3;
  for (uint32_t i = 0; i < 50; ++i) {
    const uint32_t type = i % 3 == 0 ? 1u : 8u;
    // Multiples of 0x101 less 7 give addends that mostly differ in several bytes, so a part that
    // starts at the wrong byte of a record is noticed.
    auto r = std::make_unique<Relocation>(typename ELF::Rela{static_cast<typename ELF::uint>(LOAD + 0x10 * i), type,
                                                             static_cast<typename ELF::sint>(int64_t{i} * 0x101 - 7)},
                                          RelocationPurpose::DYNAMIC, RelocationEncoding::RELA, machine);
    r->set_symbol(i % 3 == 0 ? memcpy : nullptr);
    binary->relocations().push_back(std::move(r));
  }
  SymbolIndexes indexes;
  indexes.assign(binary->dynamic_symbols());
  // Kept in a variable because the numbering and every part encoded below work on the same list.
  const RelocationList members = sort_into_tables(*binary).dynamic;
  // Has to come before the parts: encode_numbered_part gets no symbol indexes and relies on the
  // relocations being numbered already.
  ASSERT_TRUE(number_table_records(members, indexes, rela));
  Result<std::vector<RelocationRecord>> records = table_records<ELF>(*binary, in_dynamic_table, indexes, rela);
  ASSERT_TRUE(records);
  std::vector<uint8_t> expected = *encode_relocation_records<ELF>(*records, rela, big, machine);
  // The 37 extra zeros are the filler behind the records, which the parts have to write as well.
  expected.resize(expected.size() + 37, 0);
  const RelocationRecordWriter<ELF> writer(rela, big, machine);
  // Step 1 cuts through every field, 5 divides none of the record sizes 8, 12, 16 and 24, the
  // record size cuts only at record ends, 100 is mixed, and 4096 exceeds even the largest table
  // (50 * 24 + 37 = 1237) and gives a single part.
  for (const uint64_t step : {uint64_t{1}, uint64_t{5}, relocation_record_size<ELF>(rela), uint64_t{100},
                              uint64_t{4096}}) {
    // Filled with a value other than zero, so that filler bytes a part fails to write are not
    // mistaken for correct ones.
    std::vector<uint8_t> parts(expected.size(), 0xee);
    for (uint64_t at = 0; at < parts.size(); at += step) {
      const uint64_t end = std::min<uint64_t>(parts.size(), at + step);
      // The range is given in table offsets, while the pointer is to the first byte of the part
      // and not of the table.
      encode_numbered_part<ELF>(members, writer, rela, at, end, parts.data() + at);
    }
    EXPECT_EQ(parts, expected) << "step " << step << " big " << big << " rela " << rela;
  }
}

TEST(RelocationTableWriters, PartsOfANumberedTableMakeTheWholeTable) {
  for (const bool big : {false, true}) {
    // RELA and REL differ in record size and so in where the cuts fall.
    for (const bool rela : {false, true}) {
      expect_parts_make_the_table<ELF32>(big, rela);
      expect_parts_make_the_table<ELF64>(big, rela);
    }
  }
}

// The parameters are (64-bit, big-endian), as the word must be read in the width and byte order of
// the file.
class ImplicitAddends : public ::testing::TestWithParam<std::tuple<bool, bool>> {};
INSTANTIATE_TEST_SUITE_P(ClassesAndByteOrders, ImplicitAddends, ::testing::Combine(::testing::Bool(), ::testing::Bool()));

// A REL relocation written into a RELA table keeps the addend its word holds.
TEST_P(ImplicitAddends, AreReadFromThePatchedWord) {
  const auto [is64, big] = GetParam();
  std::unique_ptr<Binary> binary = library(is64, big, is64 ? MachineType::X86_64 : MachineType::I386);
  const unsigned w = is64 ? 8 : 4;
  const uint32_t word_type = 1;  // R_X86_64_64, R_386_32
  const uint32_t relative = 8;   // R_X86_64_RELATIVE, R_386_RELATIVE
  auto add = [&](uint64_t address, uint32_t type, RelocationEncoding encoding, int64_t addend) {
    const uint32_t machine = is64 ? 62 : 3;
    // The two classes use different record structs, and ELF32 narrows the address and addend to 32
    // bits.
    std::unique_ptr<Relocation> r =
        is64 ? std::make_unique<Relocation>(details::Elf64_Rela{address, type, addend}, RelocationPurpose::DYNAMIC,
                                            encoding, machine)
             : std::make_unique<Relocation>(details::Elf32_Rela{static_cast<uint32_t>(address), type,
                                                                static_cast<int32_t>(addend)},
                                            RelocationPurpose::DYNAMIC, encoding, machine);
    binary->relocations().push_back(std::move(r));
  };
  add(LOAD + 0x800, word_type, RelocationEncoding::REL, 0);
  add(LOAD + 0x800 + w, relative, RelocationEncoding::REL, 0);
  // Patches the same word as the first relocation but brings its own addend, so 0x55 must win over
  // the 0x1234 stored there.
  add(LOAD + 0x800, relative, RelocationEncoding::RELA, 0x55);
  // No relocation here has a symbol, so an empty index table is enough.
  const SymbolIndexes none;
  auto records = [&](bool rela) {
    std::vector<int64_t> addends;
    auto list = is64 ? table_records<ELF64>(*binary, in_dynamic_table, none, rela)
                     : table_records<ELF32>(*binary, in_dynamic_table, none, rela);
    for (const RelocationRecord& r : *list) {
      addends.push_back(r.addend);
    }
    return addends;
  };
  // The second value also checks sign extension: the ELF32 word 0xfffffff0 has to come back as -16
  // and not as 4294967280.
  EXPECT_EQ(records(true), (std::vector<int64_t>{0x1234, -16, 0x55}));
  // Without RELA the words are not read and the two REL records keep 0. The RELA one still carries
  // 0x55 in its record; the encoder leaves it out of the bytes.
  EXPECT_EQ(records(false), (std::vector<int64_t>{0, 0, 0x55})) << "REL tables write no addend";
}

TEST(RelocationTableWriters, RecordFormsOfThePltTable) {
  struct Case {
    bool is64;
    int64_t pltrel;  // -1: no DT_PLTREL
    bool rela;
  };
  // Without DT_PLTREL the class decides: REL for ELF32, RELA for ELF64. With it the entry's value
  // decides against the class if need be: 7 is DT_RELA and 17 is DT_REL.
  for (const Case& c : {Case{false, -1, false}, Case{true, -1, true}, Case{false, 7, true}, Case{true, 17, false},
                        Case{true, 7, true}}) {
    BinaryFactory factory(c.is64 ? ElfClass::ELF64 : ElfClass::ELF32, false);
    // A negative pltrel adds no entry, which differs from an entry with some value.
    if (c.pltrel >= 0) {
      factory.add_dynamic_entry(DynamicTag::PLTREL, static_cast<uint64_t>(c.pltrel));
    }
    const Binary& b = factory.binary();
    EXPECT_EQ(c.is64 ? plt_table_is_rela<ELF64>(b) : plt_table_is_rela<ELF32>(b), c.rela)
        << c.is64 << " " << c.pltrel;
  }
}

TEST(RelocationTableWriters, ATableThatDoesNotFitIsFoundBeforeAnyWrite) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_segment({.offset = 0, .file_size = 0x1000, .address = LOAD, .flags = 6});
  factory.add_dynamic_entry(DynamicTag::RELR, LOAD + 0x100);
  factory.add_dynamic_entry(DynamicTag::RELRSZ, 8);
  // The table of 16 bytes would fit at the first place but not here, so the check has to look at
  // every place of the table and not just the first.
  factory.add_dynamic_entry(DynamicTag::ANDROID_RELR, LOAD + 0xffc);  // 4 bytes before the end
  factory.add_dynamic_entry(DynamicTag::ANDROID_RELRSZ, 8);
  Binary& binary = factory.binary();
  // One table with two pairs of entries: the same bytes go to two addresses, and both size entries
  // are to follow.
  PreparedTable table(std::vector<uint8_t>(16, 0xab),
                      {TableEntries{DynamicTag::RELR, DynamicTag::RELRSZ},
                       TableEntries{DynamicTag::ANDROID_RELR, DynamicTag::ANDROID_RELRSZ}},
                      "RELR");
  EXPECT_EQ(check_table_fits(binary, table).error(), ErrorCode::BUILD_FAILED);

  // At LOAD + 0x200 both copies lie inside the segment and do not overlap.
  binary.get_dynamic_entry(DynamicTag::ANDROID_RELR)->set_value(LOAD + 0x200);
  ASSERT_TRUE(check_table_fits(binary, table).ok());
  // The table now has 17 bytes, while the size entries must still say 16: the counted size was
  // settled when the table was made.
  table.bytes.push_back(0);  // filler behind the table is written, not counted
  set_table_sizes(binary, table);
  write_prepared_table(binary, table);
  for (uint64_t at : {LOAD + 0x100, LOAD + 0x200}) {
    const std::span<const uint8_t> written = binary.get_content_from_virtual_address(at, 16);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), std::vector<uint8_t>(16, 0xab));
  }
  // Both entries go from 8 to 16, the size without the filler byte.
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::RELRSZ)->value(), 16u);
  EXPECT_EQ(binary.get_dynamic_entry(DynamicTag::ANDROID_RELRSZ)->value(), 16u);
}

// A table over pages of which some already hold its bytes and some do not, from an address
// inside a page: afterwards the table stands there whole, and nothing around it changed.
TEST(RelocationTableWriters, ATableIsWrittenWholeOverBytesPartlyItsOwn) {
  BinaryFactory factory(ElfClass::ELF64, false);
  factory.add_segment({.offset = 0, .file_size = 0x5000, .address = LOAD, .flags = 6});
  std::vector<uint8_t> old_bytes(0x5000);
  for (size_t i = 0; i < old_bytes.size(); ++i) {
    // Neighbouring bytes differ by 7, so content written one byte off would not match.
    old_bytes[i] = static_cast<uint8_t>(i * 7);
  }
  factory.write_bytes(0, old_bytes);
  factory.add_dynamic_entry(DynamicTag::RELA, LOAD + 0x123);
  factory.add_dynamic_entry(DynamicTag::RELASZ, 0x3000);
  Binary& binary = factory.binary();
  // Starts as a copy of what the segment holds from 0x123 to 0x3123, so the table differs from it
  // only in the three bytes flipped below.
  std::vector<uint8_t> table(old_bytes.begin() + 0x123, old_bytes.begin() + 0x3123);
  table[0x10] ^= 1;      // the first, partial page
  // With pages of 0x1000 bytes, table offset 0x1f00 is segment offset 0x2023, in the third page.
  // The second page, 0x1000 to 0x1fff, already holds the table's bytes.
  table[0x1f00] ^= 1;    // a page in the middle; the one before it stays
  table.back() ^= 1;     // the last, partial page
  write_prepared_table(binary, PreparedTable(table, {TableEntries{DynamicTag::RELA, DynamicTag::RELASZ}}, "DT_RELA"));
  std::vector<uint8_t> expected = old_bytes;
  std::copy(table.begin(), table.end(), expected.begin() + 0x123);
  // Reads the whole segment, not only the table's range, so a stray write before 0x123 or behind
  // 0x3123 would be found.
  const std::span<const uint8_t> content = binary.get_content_from_virtual_address(LOAD, 0x5000);
  EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.end()), expected);
}

}  // namespace
}  // namespace morv
