// The Mach-O structural hash: which members each visit feeds, in which order, and the
// derived values it feeds in place of raw members.
#include "other_formats/macho_hash.hpp"

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "other_formats/macho/macho_operations.hpp"
#include "other_formats/macho/macho_shapes.hpp"
#include "parser/log_capture.hpp"
#include "support/hash_changes.hpp"

namespace morv::macho {
namespace {

// The hash-change tables and leaf folds.
using namespace test;

// Pins the Mach-O hash in two ways. Some tests rebuild the expected value by hand with folded,
// fold_into and process, which fixes both the members fed and their order. Others use tables of
// single edits: expect_each_change_differs wants a new hash after an edit, and
// expect_each_change_ignored wants the same one. The last tests check helpers whose derived
// results are fed in place of raw members: a section's segment name, the scattered value and the
// rebase target. macho_value runs the Mach-O hasher alone, without the combining done by
// hash_object.
uint32_t macho_value(const Object& object) { return test::value_of<MachOHash>(object); }

// The part the command rows share: command, size, raw data, then offset. The expected hashes of
// commands start from it and add their own members after it, so a change in its order shifts those
// hashes too.
Hash load_command_fold(const LoadCommand& c) {
  Hash h = folded({c.command, c.command_size});
  h.process(c.data).process(size_t{c.command_offset});
  return h;
}

TEST(MachOHash, CommandRowsFeedTheLoadCommandFirst) {
  DylibCommand dylib;
  dylib.command = 0xC;
  dylib.command_size = 56;
  dylib.data = {1, 2, 3};
  dylib.command_offset = 0x20;
  dylib.name = "/usr/lib/libSystem.B.dylib";
  dylib.timestamp = 2;
  dylib.current_version = 0x050C0304;  // 1292.3.4
  dylib.compatibility_version = 0x00010000;
  Hash expected = load_command_fold(dylib);
  // The name goes in before the numbers, and the timestamp 2 comes ahead of the versions.
  expected.process(dylib.name).process(size_t{2});
  // A packed version is fed as three numbers, the upper 16 bits and then the two low bytes:
  // 0x050C0304 becomes 0x50C, 3, 4 and 0x00010000 becomes 1, 0, 0.
  fold_into(expected, {0x50C, 3, 4, 1, 0, 0});
  EXPECT_EQ(macho_value(dylib), expected.value());
  // The Mach-O value is combined last, after a zero for each of the other two formats.
  EXPECT_EQ(hash_object(dylib), Hash::combine(Hash::combine(Hash::combine(0, 0), 0), expected.value()));

  RecordListCommand list;
  // The seven numbers belong to the command itself; the records follow them as objects, one by one
  // in list order.
  list.fields = {1, 2, 3, 4, 5, 6, 7};
  list.records = {MachOCommandRecord(8, 9, 10, 11), MachOCommandRecord(12, 13, 14, 15)};
  expected = load_command_fold(list);
  fold_into(expected, {1, 2, 3, 4, 5, 6, 7});
  for (const auto& record : list.records) {
    // A record's own hash is the fold of its four values. Checking that here means a failure of
    // the list below points at the list and not at its records.
    EXPECT_EQ(
        macho_value(record),
        folded({record.values()[0], record.values()[1], record.values()[2], record.values()[3]}).value());
    expected.process(record);
  }
  EXPECT_EQ(macho_value(list), expected.value());
}

TEST(MachOHash, HeaderSymbolAndSectionFolds) {
  Header header;
  header.magic = 0xFEEDFACF;
  header.cpu_type = 7;
  header.reserved = 9;
  // Eight numbers in a fixed order. The values 7 and 9 mark the second and the eighth place, and
  // the members left unset are fed as zeros rather than skipped.
  EXPECT_EQ(macho_value(header), folded({0xFEEDFACF, 7, 0, 0, 0, 0, 0, 9}).value());

  Symbol symbol;
  symbol.name = "_main";
  symbol.value = 0x1'0000'3F00;
  symbol.type = 0xFF;  // only the N_TYPE bits 0x0E are fed
  symbol.numberof_sections = 1;
  symbol.description = 0x10;
  Hash expected;
  expected.process(symbol.name);
  // The order after the name is value, the unset size, masked type, section number and
  // description. 0xFF & 0x0E gives the 0x0E in the third place.
  for (size_t v : {size_t{0x1'0000'3F00}, size_t{0}, size_t{0x0E}, size_t{1}, size_t{0x10}})
    expected.process(v);
  EXPECT_EQ(macho_value(symbol), expected.value());

  Section section;
  section.content = {0xC3};
  section.segment_name = "__TEXT";
  section.virtual_address = 0x4000;
  // The flags enter twice, once with the low byte cleared and once whole at the end. The low byte
  // is 0 here, so both come out as 0x80000400.
  section.flags = 0x80000400;
  section.reserved2 = 5;
  expected = Hash();
  // The content goes in before the segment name. No segment is attached, so the stored name is the
  // one fed.
  expected.process(section.content).process(std::string("__TEXT"));
  fold_into(expected, {0x4000, 0, 0, 0, 0x80000400 & 0xFFFFFF00, 0, 0, 5, 0, 0x80000400});
  EXPECT_EQ(macho_value(section), expected.value());
}

// Each row edits one member of a fresh object and must move the hash away from that of the
// unedited one. The new value has to differ from the member's default, or the row would compare
// two equal objects. A member newly fed to the hash needs a row here or in one of the tests below.
TEST(MachOHash, FedMembersChangeTheHash) {
  expect_each_change_differs(fresh<Header>(),
                             std::vector<Change<Header>>{{"magic", [](auto& h) { h.magic = 1; }},
                                                         {"cpu_type", [](auto& h) { h.cpu_type = 1; }},
                                                         {"cpu_subtype", [](auto& h) { h.cpu_subtype = 1; }},
                                                         {"file_type", [](auto& h) { h.file_type = 1; }},
                                                         {"nb_cmds", [](auto& h) { h.nb_cmds = 1; }},
                                                         {"sizeof_cmds", [](auto& h) { h.sizeof_cmds = 1; }},
                                                         {"flags", [](auto& h) { h.flags = 1; }},
                                                         {"reserved", [](auto& h) { h.reserved = 1; }}});
  // The added command and symbol are default objects, so their presence alone has to count.
  expect_each_change_differs(
      fresh<Binary>(),
      std::vector<Change<Binary>>{
          {"header", [](auto& b) { b.header.magic = 1; }},
          {"command", [](auto& b) { b.commands.push_back(std::make_unique<UnknownCommand>()); }},
          {"symbol", [](auto& b) { b.symbols.emplace_back(); }}});
  // The data row adds a single zero byte: an empty block and a block holding a zero must not hash
  // alike. The uuid row edits index 15, the last byte, to show that the hash reaches the end of
  // the array.
  expect_each_change_differs(
      fresh<UUIDCommand>(),
      std::vector<Change<UUIDCommand>>{{"command", [](auto& c) { c.command = 0x1B; }},
                                       {"command_size", [](auto& c) { c.command_size = 24; }},
                                       {"data", [](auto& c) { c.data = {0}; }},
                                       {"command_offset", [](auto& c) { c.command_offset = 1; }},
                                       {"uuid", [](auto& c) { c.uuid[15] = 1; }}});
  expect_each_change_differs(
      fresh<SymbolCommand>(),
      std::vector<Change<SymbolCommand>>{{"symbol_offset", [](auto& c) { c.symbol_offset = 1; }},
                                         {"numberof_symbols", [](auto& c) { c.numberof_symbols = 1; }},
                                         {"strings_offset", [](auto& c) { c.strings_offset = 1; }},
                                         {"strings_size", [](auto& c) { c.strings_size = 1; }}});
  // The base row edits a member of the shared load-command part, to show that this type feeds that
  // part as well as its own members.
  expect_each_change_differs(
      fresh<SegmentCommand>(),
      std::vector<Change<SegmentCommand>>{
          {"base", [](auto& c) { c.command = 0x19; }},
          {"name", [](auto& c) { c.name = "__DATA"; }},
          {"virtual_address", [](auto& c) { c.virtual_address = 1; }},
          {"virtual_size", [](auto& c) { c.virtual_size = 1; }},
          {"file_size", [](auto& c) { c.file_size = 1; }},
          {"file_offset", [](auto& c) { c.file_offset = 1; }},
          {"max_protection", [](auto& c) { c.max_protection = 1; }},
          {"init_protection", [](auto& c) { c.init_protection = 1; }},
          {"numberof_sections", [](auto& c) { c.numberof_sections = 1; }},
          {"flags", [](auto& c) { c.flags = 1; }},
          {"content", [](auto& c) { c.content = {1}; }},
          {"section", [](auto& c) { c.sections.push_back(std::make_unique<Section>()); }}});
  // The flags have two rows because the low byte is split off: 1 vanishes under the mask
  // 0xFFFFFF00 and 0x100 survives it, yet both edits must change the result.
  expect_each_change_differs(
      fresh<Section>(),
      std::vector<Change<Section>>{
          {"content", [](auto& s) { s.content = {1}; }},
          {"segment_name", [](auto& s) { s.segment_name = "__TEXT"; }},
          {"virtual_address", [](auto& s) { s.virtual_address = 1; }},
          {"alignment", [](auto& s) { s.alignment = 1; }},
          {"relocation_offset", [](auto& s) { s.relocation_offset = 1; }},
          {"numberof_relocations", [](auto& s) { s.numberof_relocations = 1; }},
          {"flags type byte", [](auto& s) { s.flags = 1; }},
          {"flags attributes", [](auto& s) { s.flags = 0x100; }},
          {"reserved1", [](auto& s) { s.reserved1 = 1; }},
          {"reserved2", [](auto& s) { s.reserved2 = 1; }},
          {"reserved3", [](auto& s) { s.reserved3 = 1; }},
          {"relocation", [](auto& s) { s.relocations.push_back(std::make_unique<RelocationDyld>()); }}});
  expect_each_change_differs(fresh<MainCommand>(), std::vector<Change<MainCommand>>{
                                                       {"entrypoint", [](auto& c) { c.entrypoint = 1; }},
                                                       {"stack_size", [](auto& c) { c.stack_size = 1; }}});
  // The first and the last of the 18 numbers stand for the whole array; a fold that starts late or
  // stops early fails one of them.
  expect_each_change_differs(fresh<DynamicSymbolCommand>(), std::vector<Change<DynamicSymbolCommand>>{
                                                                {"first", [](auto& c) { c.fields[0] = 1; }},
                                                                {"last", [](auto& c) { c.fields[17] = 1; }}});
  // The two versions hit separate parts of the split: 1 becomes 0, 0, 1 and 0x10000 becomes 1, 0,
  // 0.
  expect_each_change_differs(
      fresh<DylibCommand>(),
      std::vector<Change<DylibCommand>>{
          {"name", [](auto& c) { c.name = "x"; }},
          {"timestamp", [](auto& c) { c.timestamp = 1; }},
          {"current low byte", [](auto& c) { c.current_version = 1; }},
          {"compatibility major", [](auto& c) { c.compatibility_version = 0x10000; }}});
  // 0x02 lies inside the mask 0x0E. An edit to 0x01 would be masked to 0 and leave the hash as it
  // was.
  expect_each_change_differs(
      fresh<Symbol>(), std::vector<Change<Symbol>>{{"name", [](auto& s) { s.name = "x"; }},
                                                   {"value", [](auto& s) { s.value = 1; }},
                                                   {"size", [](auto& s) { s.size = 1; }},
                                                   {"type N_TYPE bits", [](auto& s) { s.type = 0x02; }},
                                                   {"section", [](auto& s) { s.numberof_sections = 1; }},
                                                   {"description", [](auto& s) { s.description = 1; }}});
  expect_each_change_differs(fresh<DataCodeEntry>(),
                             std::vector<Change<DataCodeEntry>>{{"offset", [](auto& e) { e.offset = 1; }},
                                                                {"length", [](auto& e) { e.length = 1; }},
                                                                {"kind", [](auto& e) { e.kind = 1; }}});
  // An entry with default members still lengthens the list, and that has to show in the hash.
  expect_each_change_differs(fresh<DataInCode>(), std::vector<Change<DataInCode>>{
                                                      {"data_offset", [](auto& c) { c.data_offset = 1; }},
                                                      {"data_size", [](auto& c) { c.data_size = 1; }},
                                                      {"entry", [](auto& c) { c.entries.emplace_back(); }}});
  // The data range and the list of functions are separate inputs, so an edit to one has to show
  // while the other stays the same.
  expect_each_change_differs(
      fresh<FunctionStarts>(),
      std::vector<Change<FunctionStarts>>{{"data_offset", [](auto& c) { c.data_offset = 1; }},
                                          {"data_size", [](auto& c) { c.data_size = 1; }},
                                          {"function", [](auto& c) { c.functions = {0x1000}; }}});
  expect_each_change_differs(
      fresh<FilesetEntry>(),
      std::vector<Change<FilesetEntry>>{{"name", [](auto& e) { e.name = "x"; }},
                                        {"virtual_address", [](auto& e) { e.virtual_address = 1; }},
                                        {"file_offset", [](auto& e) { e.file_offset = 1; }}});
}

// The command rows that feed one name, a data range or a fixed list of numbers.
TEST(MachOHash, SmallCommandRowsFeedTheirMembers) {
  // The base rows edit the command number, which is part of the shared fold, so a type that fed
  // just its own name would fail here.
  expect_each_change_differs(fresh<DylinkerCommand>(),
                             std::vector<Change<DylinkerCommand>>{{"base", [](auto& c) { c.command = 1; }},
                                                                  {"name", [](auto& c) { c.name = "x"; }}});
  expect_each_change_differs(fresh<SubFramework>(), std::vector<Change<SubFramework>>{
                                                        {"base", [](auto& c) { c.command = 1; }},
                                                        {"umbrella", [](auto& c) { c.umbrella = "x"; }}});
  expect_each_change_differs(fresh<RPathCommand>(),
                             std::vector<Change<RPathCommand>>{{"base", [](auto& c) { c.command = 1; }},
                                                               {"path", [](auto& c) { c.path = "x"; }}});
  expect_each_change_differs(fresh<DyldEnvironment>(),
                             std::vector<Change<DyldEnvironment>>{{"base", [](auto& c) { c.command = 1; }},
                                                                  {"value", [](auto& c) { c.value = "x"; }}});
  // The single row edits the raw data of the shared part, where the other base rows of this test
  // edit the command number.
  expect_each_change_differs(fresh<UnknownCommand>(),
                             std::vector<Change<UnknownCommand>>{{"base", [](auto& c) { c.data = {1}; }}});
  // The range and the bytes are independent inputs: the offset or size can change while the
  // content stays, and the reverse.
  expect_each_change_differs(fresh<CodeSignature>(), std::vector<Change<CodeSignature>>{
                                                         {"base", [](auto& c) { c.command = 1; }},
                                                         {"offset", [](auto& c) { c.data_offset = 1; }},
                                                         {"size", [](auto& c) { c.data_size = 1; }},
                                                         {"bytes", [](auto& c) { c.content = {1}; }}});
  expect_each_change_differs(fresh<SegmentSplitInfo>(), std::vector<Change<SegmentSplitInfo>>{
                                                            {"base", [](auto& c) { c.command = 1; }},
                                                            {"offset", [](auto& c) { c.data_offset = 1; }},
                                                            {"size", [](auto& c) { c.data_size = 1; }},
                                                            {"bytes", [](auto& c) { c.content = {1}; }}});
  expect_each_change_differs(fresh<DyldChainedFixups>(), std::vector<Change<DyldChainedFixups>>{
                                                             {"offset", [](auto& c) { c.data_offset = 1; }},
                                                             {"size", [](auto& c) { c.data_size = 1; }},
                                                             {"bytes", [](auto& c) { c.content = {1}; }}});
  expect_each_change_differs(fresh<DyldExportsTrie>(), std::vector<Change<DyldExportsTrie>>{
                                                           {"offset", [](auto& c) { c.data_offset = 1; }},
                                                           {"size", [](auto& c) { c.data_size = 1; }},
                                                           {"bytes", [](auto& c) { c.content = {1}; }}});
  // A block without an offset or size row: the content is the one input checked here.
  expect_each_change_differs(fresh<RawBlock>(),
                             std::vector<Change<RawBlock>>{{"bytes", [](auto& c) { c.content = {1}; }}});
  expect_each_change_differs(fresh<VersionMin>(),
                             std::vector<Change<VersionMin>>{{"base", [](auto& c) { c.command = 1; }},
                                                             {"version", [](auto& c) { c.version = 1; }},
                                                             {"sdk", [](auto& c) { c.sdk = 1; }}});
  expect_each_change_differs(fresh<TwoLevelHints>(), std::vector<Change<TwoLevelHints>>{
                                                         {"base", [](auto& c) { c.command = 1; }},
                                                         {"offset", [](auto& c) { c.offset = 1; }},
                                                         {"hints", [](auto& c) { c.numberof_hints = 1; }}});
  expect_each_change_differs(fresh<EncryptionInfo>(), std::vector<Change<EncryptionInfo>>{
                                                          {"base", [](auto& c) { c.command = 1; }},
                                                          {"offset", [](auto& c) { c.crypt_offset = 1; }},
                                                          {"size", [](auto& c) { c.crypt_size = 1; }},
                                                          {"id", [](auto& c) { c.crypt_id = 1; }}});
  // Indexes 0 and 4 are the two ends of the array, and BuildVersion below does the same with 0 and
  // 5.
  expect_each_change_differs(fresh<Routine>(),
                             std::vector<Change<Routine>>{{"base", [](auto& c) { c.command = 1; }},
                                                          {"first", [](auto& c) { c.fields[0] = 1; }},
                                                          {"last", [](auto& c) { c.fields[4] = 1; }}});
  expect_each_change_differs(fresh<BuildVersion>(),
                             std::vector<Change<BuildVersion>>{{"base", [](auto& c) { c.command = 1; }},
                                                               {"first", [](auto& c) { c.fields[0] = 1; }},
                                                               {"last", [](auto& c) { c.fields[5] = 1; }}});
  expect_each_change_differs(fresh<SingleValueCommand>(), std::vector<Change<SingleValueCommand>>{
                                                              {"base", [](auto& c) { c.command = 1; }},
                                                              {"value", [](auto& c) { c.value = 1; }}});
}

TEST(MachOHash, ReferencedObjectsFeedOnlyWhatTheRowNames) {
  // These objects are static so that the lambdas below can name them without a capture, and so
  // that pointers to them stay valid in the objects the tests build.
  static const Symbol named_a = [] {
    Symbol s;
    s.name = "a";
    return s;
  }();
  // It has the name of named_a and another value, which tells a hash of the name from a hash of
  // the whole symbol.
  static const Symbol named_a_moved = [] {
    Symbol s;
    s.name = "a";
    s.value = 9;
    return s;
  }();
  static const Symbol named_b = [] {
    Symbol s;
    s.name = "b";
    return s;
  }();
  static const DylibCommand lib = [] {
    DylibCommand d;
    d.name = "libz";
    return d;
  }();
  // The same pairing for libraries: an equal name and another timestamp.
  static const DylibCommand lib_later = [] {
    DylibCommand d;
    d.name = "libz";
    d.timestamp = 7;
    return d;
  }();

  // A relocation feeds its symbol's name; a binding feeds the whole symbol.
  auto with_symbol_a = [] {
    // Builds a new object on each call, so an edit made to one result does not carry over into the
    // next.
    auto r = std::make_unique<RelocationDyld>();
    r->symbol = &named_a;
    return r;
  };
  // The edit also changes which object is pointed at, so an unchanged hash shows that the pointer
  // itself is not an input either.
  expect_each_change_ignored<RelocationDyld>(with_symbol_a,
                                             {{"symbol value", [](auto& r) { r.symbol = &named_a_moved; }}});
  // A relocation without a symbol is valid input: the hasher has to cope with the null pointer and
  // give a result other than the one for the name "a".
  expect_each_change_differs<RelocationDyld>(with_symbol_a,
                                             {{"symbol name", [](auto& r) { r.symbol = &named_b; }},
                                              {"no symbol", [](auto& r) { r.symbol = nullptr; }},
                                              {"address", [](auto& r) { r.address = 1; }},
                                              {"size", [](auto& r) { r.size = 1; }},
                                              {"pc_relative", [](auto& r) { r.pc_relative = true; }},
                                              {"is_extern", [](auto& r) { r.is_extern = true; }},
                                              {"type", [](auto& r) { r.type = 1; }}});

  // Starts with both references set, so that the rows can take one away or swap it for its twin.
  auto binding = [] {
    auto b = std::make_unique<DyldBindingInfo>();
    b->symbol = &named_a;
    b->library = &lib;
    return b;
  };
  // Here the moved symbol counts, in contrast to the relocation above, although its name is still
  // "a".
  expect_each_change_differs<DyldBindingInfo>(binding,
                                              {{"symbol value", [](auto& b) { b.symbol = &named_a_moved; }},
                                               {"no library", [](auto& b) { b.library = nullptr; }},
                                               {"class", [](auto& b) { b.binding_class = 1; }},
                                               {"type", [](auto& b) { b.binding_type = 1; }},
                                               {"weak_import", [](auto& b) { b.weak_import = 1; }},
                                               {"address", [](auto& b) { b.address = 1; }},
                                               {"library_ordinal", [](auto& b) { b.library_ordinal = 1; }},
                                               {"addend", [](auto& b) { b.addend = 1; }}});
  // The library is fed by its name: lib_later is also called "libz", so its timestamp has no
  // effect.
  expect_each_change_ignored<DyldBindingInfo>(
      binding, {{"library timestamp", [](auto& b) { b.library = &lib_later; }}});
  // The base row edits the address to show that the chained form feeds the plain binding's members
  // as well as its own format.
  expect_each_change_differs(
      fresh<ChainedBindingInfo>(),
      std::vector<Change<ChainedBindingInfo>>{{"base", [](auto& b) { b.address = 1; }},
                                              {"format", [](auto& b) { b.pointer_format = 1; }}});

  auto export_info = [] {
    auto e = std::make_unique<ExportInfo>();
    e->library = &lib;
    return e;
  };
  // A null library has to hash differently from one named "libz".
  expect_each_change_differs<ExportInfo>(export_info, {{"node_offset", [](auto& e) { e.node_offset = 1; }},
                                                       {"flags", [](auto& e) { e.flags = 1; }},
                                                       {"other", [](auto& e) { e.other = 1; }},
                                                       {"no library", [](auto& e) { e.library = nullptr; }}});
  // The same rule as for bindings: the name of the library is fed and its timestamp is not.
  expect_each_change_ignored<ExportInfo>(export_info,
                                         {{"library timestamp", [](auto& e) { e.library = &lib_later; }}});
}

TEST(MachOHash, SectionSegmentName) {
  SegmentCommand text;
  text.name = "__TEXT";
  SegmentCommand unnamed;
  Section section;
  section.segment_name = "__STORED";
  EXPECT_EQ(section_segment_name(section), "__STORED");
  // The segment is attached but its name is empty, so the stored name is still returned.
  section.segment = &unnamed;
  EXPECT_EQ(section_segment_name(section), "__STORED");
  // Once the attached segment has a name, that name wins over the stored "__STORED".
  section.segment = &text;
  EXPECT_EQ(section_segment_name(section), "__TEXT");

  // The hash follows the segment's name, not the stored one, once the segment has a name.
  Section stored_other = Section();
  // Both sections now point at the same named segment, so the stored names "__OTHER" and
  // "__STORED" are passed over and the hashes match.
  stored_other.segment = &text;
  stored_other.segment_name = "__OTHER";
  EXPECT_EQ(macho_value(stored_other), macho_value(section));
}

TEST(MachOHash, ScatteredRelocations) {
  test::LogCapture log;
  RelocationObject plain;
  plain.value = 0x1234;
  // A relocation that is not scattered gives 0xFFFFFFFF and a log message, not its stored value
  // 0x1234.
  EXPECT_EQ(scattered_value(plain), 0xFFFFFFFFu);
  EXPECT_TRUE(log.contains("This relocation is not a 'scattered' one"));
  // Emptied here so that the check for an empty log below covers the hashing alone.
  log.clear();

  // Not scattered: the flag is fed, the value is not (and nothing is logged).
  RelocationObject other_value = plain;
  other_value.value = 0x99;
  EXPECT_EQ(macho_value(plain), macho_value(other_value));
  EXPECT_TRUE(log.lines().empty());

  RelocationObject scattered = plain;
  scattered.scattered = true;
  // Six numbers with the scattered flag in the sixth place, and then the value as a seventh. The
  // plain relocation below folds six zeros and stops there, so the two differ in length as well as
  // in the flag.
  Hash expected = folded({0, 0, 0, 0, 0, 1, 0x1234});
  EXPECT_EQ(scattered_value(scattered), 0x1234u);
  EXPECT_EQ(macho_value(scattered), expected.value());
  EXPECT_EQ(macho_value(plain), folded({0, 0, 0, 0, 0, 0}).value());
}

TEST(MachOHash, RebaseTargets) {
  // Keeps the low bits up to the given width and moves the 8 bits above them into the top byte.
  // With ones everywhere and width 43 that leaves 0x7FF'FFFF'FFFF at the bottom and 0xFF at the
  // top; bits 51 and up are dropped.
  EXPECT_EQ(unpack_rebase_target(0xFFFF'FFFF'FFFF'FFFFull, 43), 0xFF00'07FF'FFFF'FFFFull);
  // At width 36 the 0xFF sits in bits 36 to 43, above the low part 0x1234.
  EXPECT_EQ(unpack_rebase_target(0x0000'0FF0'0000'1234ull, 36), 0xFF00'0000'0000'1234ull);
  EXPECT_EQ(unpack_rebase_target(0x0007'F800'0000'0010ull, 43), 0xFF00'0000'0000'0010ull);

  struct Case {
    uint32_t kind, format;
    uint64_t base, raw, expected;
  };
  // Kind 1 unpacks at width 43 and adds the base: 0x10 + 0x1000 = 0x1010 under the top byte 0xFF.
  // Kind 2 keeps the low 32 bits, 0x20, and kind 4 drops bits 26 and up, which leaves 0x40; the
  // base is then added to both. Kind 3 unpacks at width 36, so bit 36 becomes the top byte 0x01,
  // and the format decides whether the base is added. Kind 5 gives 0.
  const Case cases[] = {
      {1, 0, 0x1000, 0x0007'F800'0000'0010ull, 0xFF00'0000'0000'1010ull},
      {2, 0, 0x1000, 0xFFFF'FFFF'0000'0020ull, 0x1020},
      {3, 6, 0x1000, 0x0000'0010'0000'0030ull, 0x0100'0000'0000'1030ull},
      {3, 2, 0x1000, 0x0000'0010'0000'0030ull, 0x0100'0000'0000'0030ull},  // DYLD_CHAINED_PTR_64: no base
      {4, 0, 0x1000, 0xFFFF'FFFF'FC00'0040ull, 0x1040},
      {1, 0, 0xFFFF'FFFF'FFFF'FFFFull, 2, 1},  // 64-bit sums wrap
      {5, 0, 0x1000, 0x50, 0},
  };
  test::LogCapture log;
  for (const Case& c : cases) {
    RelocationFixup fixup;
    fixup.kind = c.kind;
    fixup.pointer_format = c.format;
    fixup.base = c.base;
    fixup.raw = c.raw;
    EXPECT_EQ(rebase_target(fixup), c.expected) << c.kind << "/" << c.format;
    // The target is the sixth number, after five unset relocation members. Kind, format, base and
    // raw reach the hash through the target alone, so two fixups with the same target and the same
    // members hash alike.
    EXPECT_EQ(macho_value(fixup), folded({0, 0, 0, 0, 0, static_cast<size_t>(c.expected)}).value());
  }
  // Covers the whole loop, so kind 5 is shown to return 0 without a message.
  EXPECT_TRUE(log.lines().empty());
  // A default fixup has a kind that rebase_target does not know. The result is 0 as for kind 5,
  // and the one logged error is what tells the two cases apart.
  RelocationFixup unknown;
  EXPECT_EQ(rebase_target(unknown), 0u);
  ASSERT_EQ(log.at(spdlog::level::err).size(), 1u);
  EXPECT_EQ(log.at(spdlog::level::err)[0], "Can't get target: unknown rebase type");
}

}  // namespace
}  // namespace morv::macho
