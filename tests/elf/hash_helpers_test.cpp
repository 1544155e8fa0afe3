/*
 * Checks the two symbol-name hashes against fixed values, the ELF magic test against small files
 * on disk, and the two hash-table classes against the data stored in them. The file tests share a
 * fixture that writes each sample into the temp directory and deletes it in TearDown. The table
 * test ends by handing both tables to a counting visitor as plain Objects, so it also covers the
 * dispatch to the concrete type.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/logger.hpp"
#include "core/visitor.hpp"
#include "elf/elf_helpers.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/sysv_hash.hpp"

namespace morv {
namespace {

TEST(ElfHelpers, HashesReferenceNames) {
  struct Case {
    const char* name;
    uint32_t sysv;
    uint32_t gnu;
  };
  const Case cases[] = {
      {"", 0, 5381},
      {"printf", 0x077905a6, 0x156b2bb8},
      {"exit", 0x0006cf04, 0x7c967e3f},
      {"syscall", 0x0b09985c, 0xbac212a0},
      // The version hash every x86-64 glibc requirement carries.
      {"GLIBC_2.2.5", 0x09691a75, 0x427315ba},
      // Long enough for elf_hash to fold its top nibble back in.
      {"_ZNSt8ios_base4InitC1Ev", 0x0c0d71d6, 0x4cd4b8c7},
      // Bytes from 0x80 up count as 128 to 255, not as negative values.
      {"\xe9", 0xe9, 5381 * 33 + 0xe9},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(elf_hash(c.name), c.sysv) << c.name;
    EXPECT_EQ(gnu_hash(c.name), c.gnu) << c.name;
  }
}

class IsElf : public ::testing::Test {
 protected:
  void SetUp() override { set_log_level(LogLevel::LOG_WARN); }

  void TearDown() override {
    for (const std::string& path : created_) {
      std::remove(path.c_str());
    }
  }

  // The process id in the name keeps parallel runs apart, and the tag keeps samples within one
  // test apart. The stream closes when the function returns, so the bytes are flushed before the
  // caller opens the path. An empty vector still creates a file, of length zero.
  std::string write_file(const std::string& tag, const std::vector<uint8_t>& bytes) {
    std::string path = ::testing::TempDir() + "morv_is_elf_" + tag + "_" + std::to_string(::getpid());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    created_.push_back(path);
    return path;
  }

 private:
  std::vector<std::string> created_;
};

TEST_F(IsElf, AcceptsOnlyFilesThatBeginWithTheMagic) {
  EXPECT_TRUE(is_elf(write_file("magic", {0x7f, 'E', 'L', 'F'})));
  EXPECT_TRUE(is_elf(write_file("header", {0x7f, 'E', 'L', 'F', 2, 2, 1, 0, 0, 0})));
  EXPECT_FALSE(is_elf(write_file("short", {0x7f, 'E', 'L'})));
  EXPECT_FALSE(is_elf(write_file("empty", {})));
  EXPECT_FALSE(is_elf(write_file("script", {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'})));
  EXPECT_FALSE(is_elf(write_file("swapped", {'F', 'L', 'E', 0x7f})));
}

TEST_F(IsElf, LogsAPathThatDoesNotOpen) {
  const std::string missing = ::testing::TempDir() + "morv_no_such_file_" + std::to_string(::getpid());
  testing::internal::CaptureStderr();
  EXPECT_FALSE(is_elf(missing));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open '" + missing + "'\n");
}

struct HashTableProbe : Visitor {
  using Visitor::visit;
  int gnu = 0;
  int sysv = 0;
  void visit(const GnuHash&) override { ++gnu; }
  void visit(const SysvHash&) override { ++sysv; }
};

TEST(HashTables, HoldWhatTheParserStores) {
  GnuHash gnu;
  gnu.set_symbol_index(5);
  gnu.set_shift2(26);
  gnu.set_bloom_filters({0x80000001u});
  // The bucket count comes from the vector's size, so the bucket holding 0 counts too and
  // nb_buckets() is 3.
  gnu.set_buckets({5, 0, 7});
  gnu.set_hash_values({0x156b2bb8, 0x7c967e3f});
  gnu.set_word_size(32);
  EXPECT_EQ(gnu.symbol_index(), 5u);
  EXPECT_EQ(gnu.shift2(), 26u);
  EXPECT_EQ(gnu.maskwords(), 1u);
  EXPECT_EQ(gnu.bloom_filters()[0], 0x80000001u);
  EXPECT_EQ(gnu.nb_buckets(), 3u);
  EXPECT_EQ(gnu.hash_values().size(), 2u);
  EXPECT_EQ(gnu.word_size(), 32u);

  SysvHash sysv;
  sysv.set_buckets({1, 2});
  sysv.set_chains({0, 0, 1});
  EXPECT_EQ(sysv.nbucket(), 2u);
  EXPECT_EQ(sysv.nchain(), 3u);

  HashTableProbe probe;
  // The cast selects the base overload, which has to find the concrete type itself. Without it the
  // call would bind straight to the probe's own override and prove nothing about dispatch.
  probe.visit(static_cast<const Object&>(gnu));
  probe.visit(static_cast<const Object&>(sysv));
  EXPECT_EQ(probe.gnu, 1);
  EXPECT_EQ(probe.sysv, 1);
}

}  // namespace
}  // namespace morv
