// Hand-made hostile files, one per limit of the parser: each parses in under 2 s and 512 MB,
// logs the limit's warning, and gives a Binary. Each parse runs in a child process, so that its
// time and peak memory are its own.
#include <gtest/gtest.h>

#include <functional>

#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "parser/elf_image.hpp"
#include "parser/hostile/bounded_parse.hpp"

namespace morv::test {
namespace {

constexpr uint64_t RUN = 4 << 20;  // a run of 4 MB without a NUL

// Every section header has name index 0, which points at the start of the 4 MB run, so each name
// read in full would be 4 MB long. For 65535 sections that is about 256 GB, which is why the names
// need a common budget.
TEST(ParserHostile, SectionNamesIntoOneLongRun) {
  ElfImage img(true, false);
  img.put(0x1000, std::vector<uint8_t>(RUN, 'A'));
  img.e_shoff = 0x1000 + RUN;
  img.sections.assign(65535, ImageSection{0, 1, 0, 0, 0, 0});
  img.sections[1] = {0, 3, 0, 0, 0x1000, RUN};
  img.e_shstrndx = 1;
  // The whole table must survive: when the budget is spent, later sections lose only their names,
  // and the last section shows this.
  expect_bounded_parse(img.write("names"), "add up to more bytes than it can hold", [](const Binary& binary) {
    return binary.sections().size() == 65535 && binary.sections().back()->name().empty();
  });
}

// The same attack on memory through DT_NEEDED: 49998 library names all start at string offset 0
// and share one run.
TEST(ParserHostile, DynamicNamesIntoOneLongRun) {
  ElfImage img(true, false);
  const uint64_t table = 0x1000;
  const uint64_t records = 50000;
  const uint64_t run = table + records * 16;
  img.put_dyn(table, 5, run);  // DT_STRTAB at the run; no DT_STRSZ
  for (uint64_t i = 1; i + 1 < records; ++i) {
    img.put_dyn(table + i * 16, 1, 0);
  }
  img.put_dyn(table + (records - 1) * 16, 0, 0);
  img.put(run, std::vector<uint8_t>(RUN, 'A'));
  const uint64_t size = run + RUN;
  img.e_phoff = 64;
  // The PT_LOAD maps the file at address 0, so addresses equal file offsets and the value of
  // DT_STRTAB leads straight to the run.
  img.segments.push_back({1, 4, 0, 0, 0, size, size, 0x1000});
  img.segments.push_back({2, 4, table, table, table, records * 16, records * 16, 8});
  expect_bounded_parse(img.write("dynnames"), "add up to more bytes than it can hold", [](const Binary& binary) {
    // Entry 0 is DT_STRTAB and entry 49999 is DT_NULL, so 49998 is the last library name.
    const auto* last = dynamic_cast<const DynamicEntryLibrary*>(binary.dynamic_entries()[49998].get());
    return binary.dynamic_entries().size() == 50000 && last != nullptr && last->name().empty();
  });
}

// The 10000 PT_INTERP segments share the same 4 MB, about 39 GB if each were copied. Their headers
// end at 64 + 10000 * 56 = 560064, below the run at 0x100000.
TEST(ParserHostile, InterpretersOverOneLongRun) {
  ElfImage img(true, false);
  const uint64_t run_at = 0x100000;
  img.put(run_at, std::vector<uint8_t>(RUN, 'A'));
  img.e_phoff = 64;
  img.segments.assign(10000, ImageSegment{3, 4, run_at, 0, 0, RUN, RUN, 1});
  expect_bounded_parse(img.write("interps"), "add up to more bytes than it can hold");
}

TEST(ParserHostile, SectionWhoseEndWrapsAroundIsOutsideTheFile) {
  ElfImage img(true, false);
  img.e_shoff = 0x100;
  img.sections.resize(2);
  // The offset is 0xfffffffffffffff0, and adding 0x20 wraps to 0x10. A check of the end alone
  // would take that for a range inside the file.
  img.sections[1] = {0, 1, 0, 0, ~uint64_t{0} - 0xf, 0x20};
  expect_bounded_parse(img.write("wrap"), "Can't access the content of section #1", [](const Binary& binary) {
    return binary.data_handler()->nodes().empty() && binary.data_handler()->size() < 0x1000;
  });
}

// Each segment spans addresses 0 to 2^62 and each section lies at 0x1000, so all 655 million pairs
// would match. The links must stop at 2^19 = 524288, about eight segments' worth, while all
// segments are kept.
TEST(ParserHostile, TenThousandSegmentsBySixtyFiveThousandSections) {
  ElfImage img(true, false);
  img.e_phoff = 64;
  img.segments.assign(10000, ImageSegment{1, 4, 0, 0, 0, 0, uint64_t{1} << 62, 0x1000});
  img.e_shoff = 64 + 10000 * 56;
  img.sections.assign(65535, ImageSection{0, 8, 2, 0x1000, 0, 0x10});
  expect_bounded_parse(img.write("links"), "Too many sections and segments", [](const Binary& binary) {
    uint64_t links = 0;
    for (const auto& segment : binary.segments()) {
      links += segment->sections().size();
    }
    return binary.segments().size() == 10000 && links > 0 && links <= (uint64_t{1} << 19);
  });
}

TEST(ParserHostile, ArrayCountFromTheFileReservesOnlyWhatTheFileHolds) {
  ElfImage img(true, false);
  img.put_dyn(0x400, 25, 0x800);                 // DT_INIT_ARRAY
  img.put_dyn(0x410, 27, uint64_t{0xffffffff} * 8);  // DT_INIT_ARRAYSZ: 2^32 - 1 elements
  img.put_dyn(0x420, 0, 0);
  img.resize(0x1000);
  img.e_phoff = 64;
  img.segments.push_back({1, 4, 0, 0, 0, 0x1000, 0x1000, 0x1000});
  img.segments.push_back({2, 4, 0x400, 0x400, 0x400, 0x30, 0x30, 8});
  expect_bounded_parse(img.write("array"), "", [](const Binary& binary) {
    const auto* array = dynamic_cast<const DynamicEntryArray*>(binary.dynamic_entries()[0].get());
    // The array starts at 0x800 and the file ends at 0x1000, so 256 elements can be read whatever
    // the size entry claims.
    return array != nullptr && array->array().size() == (0x1000 - 0x800) / 8;
  });
}

TEST(ParserHostile, SectionTableCountFromTheFileReservesOnlyWhatTheFileHolds) {
  ElfImage img(true, false);
  img.e_shoff = 0x100;
  img.e_shnum = 65535;
  img.sections.resize(2);
  // Headers 0 and 1 are real, so reading stops at the third, whose index is 2.
  expect_bounded_parse(img.write("shnum"), "Can't parse section #02",
                 [](const Binary& binary) { return binary.sections().size() == 2; });
}

}  // namespace
}  // namespace morv::test
