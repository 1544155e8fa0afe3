// Placement: grown tables get new space on their alignment and every reference follows; the
// section-name table, the .strtab and the .symtab move to new sections at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "support/binary_factory.hpp"
#include "support/builder_configs.hpp"
#include "support/captured_log.hpp"
#include "support/elf_invariants.hpp"
#include "support/fixtures.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// The lines of `readelf -sW` that name symbols, without their section index column.
std::multiset<std::string> symbol_lines(const std::string& path) {
  const CommandResult result = run_command({"readelf", "-sW", path});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // A multiset, because several symbols may give the same line, and losing one of them has to
  // show.
  std::multiset<std::string> lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string num, value, size, type, bind, vis, ndx, name;
    // Symbol rows begin with a number and a colon, as "12:". The column heading "Num:" passes too,
    // which does no harm since both files print it. The section index is read but left out of the
    // result, because the move renumbers sections.
    if (fields >> num >> value >> size >> type >> bind >> vis >> ndx && num.back() == ':') {
      std::getline(fields, name);
      lines.insert(value + " " + size + " " + type + " " + bind + " " + vis + name);
    }
  }
  return lines;
}

// A set drops order and repeats, so this comparison notices a lost or new name but not a section
// that changed its place.
std::set<std::string> section_names(const Binary& binary) {
  std::set<std::string> names;
  for (const auto& section : binary.sections()) {
    names.insert(section->name());
  }
  return names;
}

class Placement : public testing::Test {
 protected:
  // Runs also when an ASSERT leaves the test early, so the last output doesn't stay beside the
  // fixtures. The error_code form keeps a failed removal from throwing out of the destructor.
  ~Placement() override {
    std::error_code ec;
    fs::remove(output_, ec);
  }
  std::string output_;
};

// With force_relocation the three tables go to new sections behind the content; the section
// indexes the symbols hold follow, and the programs still run.
TEST_F(Placement, ForcedSymbolAndNameTablesMoveBehindTheContent) {
  size_t moved = 0;
  for (const FixtureInfo& fixture : load_manifest()) {
    if (fixture.type == "REL") {
      continue;
    }
    SCOPED_TRACE(fixture.name);
    const std::string input = fixture_path(fixture.name);
    output_ = input + ".placed-" + std::to_string(getpid());
    std::unique_ptr<Binary> binary = Parser::parse(input);
    ASSERT_NE(binary, nullptr);
    const bool has_symtab = binary->get_symtab_section() != nullptr;
    const uint64_t old_symtab = has_symtab ? binary->get_symtab_section()->offset() : 0;
    // Taken before write(), as are the facts about the symbol table above, so that they describe
    // the input and not a model the build has worked on.
    const std::set<std::string> names = section_names(*binary);
    BuilderConfig config = only_switches({&BuilderConfig::rebuild_symtab});
    config.force_relocation = true;
    Status written;
    const std::string log = captured_log([&] { written = binary->write(output_, config); });
    ASSERT_TRUE(written.ok()) << log;
    std::unique_ptr<Binary> built = Parser::parse(output_);
    ASSERT_NE(built, nullptr);
    EXPECT_ELF_INVARIANTS(*built);
    EXPECT_EQ(section_names(*built), names);
    // Without sections this wraps around to the largest index; both uses below are reached only
    // when there is a section.
    const uint32_t last = static_cast<uint32_t>(built->sections().size() - 1);
    if (has_symtab) {
      ++moved;
      // With a .symtab, that table is the last section; without one, the section-name table takes
      // the last place.
      EXPECT_EQ(built->get_symtab_section(), built->sections()[last].get());
      EXPECT_GT(built->get_symtab_section()->offset(), old_symtab);
      EXPECT_EQ(symbol_lines(output_), symbol_lines(input));
    } else if (!built->sections().empty()) {
      EXPECT_EQ(built->header().section_name_table_idx(), last);
    }
    if (fixture.runnable()) {
      fs::permissions(output_, fs::perms::owner_all, fs::perm_options::add);
      std::vector<std::string> argv = fixture_run_argv(fixture);
      // The run command ends with the program's path, so replacing the last argument runs the
      // output the same way as the fixture.
      argv.back() = output_;
      const CommandResult run = run_command(argv);
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_NE(run.out.find(fixture.output), std::string::npos) << run.out;
    }
    fs::remove(output_);
  }
  // Guards against a manifest with few symbol tables, where the loop would pass without testing
  // much.
  EXPECT_GE(moved, 20u);
}

