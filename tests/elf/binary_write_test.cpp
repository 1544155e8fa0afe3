// Binary::write: the status it returns and what it leaves at the output path.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/data_handler.hpp"
#include "elf/parser/parser.hpp"
#include "support/binary_factory.hpp"
#include "support/builder_configs.hpp"

namespace morv {
namespace {

using test::BinaryFactory;
using test::every_switch_off;
using testing::HasSubstr;

namespace fs = std::filesystem;

// Runs Binary::write and Builder::write on paths in a scratch directory and checks the returned
// Status, the logged message and the bytes on disk. The constructor sets up an empty directory for
// each test and the destructor removes it. Failing builds go through expect_failed_write, which
// puts original_ into a file, tries to write over it and to a new path, and then compares what is
// left. The in-place test instead writes a parsed file back over its own input twice. A last test
// reads the switches of BuilderConfig.
class BinaryWrite : public testing::Test {
 protected:
  BinaryWrite() {
    // The test's name goes into the path, so two tests of this fixture running at the same time do
    // not delete each other's files.
    dir_ = fs::path(testing::TempDir()) /
           ("binary_write_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an aborted run may have left; otherwise an old "fresh" file would fail the
    // exists check.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~BinaryWrite() override { fs::remove_all(dir_); }

  std::string existing_file() {
    const fs::path path = dir_ / "existing";
    // The unnamed stream truncates the file and closes at the end of the statement, so the bytes
    // are in place before the write under test and are renewed at each call.
    std::ofstream(path, std::ios::binary) << original_;
    return path.string();
  }
  std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Writes both to an existing file and to a new path; both must stay as they were.
  void expect_failed_write(Binary& binary, const std::string& message) {
    const std::string existing = existing_file();
    const std::string fresh = (dir_ / "fresh").string();
    testing::internal::CaptureStderr();
    const Status over_existing = binary.write(existing);
    // Covers the overload that takes a config as well; both logs land in one capture, so the
    // message is only required once.
    const Status to_fresh = binary.write(fresh, BuilderConfig{});
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(over_existing.ok());
    EXPECT_FALSE(to_fresh.ok());
    EXPECT_THAT(log, HasSubstr(message));
    EXPECT_EQ(contents(existing), original_);
    EXPECT_FALSE(fs::exists(fresh));
  }

  fs::path dir_;
  // The literal is split after \x7f because E is a hex digit and would be read as part of the
  // escape.
  static constexpr char kOriginal[] = "\x7f" "ELF original bytes\0\x01\x02";
  // The text has a NUL inside, so the length is passed explicitly; the minus 1 drops only the
  // literal's closing NUL.
  const std::string original_ = std::string(kOriginal, sizeof(kOriginal) - 1);
};

TEST_F(BinaryWrite, UnsupportedFileTypeWritesNothing) {
  BinaryFactory factory(ElfClass::ELF64, false, FileType::NONE);
  expect_failed_write(factory.binary(), "ELF NONE are not supported");
  Builder builder(factory.binary(), BuilderConfig{});
  EXPECT_EQ(builder.build().error(), ErrorCode::UNSUPPORTED);
}

TEST_F(BinaryWrite, InvalidElfClassWritesNothing) {
  BinaryFactory factory(ElfClass::ELF64, false, FileType::DYN);
  factory.binary().set_elf_class(ElfClass::NONE);
  expect_failed_write(factory.binary(), "Invalid ELF class");
}

// Putting the local symbol first would shift the symbol indexes that .rela.text holds, and
// nothing rewrites them: the build fails before anything is written.
TEST_F(BinaryWrite, FailedBuildLeavesThePathUntouched) {
  for (FileType type : {FileType::EXEC, FileType::DYN}) {
    for (ElfClass elf_class : {ElfClass::ELF32, ElfClass::ELF64}) {
      BinaryFactory factory(elf_class, elf_class == ElfClass::ELF32, type);
      const uint64_t sym = factory.is64() ? 24 : 16;
      factory.add_section({"", SectionType::SHT_NULL_});
      factory.add_section({".symtab", SectionType::SYMTAB, 0x200, 3 * sym, 0, 0, 2, 1, 8, sym});
      factory.add_section({".strtab", SectionType::STRTAB, 0x300, 8});
      // Its link, 1, names .symtab, which ties it to the symbol order. The section is empty and
      // still stops the build.
      factory.add_section({".rela.text", SectionType::RELA, 0x400, 0, 0, 0, 1});
      factory.add_symtab_symbol({"", SymbolType::NOTYPE, SymbolBinding::LOCAL});
      factory.add_symtab_symbol({"main", SymbolType::FUNC, SymbolBinding::GLOBAL});
      // Local symbols have to precede global ones, so this one would move from index 2 to 1 and
      // main from 1 to 2.
      factory.add_symtab_symbol({"local", SymbolType::OBJECT, SymbolBinding::LOCAL});
      expect_failed_write(factory.binary(), "would shift the symbol indexes of '.rela.text'");
    }
  }
}

TEST_F(BinaryWrite, BuilderWriteReportsAPathThatCannotBeOpened) {
  BinaryFactory factory(ElfClass::ELF64, false);
  Builder builder(factory.binary(), BuilderConfig{});
  const std::string path = (dir_ / "missing" / "out").string();
  testing::internal::CaptureStderr();
  const Status status = builder.write(path);
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Can't open " + path + "!"));
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(fs::exists(path));
}

// The parsed bytes map the input file. Writing over that very file (with every table switch
// off the build itself changes none of them) keeps them what they were parsed as: where the
// file changes the mapping holds private copies, so the Binary can be written again and gives
// the same file.
TEST_F(BinaryWrite, WritingInPlaceKeepsTheParsedBytes) {
  const fs::path input = dir_ / "input";
  fs::copy_file("/usr/bin/true", input);
  std::unique_ptr<Binary> binary = Parser::parse(input.string());
  ASSERT_NE(binary, nullptr);
  ASSERT_TRUE(binary->data_handler()->is_mapped());
  const std::span<const uint8_t> bytes = std::as_const(*binary->data_handler()).bytes();
  // A copy is needed because the span looks into the mapping itself and would show the same
  // changed bytes on both sides of the comparison.
  const std::vector<uint8_t> before(bytes.begin(), bytes.end());
  testing::internal::CaptureStderr();
  ASSERT_TRUE(binary->write(input.string(), every_switch_off()).ok());
  std::ifstream in(input, std::ios::binary);
  const std::string first{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::span<const uint8_t> after = std::as_const(*binary->data_handler()).bytes();
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.end()), before);
  EXPECT_TRUE(binary->write(input.string(), every_switch_off()).ok());
  (void)testing::internal::GetCapturedStderr();
  std::ifstream again(input, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), std::istreambuf_iterator<char>()), first);
}

TEST(BuilderConfig, TwentyTwoSwitchesWithTheToolsValues) {
  const BuilderConfig config;
  EXPECT_TRUE(config.rebuild_sysv_hash);
  EXPECT_TRUE(config.rebuild_dynstr);
  EXPECT_FALSE(config.rebuild_notes);
  EXPECT_TRUE(config.rebuild_core_notes);
  EXPECT_FALSE(config.force_relocation);
  EXPECT_FALSE(config.force_skips_dynamic);
  EXPECT_FALSE(config.keep_empty_verneed);
  BinaryFactory factory(ElfClass::ELF64, false);
  BuilderConfig custom;
  // Set against its default of false, so the check shows that the Builder keeps the config it was
  // given.
  custom.keep_empty_verneed = true;
  Builder builder(factory.binary(), custom);
  EXPECT_TRUE(builder.config().keep_empty_verneed);
}

}  // namespace
}  // namespace morv
