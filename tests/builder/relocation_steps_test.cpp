// The relocation steps of the executable build on real files: the tables keep their relocations
// and programs still run, size entries follow what was written, a write that cannot be made
// fails the build, tables the model does not hold stay, and the compact tables follow addresses
// that moved.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parse_packed_relocations.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "support/fixtures.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

// Every table switch off but those of the relocation tables.
BuilderConfig relocation_tables_only() {
  BuilderConfig config;
  for (bool BuilderConfig::*flag :
       {&BuilderConfig::rebuild_sysv_hash, &BuilderConfig::rebuild_dynstr, &BuilderConfig::rebuild_dynamic,
        &BuilderConfig::rebuild_fini_array, &BuilderConfig::rebuild_gnu_hash, &BuilderConfig::rebuild_init_array,
        &BuilderConfig::rebuild_interpreter, &BuilderConfig::rebuild_notes, &BuilderConfig::rebuild_preinit_array,
        &BuilderConfig::rebuild_symtab, &BuilderConfig::rebuild_verdef, &BuilderConfig::rebuild_verneed,
        &BuilderConfig::rebuild_versym, &BuilderConfig::rebuild_dynsym, &BuilderConfig::rebuild_core_notes}) {
    config.*flag = false;
  }
  return config;
}

class TempFile {
 public:
  TempFile() : path_(fs::temp_directory_path() / ("morv_reloc_steps_" + std::to_string(::getpid()))) {}
  ~TempFile() { fs::remove(path_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("morv_reloc_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string run(const std::vector<std::string>& argv) {
  CommandResult result = run_command(argv);
  EXPECT_EQ(result.exit_code, 0) << argv[0] << ": " << result.err;
  return result.out;
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fixture(const std::string& name) {
  EXPECT_NE(find_fixture(name), nullptr) << name;
  return fixture_path(name);
}

// The size entry becomes what was written; where the dynamic table is not rewritten (its
// switch is off here) the loader still reads the old size, and the rest of the old range holds
// records that do nothing. Either way no removed relocation is applied.
TEST(RelocationSteps, ATableGivenFewerRecordsLeavesNoStaleRecordInItsRange) {
  const std::string input = fixture("x86_64/relr");
  std::unique_ptr<Binary> binary = Parser::parse(input);
  ASSERT_NE(binary, nullptr);
  const uint64_t old_size = binary->get_dynamic_entry(DynamicTag::RELASZ)->value();
  // A weak undefined symbol's slot: the program runs without it being relocated.
  auto& list = binary->relocations();
  const auto weak = std::find_if(list.begin(), list.end(), [](const auto& r) {
    return r->purpose() == RelocationPurpose::DYNAMIC && r->encoding() == RelocationEncoding::RELA &&
           r->has_symbol() && r->symbol()->name() == "__gmon_start__";
  });
  ASSERT_NE(weak, list.end());
  list.erase(weak);
  TempFile out;
  ASSERT_TRUE(binary->write(out.path(), relocation_tables_only()).ok());
  fs::permissions(out.path(), fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(binary->get_dynamic_entry(DynamicTag::RELASZ)->value(), old_size - sizeof(ELF64::Rela));

  const std::string relocations = run({"readelf", "-rW", out.path()});
  EXPECT_EQ(relocations.find("__gmon_start__"), std::string::npos) << relocations;
  EXPECT_NE(relocations.find("R_X86_64_NONE"), std::string::npos) << relocations;
  EXPECT_EQ(run({out.path()}), find_fixture("x86_64/relr")->output + "\n");
}

TEST(RelocationSteps, AWriteOutsideItsSegmentFailsBeforeAnySizeChanges) {
  std::unique_ptr<Binary> binary = Parser::parse(fixture("x86_64/relr"));
  ASSERT_NE(binary, nullptr);
  DynamicEntry* rela = binary->get_dynamic_entry(DynamicTag::RELA);
  const Segment* load = binary->segment_from_virtual_address(rela->value());
  ASSERT_NE(load, nullptr);
  // Four bytes before the end of the segment's content: no table fits there.
  rela->set_value(load->virtual_address() + load->physical_size() - 4);
  auto& list = binary->relocations();
  list.erase(std::find_if(list.begin(), list.end(),
                          [](const auto& r) { return r->encoding() == RelocationEncoding::RELA && r->purpose() == RelocationPurpose::DYNAMIC; }));
  const uint64_t size = binary->get_dynamic_entry(DynamicTag::RELASZ)->value();
  TempFile out;
  EXPECT_FALSE(binary->write(out.path(), relocation_tables_only()).ok());
  EXPECT_FALSE(fs::exists(out.path()));
  EXPECT_EQ(binary->get_dynamic_entry(DynamicTag::RELASZ)->value(), size);
}

// Parsed without relocations, the model holds none: every table keeps its bytes.
TEST(RelocationSteps, TablesTheModelDoesNotHoldStayAsTheyWere) {
  for (const char* name : {"x86_64/relr", "aarch64/lld_android_relr.so", "i386/pie"}) {
    SCOPED_TRACE(name);
    const std::string input = fixture(name);
    ParserConfig config;
    config.with_relocations = false;
    std::unique_ptr<Binary> binary = Parser::parse(input, config);
    ASSERT_NE(binary, nullptr);
    ASSERT_TRUE(binary->relocations().empty());
    TempFile out;
    ASSERT_TRUE(binary->write(out.path(), relocation_tables_only()).ok());
    EXPECT_EQ(read_file(out.path()), read_file(input));
  }
}

std::vector<uint64_t> addresses_of(const Binary& binary, RelocationEncoding encoding) {
  std::vector<uint64_t> out;
  for (const auto& r : binary.relocations()) {
    if (r->encoding() == encoding) {
      out.push_back(r->address());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The addresses a compact table of the image names, read into a second model of the file.
std::vector<uint64_t> written_addresses(const std::string& input, const Binary& built, const std::vector<uint8_t>& image,
                                        RelocationEncoding encoding) {
  const bool relr = encoding == RelocationEncoding::RELR;
  const DynamicEntry* table = built.get_dynamic_entry(relr ? DynamicTag::RELR : DynamicTag::ANDROID_RELA);
  const DynamicEntry* size = built.get_dynamic_entry(relr ? DynamicTag::RELRSZ : DynamicTag::ANDROID_RELASZ);
  EXPECT_TRUE(table != nullptr && size != nullptr);
  if (table == nullptr || size == nullptr) {
    return {};
  }
  const Result<uint64_t> offset = built.virtual_address_to_offset(table->value());
  EXPECT_TRUE(offset);
  std::unique_ptr<Binary> reader = Parser::parse(input);
  std::erase_if(reader->relocations(), [encoding](const auto& r) { return r->encoding() == encoding; });
  VectorStream stream(std::vector<uint8_t>(image.begin(), image.end()));
  if (relr) {
    EXPECT_TRUE(parse_relr_relocations<ELF64>(stream, *reader, offset ? *offset : 0, size->value()).ok());
  } else {
    EXPECT_TRUE(parse_packed_relocations<ELF64>(stream, *reader, offset ? *offset : 0, size->value(), true).ok());
  }
  return addresses_of(*reader, encoding);
}

// Room for more program headers shifts every address behind the table by a page: the RELR and
// packed tables are encoded again, even with their switches off, and name the addresses as
// they are.
TEST(RelocationSteps, CompactTablesFollowAddressesThatMoved) {
  for (const char* name : {"x86_64/relr", "aarch64/lld_android_relr.so"}) {
    SCOPED_TRACE(name);
    const std::string input = fixture(name);
    std::unique_ptr<Binary> binary = Parser::parse(input);
    ASSERT_NE(binary, nullptr);
    const std::vector<uint64_t> before = addresses_of(*binary, RelocationEncoding::RELR);
    ASSERT_FALSE(before.empty());
    ASSERT_NE(binary->relocate_phdr_table(), 0u);
    ASSERT_NE(addresses_of(*binary, RelocationEncoding::RELR), before) << "the addresses moved";

    BuilderConfig config = relocation_tables_only();
    config.rebuild_relr = false;
    config.rebuild_android_relocations = false;
    Builder builder(*binary, config);
    ASSERT_TRUE(builder.build().ok());
    for (RelocationEncoding encoding : {RelocationEncoding::RELR, RelocationEncoding::ANDROID_PACKED}) {
      const std::vector<uint64_t> expected = addresses_of(*binary, encoding);
      if (!expected.empty()) {
        EXPECT_EQ(written_addresses(input, *binary, builder.image(), encoding), expected);
      }
    }
  }
}

// Rewrites of real programs and libraries: every table (REL, RELA, RELR, Android packed; PLT
// and dynamic) keeps the same relocations, against the same symbol versions, and programs still
// run, natively or under qemu-user.
struct Case {
  const char* fixture;
  // What must print alike before and after: readelf for REL, RELA and RELR; llvm-readelf
  // decodes the Android packed tables as well.
  std::vector<std::string> reader;

  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.fixture; }
};

class RelocationRewrite : public ::testing::TestWithParam<Case> {};

TEST_P(RelocationRewrite, KeepsTheRelocationsAndRuns) {
  const Case& c = GetParam();
  const FixtureInfo* fixture = find_fixture(c.fixture);
  ASSERT_NE(fixture, nullptr) << c.fixture;
  const std::string input = fixture_path(c.fixture);
  TempDir dir;
  // A program finds its libraries next to itself ($ORIGIN): copy them along.
  for (const auto& entry : fs::directory_iterator(fs::path(input).parent_path())) {
    if (entry.path().filename().string().rfind("lib", 0) == 0) {
      fs::copy(entry.path(), dir.path() / entry.path().filename());
    }
  }
  const std::string output = (dir.path() / fs::path(input).filename()).string();
  std::unique_ptr<Binary> binary = Parser::parse(input);
  ASSERT_NE(binary, nullptr);
  ASSERT_TRUE(binary->write(output, relocation_tables_only()).ok());
  fs::permissions(output, fs::perms::owner_all, fs::perm_options::add);

  std::vector<std::string> before = c.reader;
  before.push_back(input);
  std::vector<std::string> after = c.reader;
  after.push_back(output);
  const std::string printed = run(before);
  EXPECT_NE(printed.find("Offset"), std::string::npos) << "relocations were printed";
  EXPECT_EQ(run(after), printed);
  if (fixture->runnable()) {
    std::vector<std::string> argv = fixture_run_argv(*fixture);
    std::replace(argv.begin(), argv.end(), input, output);
    CommandResult ran = run_command(argv);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(ran.out, fixture->output + "\n");
  }
}

const std::vector<std::string> READELF = {"readelf", "-rW"};
const std::vector<std::string> LLVM_READELF = {"llvm-readelf-14", "-r"};
const std::vector<std::string> VERSIONS = {"readelf", "-rW", "--dyn-syms", "-V"};

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RelocationRewrite,
    ::testing::Values(Case{"x86_64/relr", READELF}, Case{"i386/relr", READELF}, Case{"ppc64/gcc_relr", READELF},
                      Case{"i386/pie", READELF}, Case{"armv7/gcc_prog", READELF}, Case{"ppc64/gcc_prog", READELF},
                      Case{"s390x/gcc_prog", READELF}, Case{"aarch64/lld_android.so", LLVM_READELF},
                      Case{"aarch64/lld_android_relr.so", LLVM_READELF},
                      Case{"armv7/lld_android_relr.so", LLVM_READELF}, Case{"x86_64/twover", VERSIONS},
                      Case{"x86_64/libtwover.so", VERSIONS}),
    [](const auto& info) {
      std::string name = info.param.fixture;
      std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
      return name;
    });

}  // namespace
}  // namespace morv::test