// An absent entry reads as 0, the same as an entry whose value is 0.
uint64_t entry_value(const Binary& binary, DynamicTag tag) {
  const DynamicEntry* entry = binary.get_dynamic_entry(tag);
  return entry != nullptr ? entry->value() : 0;
}

// The tables land back to back in the new segments, each on its own alignment, and the
// entries, sections and segments that name them follow.
TEST(PlaceTables, GrownTablesGoToNewSegmentsOnTheirAlignment) {
  std::unique_ptr<Binary> binary = Parser::parse(fixture_path("x86_64/pie"));
  ASSERT_NE(binary, nullptr);
  const size_t loads_before = std::count_if(binary->segments().begin(), binary->segments().end(),
                                            [](const auto& s) { return s->type() == SegmentType::LOAD; });
  const uint64_t dynsym_size = binary->parsed_sizes().dynsym_size;
  // With the switches off, the layout is left to the requests set by hand below. A non-zero new
  // size asks for a move even when it equals the old size.
  Builder builder(*binary, every_switch_off());
  ExeLayout& layout = *builder.exe_layout();
  layout.new_dynsym_size = dynsym_size;
  layout.move_dynstr = true;
  layout.raw_dynstr.assign(37, 0);  // an odd size puts the next table off its alignment
  layout.new_versym_size = binary->parsed_sizes().versym_size;
  layout.new_dynamic_size = binary->parsed_sizes().dynamic_size;
  // Fetched before the move and checked after it: relocate() has to update these section objects
  // in place.
  const Section* dynsym = binary->get_section(".dynsym");
  const Section* dynamic = binary->get_dynamic_section();
  ASSERT_TRUE(layout.relocate<ELF64>().ok());

  const size_t loads_after = std::count_if(binary->segments().begin(), binary->segments().end(),
                                           [](const auto& s) { return s->type() == SegmentType::LOAD; });
  // One new segment is read-only (flags 4) and one is readable and writable (flags 6); the dynamic
  // table goes to the second.
  EXPECT_EQ(loads_after, loads_before + 2);
  const uint64_t r = entry_value(*binary, DynamicTag::SYMTAB);
  const Segment* r_segment = binary->segment_from_virtual_address(r);
  ASSERT_NE(r_segment, nullptr);
  // The symbol table is placed first, so its address is also the start of the read-only segment.
  EXPECT_EQ(r_segment->virtual_address(), r);
  EXPECT_EQ(r_segment->flags(), 4u);
  EXPECT_EQ(dynsym->virtual_address(), r);
  EXPECT_EQ(dynsym->offset(), *binary->virtual_address_to_offset(r));
  EXPECT_EQ(entry_value(*binary, DynamicTag::STRTAB), r + dynsym_size);
  EXPECT_EQ(entry_value(*binary, DynamicTag::STRSZ), 37u);
  const uint64_t versym = entry_value(*binary, DynamicTag::VERSYM);
  // Version entries are two bytes wide, so the address is rounded up to an even one. With r = 4096
  // and a dynsym of 240 bytes, the strings end at 4096 + 240 + 37 = 4373 and the versions start at
  // 4374.
  EXPECT_EQ(versym, (r + dynsym_size + 37 + 1) / 2 * 2);
  // The segment has to reach the end of the last table placed in it; it may be longer.
  EXPECT_GE(r_segment->physical_size(), versym + layout.new_versym_size - r);

  const Segment* pt_dynamic = binary->get_segment(SegmentType::DYNAMIC);
  const Segment* rw_segment = binary->segment_from_virtual_address(pt_dynamic->virtual_address());
  EXPECT_EQ(rw_segment->virtual_address(), pt_dynamic->virtual_address());
  EXPECT_EQ(rw_segment->flags(), 6u);
  EXPECT_EQ(dynamic->virtual_address(), pt_dynamic->virtual_address());
  EXPECT_EQ(pt_dynamic->physical_size(), layout.new_dynamic_size);
  EXPECT_ELF_INVARIANTS(*binary);
}

