// The PE structural hash over the file-model and Authenticode records: which members each
// visit feeds, in which order, and the rows whose feed depends on a member.
#include "other_formats/pe_hash.hpp"

#include <gtest/gtest.h>

#include "core/hash.hpp"
#include "other_formats/pe/pe_shapes.hpp"
#include "support/hash_changes.hpp"

namespace morv::pe {
namespace {

// The hash-change tables and leaf folds.
using namespace test;

// Runs the PE visitor over one object and returns its value, so visits can be compared with hashes
// built from the primitive process calls.
uint32_t pe_value(const Object& object) { return test::value_of<PeHash>(object); }

// Both headers hold the same values apart from magic, so any difference between their feeds comes
// from the format. The image base is wider than 32 bits to show that it enters whole.
TEST(PeHash, OptionalHeaderFeedsTheBaseOfDataOnlyForPe32) {
  OptionalHeader pe32;
  pe32.magic = 0x10B;
  pe32.baseof_code = 0x1000;
  pe32.baseof_data = 0x2000;
  pe32.imagebase = 0x1'0040'0000;
  pe32.numberof_rva_and_size = 16;
  OptionalHeader pe32_plus = pe32;
  pe32_plus.magic = 0x20B;

  // magic's low byte (0x0B for both), linker versions, five sizes and addresses.
  Hash expected = folded({0x0B, 0, 0, 0, 0, 0, 0, 0x1000});
  // The copy is taken before the base of data is added, so the two expected feeds split here and
  // share the rest of the sequence through the loop below.
  Hash expected_plus = expected;
  expected.process(size_t{0x2000});
  for (Hash* h : {&expected, &expected_plus}) {
    // Image base, two alignments, six versions, four sizes and the checksum, subsystem and
    // DLL characteristics, four stack and heap sizes, loader flags, number of directories.
    fold_into(*h, {0x1'0040'0000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16});
  }
  EXPECT_EQ(pe_value(pe32), expected.value());
  EXPECT_EQ(pe_value(pe32_plus), expected_plus.value());

  // Starts from the PE32+ header. Changing 0x20B to 0x30B keeps the low byte 0x0B and still does
  // not select PE32, so neither the fed byte nor the set of fed members changes.
  expect_each_change_ignored<OptionalHeader>(test::copies_of(pe32_plus),
                                             {{"baseof_data", [](auto& h) { h.baseof_data = 7; }},
                                              {"magic high byte", [](auto& h) { h.magic = 0x30B; }}});
  // Starts from the PE32 header, where the base of data does count. Going from 0x10B to 0x10C
  // alters the low byte that is fed. The number of directories has no row here, but its value 16
  // is part of the exact feed checked above.
  expect_each_change_differs<OptionalHeader>(
      test::copies_of(pe32), {{"baseof_data", [](auto& h) { h.baseof_data = 7; }},
                              {"magic low byte", [](auto& h) { h.magic = 0x10C; }},
                              {"major_linker_version", [](auto& h) { h.major_linker_version = 1; }},
                              {"minor_linker_version", [](auto& h) { h.minor_linker_version = 1; }},
                              {"sizeof_code", [](auto& h) { h.sizeof_code = 1; }},
                              {"sizeof_initialized_data", [](auto& h) { h.sizeof_initialized_data = 1; }},
                              {"sizeof_uninitialized_data", [](auto& h) { h.sizeof_uninitialized_data = 1; }},
                              {"addressof_entrypoint", [](auto& h) { h.addressof_entrypoint = 1; }},
                              {"baseof_code", [](auto& h) { h.baseof_code = 1; }},
                              {"imagebase", [](auto& h) { h.imagebase = 1; }},
                              {"section_alignment", [](auto& h) { h.section_alignment = 1; }},
                              {"file_alignment", [](auto& h) { h.file_alignment = 1; }},
                              {"major_os", [](auto& h) { h.major_operating_system_version = 1; }},
                              {"minor_os", [](auto& h) { h.minor_operating_system_version = 1; }},
                              {"major_image", [](auto& h) { h.major_image_version = 1; }},
                              {"minor_image", [](auto& h) { h.minor_image_version = 1; }},
                              {"major_subsystem", [](auto& h) { h.major_subsystem_version = 1; }},
                              {"minor_subsystem", [](auto& h) { h.minor_subsystem_version = 1; }},
                              {"win32_version_value", [](auto& h) { h.win32_version_value = 1; }},
                              {"sizeof_image", [](auto& h) { h.sizeof_image = 1; }},
                              {"sizeof_headers", [](auto& h) { h.sizeof_headers = 1; }},
                              {"checksum", [](auto& h) { h.checksum = 1; }},
                              {"subsystem", [](auto& h) { h.subsystem = 1; }},
                              {"dll_characteristics", [](auto& h) { h.dll_characteristics = 1; }},
                              {"stack_reserve", [](auto& h) { h.sizeof_stack_reserve = 1; }},
                              {"stack_commit", [](auto& h) { h.sizeof_stack_commit = 1; }},
                              {"heap_reserve", [](auto& h) { h.sizeof_heap_reserve = 1; }},
                              {"heap_commit", [](auto& h) { h.sizeof_heap_commit = 1; }},
                              {"loader_flags", [](auto& h) { h.loader_flags = 1; }}});
}

// An entry feeds three numbers: the packed 16-bit word, then the position and the type on their
// own.
TEST(PeHash, RelocationEntryFeedsTheComposedWord) {
  RelocationEntry entry;
  entry.type = 3;
  entry.position = 0x123;
  // The word is the type shifted left by 12 bits and joined with the position: 3 becomes 0x3000,
  // and with 0x123 gives 0x3123.
  EXPECT_EQ(pe_value(entry), folded({0x3123, 0x123, 3}).value());
  // The word keeps 16 bits: a type beyond four bits loses its high bits there only.
  entry.type = 0x1A;
  // 0x1A shifted by 12 is 0x1A000, and with the position 0x1A123. Cut to 16 bits that leaves
  // 0xA123, while the separate type value stays 0x1A, so types 0xA and 0x1A still hash
  // differently.
  EXPECT_EQ(pe_value(entry), folded({0xA123, 0x123, 0x1A}).value());

  // A block feeds its address and then its entries in list order. The same entry appears twice and
  // is folded twice, so duplicates are not merged.
  Relocation block;
  block.virtual_address = 0x4000;
  block.entries = {entry, entry};
  Hash expected = folded({0x4000});
  expected.process(entry).process(entry);
  EXPECT_EQ(pe_value(block), expected.value());
}

// Specialised debug records begin with the eight members of the plain debug entry and append their
// own data, so a change to the base feed moves all three expectations here.
TEST(PeHash, DerivedRowsFeedTheirBaseFirst) {
  CodeViewPDB pdb;
  pdb.characteristics = 1;
  pdb.type = 2;
  pdb.cv_signature = 0x53445352;
  pdb.signature[0] = 0xAB;
  pdb.age = 4;
  pdb.filename = "a.pdb";
  // The characteristics 1 stand first and the type 2 fifth, after the time stamp and two versions.
  // Three zero size and address members follow, and the ninth value is the first that belongs to
  // the derived record.
  Hash expected = folded({1, 0, 0, 0, 2, 0, 0, 0, 0x53445352});
  // The signature has its own call for byte arrays and sits between the CodeView signature and the
  // age, so the order differs from a plain run of numbers followed by data.
  expected.process_byte_array(pdb.signature);
  expected.process(size_t{4}).process(std::string("a.pdb"));
  EXPECT_EQ(pe_value(pdb), expected.value());

  Pogo pogo;
  pogo.signature = 0x4C544347;
  pogo.entries.resize(1);
  pogo.entries[0].name = ".text$mn";
  // Eight untouched base members, then the record's signature, then each entry as a nested object.
  expected = folded({0, 0, 0, 0, 0, 0, 0, 0, 0x4C544347});
  expected.process(pogo.entries[0]);
  EXPECT_EQ(pe_value(pogo), expected.value());
  // The lambda is called on the spot to build the entry's feed in place: the name goes first, so
  // folded, which starts from numbers, does not fit. The two zeros are the entry's remaining
  // numbers.
  EXPECT_EQ(pe_value(pogo.entries[0]), [] {
    Hash h;
    h.process(std::string(".text$mn"));
    fold_into(h, {0, 0});
    return h.value();
  }());

  Repro repro;
  repro.hash = {1, 2, 3};
  // No signature here: after the eight base zeros comes just the stored hash, fed as a byte
  // vector.
  expected = folded({0, 0, 0, 0, 0, 0, 0, 0});
  expected.process(repro.hash);
  EXPECT_EQ(pe_value(repro), expected.value());
}

// The raw data value both opens and closes the feed, with hint, address table value and name in
// between. Dropping the second pass would change the hash of each import entry.
TEST(PeHash, ImportEntryFeedsItsDataTwice) {
  ImportEntry entry;
  // Bit 63 is set along with the low bits, so a feed that narrowed the value to 32 bits would give
  // 0x10 and fail.
  entry.data = 0x8000'0000'0000'0010ull;
  entry.hint = 2;
  entry.iat_value = 3;
  entry.name = "ExitProcess";
  Hash expected = folded({0x8000'0000'0000'0010ull, 2, 3});
  expected.process(entry.name).process(size_t{0x8000'0000'0000'0010ull});
  EXPECT_EQ(pe_value(entry), expected.value());
}

// Covers which members take part, not their order: each row alters a single member of a new object
// and expects another hash. A member that stopped being fed would fail its own row.
TEST(PeHash, FileModelMembersChangeTheHash) {
  // The pushed objects are default-built, so the rows for lists and optional parts show that mere
  // presence counts, even when the contents are zeros. The three plain headers are held by value
  // and need one of their members changed instead.
  expect_each_change_differs(
      fresh<Binary>(),
      std::vector<Change<Binary>>{
          {"dos_header", [](auto& b) { b.dos_header.e_magic = 0x5A4D; }},
          {"header", [](auto& b) { b.header.machine = 0x14C; }},
          {"optional_header", [](auto& b) { b.optional_header.checksum = 1; }},
          {"data directory",
           [](auto& b) { b.data_directories.push_back(std::make_unique<DataDirectory>()); }},
          {"section", [](auto& b) { b.sections.push_back(std::make_unique<Section>()); }},
          {"relocation", [](auto& b) { b.relocations.push_back(std::make_unique<Relocation>()); }},
          {"import", [](auto& b) { b.imports.push_back(std::make_unique<Import>()); }},
          {"delay import", [](auto& b) { b.delay_imports.push_back(std::make_unique<DelayImport>()); }},
          {"debug", [](auto& b) { b.debug.push_back(std::make_unique<Debug>()); }},
          {"rich header", [](auto& b) { b.rich_header = std::make_unique<RichHeader>(); }},
          {"tls", [](auto& b) { b.tls = std::make_unique<TLS>(); }},
          {"load configuration",
           [](auto& b) { b.load_configuration = std::make_unique<LoadConfiguration>(); }}});
  // For the two reserved arrays the last element is changed, index 3 of four and index 9 of ten,
  // so a loop that stopped early would be noticed.
  expect_each_change_differs(fresh<DosHeader>(),
                             std::vector<Change<DosHeader>>{{"e_magic", [](auto& h) { h.e_magic = 1; }},
                                                            {"e_ovno", [](auto& h) { h.e_ovno = 1; }},
                                                            {"e_res", [](auto& h) { h.e_res[3] = 1; }},
                                                            {"e_oemid", [](auto& h) { h.e_oemid = 1; }},
                                                            {"e_oeminfo", [](auto& h) { h.e_oeminfo = 1; }},
                                                            {"last e_res2", [](auto& h) { h.e_res2[9] = 1; }},
                                                            {"e_lfanew", [](auto& h) { h.e_lfanew = 1; }}});
  // A default entry is enough to change the hash, so the list does not have to hold meaningful ids
  // or counts.
  expect_each_change_differs(fresh<RichHeader>(), std::vector<Change<RichHeader>>{
                                                      {"key", [](auto& h) { h.key = 1; }},
                                                      {"entry", [](auto& h) { h.entries.emplace_back(); }}});
  expect_each_change_differs(fresh<RichEntry>(),
                             std::vector<Change<RichEntry>>{{"id", [](auto& e) { e.id = 1; }},
                                                            {"build_id", [](auto& e) { e.build_id = 1; }},
                                                            {"count", [](auto& e) { e.count = 1; }}});
  // The last of the four signature bytes is the one altered, which shows that the signature is fed
  // to its end.
  expect_each_change_differs(
      fresh<Header>(),
      std::vector<Change<Header>>{{"signature", [](auto& h) { h.signature[3] = 1; }},
                                  {"machine", [](auto& h) { h.machine = 1; }},
                                  {"numberof_sections", [](auto& h) { h.numberof_sections = 1; }},
                                  {"time_date_stamp", [](auto& h) { h.time_date_stamp = 1; }},
                                  {"pointerto_symbol_table", [](auto& h) { h.pointerto_symbol_table = 1; }},
                                  {"numberof_symbols", [](auto& h) { h.numberof_symbols = 1; }},
                                  {"sizeof_optional_header", [](auto& h) { h.sizeof_optional_header = 1; }},
                                  {"characteristics", [](auto& h) { h.characteristics = 1; }}});
  // The directory's type enters next to its address and size, so two directories with equal ranges
  // but different roles do not hash alike.
  expect_each_change_differs(fresh<DataDirectory>(),
                             std::vector<Change<DataDirectory>>{{"rva", [](auto& d) { d.rva = 1; }},
                                                                {"size", [](auto& d) { d.size = 1; }},
                                                                {"type", [](auto& d) { d.type = 1; }}});
  // The template bytes and the callback list are fed along with the four addresses. Setting a
  // callback leaves the callbacks address at its default, so the two rows are independent.
  expect_each_change_differs(
      fresh<TLS>(),
      std::vector<Change<TLS>>{{"raw data start", [](auto& t) { t.addressof_raw_data_start = 1; }},
                               {"raw data end", [](auto& t) { t.addressof_raw_data_end = 1; }},
                               {"index", [](auto& t) { t.addressof_index = 1; }},
                               {"callbacks address", [](auto& t) { t.addressof_callbacks = 1; }},
                               {"zero fill", [](auto& t) { t.sizeof_zero_fill = 1; }},
                               {"characteristics", [](auto& t) { t.characteristics = 1; }},
                               {"template", [](auto& t) { t.data_template = {1}; }},
                               {"callback", [](auto& t) { t.callbacks = {0x401000}; }}});
  // Content is fed separately from the size: the content row leaves size untouched, and the size
  // row has no content, yet both must change the result.
  expect_each_change_differs(
      fresh<Section>(),
      std::vector<Change<Section>>{{"name", [](auto& s) { s.name = ".text"; }},
                                   {"offset", [](auto& s) { s.offset = 1; }},
                                   {"size", [](auto& s) { s.size = 1; }},
                                   {"virtual_size", [](auto& s) { s.virtual_size = 1; }},
                                   {"virtual_address", [](auto& s) { s.virtual_address = 1; }},
                                   {"pointerto_relocation", [](auto& s) { s.pointerto_relocation = 1; }},
                                   {"pointerto_line_numbers", [](auto& s) { s.pointerto_line_numbers = 1; }},
                                   {"numberof_relocations", [](auto& s) { s.numberof_relocations = 1; }},
                                   {"numberof_line_numbers", [](auto& s) { s.numberof_line_numbers = 1; }},
                                   {"characteristics", [](auto& s) { s.characteristics = 1; }},
                                   {"content", [](auto& s) { s.content = {1}; }}});
  // The entry row appends a default export, while the table after it checks the members of such an
  // entry one by one.
  expect_each_change_differs(fresh<Export>(), std::vector<Change<Export>>{
                                                  {"characteristics", [](auto& e) { e.characteristics = 1; }},
                                                  {"time_date_stamp", [](auto& e) { e.time_date_stamp = 1; }},
                                                  {"major_version", [](auto& e) { e.major_version = 1; }},
                                                  {"minor_version", [](auto& e) { e.minor_version = 1; }},
                                                  {"ordinal_base", [](auto& e) { e.ordinal_base = 1; }},
                                                  {"name", [](auto& e) { e.name = "x.dll"; }},
                                                  {"entry", [](auto& e) { e.entries.emplace_back(); }}});
  // The flag is fed as well as the address, so a forwarded export differs from a local one with
  // otherwise equal members.
  expect_each_change_differs(fresh<ExportEntry>(), std::vector<Change<ExportEntry>>{
                                                       {"name", [](auto& e) { e.name = "f"; }},
                                                       {"ordinal", [](auto& e) { e.ordinal = 1; }},
                                                       {"address", [](auto& e) { e.address = 1; }},
                                                       {"is_extern", [](auto& e) { e.is_extern = true; }}});
  // These eight members are the common prefix that the CodeView, Pogo and Repro feeds start with
  // in the earlier test.
  expect_each_change_differs(
      fresh<Debug>(),
      std::vector<Change<Debug>>{{"characteristics", [](auto& d) { d.characteristics = 1; }},
                                 {"time_date_stamp", [](auto& d) { d.time_date_stamp = 1; }},
                                 {"major_version", [](auto& d) { d.major_version = 1; }},
                                 {"minor_version", [](auto& d) { d.minor_version = 1; }},
                                 {"type", [](auto& d) { d.type = 1; }},
                                 {"sizeof_data", [](auto& d) { d.sizeof_data = 1; }},
                                 {"addressof_rawdata", [](auto& d) { d.addressof_rawdata = 1; }},
                                 {"pointerto_rawdata", [](auto& d) { d.pointerto_rawdata = 1; }}});
  // Import and delay import have separate tables because they are separate records with different
  // address members. Only the name and the entry list are common to both.
  expect_each_change_differs(
      fresh<Import>(),
      std::vector<Change<Import>>{{"forwarder_chain", [](auto& i) { i.forwarder_chain = 1; }},
                                  {"timedatestamp", [](auto& i) { i.timedatestamp = 1; }},
                                  {"iat rva", [](auto& i) { i.import_address_table_rva = 1; }},
                                  {"ilt rva", [](auto& i) { i.import_lookup_table_rva = 1; }},
                                  {"name", [](auto& i) { i.name = "k.dll"; }},
                                  {"entry", [](auto& i) { i.entries.emplace_back(); }}});
  expect_each_change_differs(fresh<DelayImport>(), std::vector<Change<DelayImport>>{
                                                       {"attribute", [](auto& i) { i.attribute = 1; }},
                                                       {"name", [](auto& i) { i.name = "d.dll"; }},
                                                       {"handle", [](auto& i) { i.handle = 1; }},
                                                       {"iat", [](auto& i) { i.iat = 1; }},
                                                       {"names_table", [](auto& i) { i.names_table = 1; }},
                                                       {"biat", [](auto& i) { i.biat = 1; }},
                                                       {"uiat", [](auto& i) { i.uiat = 1; }},
                                                       {"timestamp", [](auto& i) { i.timestamp = 1; }},
                                                       {"entry", [](auto& i) { i.entries.emplace_back(); }}});
  // Here only a difference is required for each member. The exact order and the repeated data
  // value are pinned for the ordinary import entry alone.
  expect_each_change_differs(fresh<DelayImportEntry>(),
                             std::vector<Change<DelayImportEntry>>{{"name", [](auto& e) { e.name = "f"; }},
                                                                   {"data", [](auto& e) { e.data = 1; }},
                                                                   {"hint", [](auto& e) { e.hint = 1; }}});
  // The flags row uses -1 because the member is signed. How a negative value is widened is settled
  // by the next test.
  expect_each_change_differs(fresh<ResourceAccelerator>(), std::vector<Change<ResourceAccelerator>>{
                                                               {"flags", [](auto& a) { a.flags = -1; }},
                                                               {"ansi", [](auto& a) { a.ansi = 1; }},
                                                               {"id", [](auto& a) { a.id = 1; }},
                                                               {"padding", [](auto& a) { a.padding = 1; }}});
}

// Both members have 0xFFFE in their low 16 bits, but they are not fed alike. The signed flags of
// -2 are extended with ones to the full width of size_t, while the unsigned id stays 0xFFFE.
// Feeding the flags as unsigned would change the hash of each accelerator with negative flags.
TEST(PeHash, SignedMembersEnterWithTheirSign) {
  ResourceAccelerator accelerator;
  accelerator.flags = -2;
  accelerator.id = 0xFFFE;
  EXPECT_EQ(pe_value(accelerator), folded({static_cast<size_t>(-2), 0, 0xFFFE, 0}).value());
}

// The members up to the security cookie are always fed, zeros included. Those after it are
// optional and enter only when they hold a value.
TEST(PeHash, LoadConfigurationFeedsThePresentLaterMembers) {
  LoadConfiguration config;
  config.size = 0x140;
  config.security_cookie = 0x1'4000'5000;
  // Size comes first and the cookie last, each with a value that stands out from the zeros between
  // them. This hash is kept as the common start for the second expectation.
  const Hash fixed = folded({0x140, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x1'4000'5000});
  EXPECT_EQ(pe_value(config), fixed.value());

  // Three optional members are set with gaps between them. Skipped ones leave no placeholder, so
  // the count 3, the code integrity record and the value 9 follow each other directly.
  config.se_handler_count = 3;
  config.code_integrity = CodeIntegrity{};
  config.code_integrity->catalog = 7;
  config.cast_guard_os_determined_failure_mode = 9;
  Hash expected = fixed;
  expected.process(size_t{3}).process(*config.code_integrity).process(size_t{9});
  EXPECT_EQ(pe_value(config), expected.value());
  // The nested record feeds four numbers, with the catalog in second place.
  EXPECT_EQ(pe_value(*config.code_integrity), folded({0, 7, 0, 0}).value());

  // A present member of value 0 still enters.
  LoadConfiguration zero;
  // Presence is tested, not the value: an optional holding 0 feeds a zero, while an empty one
  // feeds nothing. Testing the number itself would make these two configurations equal.
  zero.guard_flags = 0;
  EXPECT_NE(pe_value(zero), pe_value(LoadConfiguration{}));
}

// The contained value feeds its members straight into the running hash instead of being folded in
// as one finished object. The expectation is therefore a flat list of strings, bytes and numbers.
TEST(PeHash, ContentInfoLetsItsValueVisitTheSameHasher) {
  ContentInfo info;
  auto value = std::make_unique<SpcIndirectData>();
  value->content_type = "1.3.6.1.4.1.311.2.1.4";
  value->digest = {0xDE, 0xAD};
  value->digest_algorithm = 0x20;
  // Type and digest are copied before the move, because value is null once info has taken
  // ownership and the expected feed still needs them.
  const std::string type = value->content_type;
  const std::vector<uint8_t> digest = value->digest;
  info.value = std::move(value);
  Hash expected;
  // The content type appears twice, once for the outer record and once for the value it holds,
  // followed by digest and algorithm.
  expected.process(type).process(type).process(digest).process(size_t{0x20});
  EXPECT_EQ(pe_value(info), expected.value());

  auto generic = std::make_unique<GenericContent>();
  generic->content_type = "1.2.3";
  generic->raw = {1};
  info.value = std::move(generic);
  expected = Hash();
  // The generic value feeds its raw bytes before its type, so here the two copies of the type
  // stand on either side of the bytes.
  expected.process(std::string("1.2.3")).process(std::vector<uint8_t>{1}).process(std::string("1.2.3"));
  EXPECT_EQ(pe_value(info), expected.value());
  // Without a value there is no type to read and nothing to feed, so the result is 0, the same as
  // for a resource tree whose queries find nothing.
  EXPECT_EQ(pe_value(ContentInfo{}), 0u);
}

// The encryption algorithm is fed before the digest algorithm, against the order in which they are
// set here. Swapping them would change the hash of each signer whose two algorithms differ.
TEST(PeHash, SignerFeedsTheLaterAlgorithmFirst) {
  SignerInfo signer;
  signer.version = 1;
  signer.serial_number = {5};
  signer.issuer = "CN=ca";
  signer.digest_algorithm = 0x10;
  signer.digest_encryption_algorithm = 0x20;
  signer.encrypted_digest = {6};
  // The attribute is moved into the signer, so both expectations below reach it through the
  // signer's list.
  auto attribute = std::make_unique<Pkcs9AtSequenceNumberAttribute>();
  attribute->type = 4;
  attribute->number = 8;
  signer.unauthenticated_attributes.push_back(std::move(attribute));
  Hash expected = folded({1});
  expected.process(std::vector<uint8_t>{5}).process(std::string("CN=ca"));
  // 0x20 is the encryption algorithm and 0x10 the digest algorithm. They are distinct on purpose
  // of the check: with equal values the order could not be seen.
  fold_into(expected, {0x20, 0x10});
  // The encrypted digest comes next, and the unauthenticated attributes close the feed as nested
  // objects. The authenticated list is empty in this signer and adds nothing.
  expected.process(std::vector<uint8_t>{6}).process(*signer.unauthenticated_attributes[0]);
  EXPECT_EQ(pe_value(signer), expected.value());
  EXPECT_EQ(pe_value(*signer.unauthenticated_attributes[0]), folded({4, 8}).value());
}

// Same method as for the file model: one altered member per row, starting from a default object.
// The attribute tables include the type member, which is part of each attribute's feed.
TEST(PeHash, AuthenticodeMembersChangeTheHash) {
  // The content row installs an empty generic value. Its empty type and raw bytes are still fed,
  // which sets it apart from a signature with no content value at all.
  expect_each_change_differs(
      fresh<Signature>(),
      std::vector<Change<Signature>>{
          {"version", [](auto& s) { s.version = 1; }},
          {"digest_algorithm", [](auto& s) { s.digest_algorithm = 1; }},
          {"content_info", [](auto& s) { s.content_info.value = std::make_unique<GenericContent>(); }},
          {"signer", [](auto& s) { s.signers.emplace_back(); }}});
  // Complements the signer test above, which fills the unauthenticated list only. The attribute
  // added here is default-built, so its presence in the list has to be enough.
  expect_each_change_differs(
      fresh<SignerInfo>(), std::vector<Change<SignerInfo>>{{"authenticated attribute", [](auto& s) {
                                                              s.authenticated_attributes.push_back(
                                                                  std::make_unique<MsCounterSignAttribute>());
                                                            }}});
  expect_each_change_differs(fresh<ContentTypeAttribute>(), std::vector<Change<ContentTypeAttribute>>{
                                                                {"type", [](auto& a) { a.type = 1; }},
                                                                {"oid", [](auto& a) { a.oid = "1.2"; }}});
  // Raw bytes and identifier are separate members, and each must count while the other is empty.
  expect_each_change_differs(fresh<GenericTypeAttribute>(), std::vector<Change<GenericTypeAttribute>>{
                                                                {"type", [](auto& a) { a.type = 1; }},
                                                                {"raw", [](auto& a) { a.raw = {1}; }},
                                                                {"oid", [](auto& a) { a.oid = "1"; }}});
  expect_each_change_differs(fresh<MsCounterSignAttribute>(), std::vector<Change<MsCounterSignAttribute>>{
                                                                  {"type", [](auto& a) { a.type = 1; }}});
  expect_each_change_differs(
      fresh<MsManifestBinaryIdAttribute>(),
      std::vector<Change<MsManifestBinaryIdAttribute>>{{"type", [](auto& a) { a.type = 1; }},
                                                       {"id", [](auto& a) { a.manifest_id = "x"; }}});
  // The change is made inside the nested signature, so its version has to reach the hash through
  // the attribute that holds it.
  expect_each_change_differs(
      fresh<MsSpcNestedSignatureAttribute>(),
      std::vector<Change<MsSpcNestedSignatureAttribute>>{
          {"type", [](auto& a) { a.type = 1; }}, {"signature", [](auto& a) { a.signature.version = 1; }}});
  expect_each_change_differs(
      fresh<MsSpcStatementTypeAttribute>(),
      std::vector<Change<MsSpcStatementTypeAttribute>>{{"type", [](auto& a) { a.type = 1; }},
                                                       {"oid", [](auto& a) { a.oid = "1"; }}});
  expect_each_change_differs(
      fresh<SpcRelaxedPeMarkerCheckAttribute>(),
      std::vector<Change<SpcRelaxedPeMarkerCheckAttribute>>{{"type", [](auto& a) { a.type = 1; }},
                                                            {"value", [](auto& a) { a.value = 1; }}});
  // The counter signature holds a whole signer, and a change to that signer's version must show in
  // the attribute's hash.
  expect_each_change_differs(
      fresh<Pkcs9CounterSignatureAttribute>(),
      std::vector<Change<Pkcs9CounterSignatureAttribute>>{{"type", [](auto& a) { a.type = 1; }},
                                                          {"signer", [](auto& a) { a.signer.version = 1; }}});
  expect_each_change_differs(
      fresh<Pkcs9MessageDigestAttribute>(),
      std::vector<Change<Pkcs9MessageDigestAttribute>>{{"type", [](auto& a) { a.type = 1; }},
                                                       {"digest", [](auto& a) { a.digest = {1}; }}});
  // The time is an array running from the year at index 0 to the second at index 5. Altering both
  // ends checks that the feed covers more than the date.
  expect_each_change_differs(
      fresh<Pkcs9SigningTimeAttribute>(),
      std::vector<Change<Pkcs9SigningTimeAttribute>>{{"type", [](auto& a) { a.type = 1; }},
                                                     {"year", [](auto& a) { a.time[0] = 2024; }},
                                                     {"second", [](auto& a) { a.time[5] = 1; }}});
  // Program name and further information are both strings that start empty, so each row shows that
  // its own string is fed.
  expect_each_change_differs(
      fresh<SpcSpOpusInfoAttribute>(),
      std::vector<Change<SpcSpOpusInfoAttribute>>{{"type", [](auto& a) { a.type = 1; }},
                                                  {"program_name", [](auto& a) { a.program_name = "p"; }},
                                                  {"more_info", [](auto& a) { a.more_info = "m"; }}});
  expect_each_change_differs(
      fresh<SigningCertificateV2Attribute>(),
      std::vector<Change<SigningCertificateV2Attribute>>{{"type", [](auto& a) { a.type = 1; }}});
}

}  // namespace
}  // namespace morv::pe