// In a shared library the relocations that patch the slots of a moved init array follow it.
TEST(PlaceTables, AMovedInitArrayTakesItsSlotRelocationsAlong) {
  std::unique_ptr<Binary> binary = Parser::parse(fixture_path("x86_64/pie"));
  ASSERT_NE(binary, nullptr);
  const uint64_t old_array = entry_value(*binary, DynamicTag::INIT_ARRAY);
  const uint64_t size = entry_value(*binary, DynamicTag::INIT_ARRAYSZ);
  // An empty array would leave the slot loop below with nothing to check.
  ASSERT_NE(size, 0u);
  Builder builder(*binary, every_switch_off());
  ExeLayout& layout = *builder.exe_layout();
  // The size stays the same, so only the address changes and each old slot has one new slot at the
  // same distance from the start.
  layout.new_init_array_size = size;
  std::string log = captured_log([&] { EXPECT_TRUE(layout.relocate<ELF64>().ok()); });
  // The move succeeds and still logs this warning.
  EXPECT_NE(log.find("Relocating .init_array might not work on Linux."), std::string::npos) << log;
  const uint64_t new_array = entry_value(*binary, DynamicTag::INIT_ARRAY);
  EXPECT_NE(new_array, old_array);
  // Slots are 8 bytes in ELF64. An array of 16 bytes has slots 0 and 8, and for both the
  // relocation must have left the old address and appeared at the new one.
  for (uint64_t slot = 0; slot < size; slot += 8) {
    const bool old_patched = std::any_of(binary->relocations().begin(), binary->relocations().end(),
                                         [&](const auto& r) { return r->address() == old_array + slot; });
    const bool new_patched = std::any_of(binary->relocations().begin(), binary->relocations().end(),
                                         [&](const auto& r) { return r->address() == new_array + slot; });
    EXPECT_FALSE(old_patched) << slot;
    EXPECT_TRUE(new_patched) << slot;
  }
  EXPECT_EQ(binary->get_section_by_type(SectionType::INIT_ARRAY)->virtual_address(), new_array);
}

// A core file gets no new segment, and the dynamic table of a MIPS file stays where _DYNAMIC
// and the GOT expect it: both builds fail before anything moves.
TEST(PlaceTables, CoreFilesAndTheMipsDynamicTableCannotMove) {
  BinaryFactory core(ElfClass::ELF64, false, FileType::CORE);
  Builder core_builder(core.binary(), every_switch_off());
  core_builder.exe_layout()->new_dynsym_size = 24;
  std::string log = captured_log([&] { EXPECT_FALSE(core_builder.exe_layout()->relocate<ELF64>().ok()); });
  EXPECT_NE(log.find("Can't add a new R-Segment"), std::string::npos) << log;

  BinaryFactory mips(ElfClass::ELF32, true, FileType::DYN, MachineType::MIPS);
  mips.add_segment({.type = SegmentType::DYNAMIC, .offset = 0x100, .file_size = 0x80, .address = 0x100});
  Builder mips_builder(mips.binary(), every_switch_off());
  // Twice the 0x80 bytes the segment has now, so the table can't be written back in its old place.
  mips_builder.exe_layout()->new_dynamic_size = 0x100;
  const size_t segments = mips.binary().segments().size();
  log = captured_log([&] { EXPECT_FALSE(mips_builder.exe_layout()->relocate<ELF32>().ok()); });
  EXPECT_NE(log.find("dynamic table of a MIPS file can't move"), std::string::npos) << log;
  // An equal count shows that the refusal came before a segment was added.
  EXPECT_EQ(mips.binary().segments().size(), segments);
}

}  // namespace
}  // namespace morv::test
