// Rewrites of relocatable objects: names that grow move the string table to the end of the
// file, every relocation stays on its own symbol and in its own section and form, and the
// objects still link (ld.bfd, ld.lld, the cross toolchains) into programs that run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/builder_config.hpp"
#include "core/elf_records.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"
#include "support/captured_log.hpp"
#include "support/fixtures.hpp"

namespace morv::test {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("morv_object_" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

CommandResult must_run(const std::string& line) {
  CommandResult result = run_command(line);
  EXPECT_EQ(result.exit_code, 0) << line << "\n" << result.err;
  return result;
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Local objects and functions, so that the object has relocations against its own symbols.
constexpr const char* PROGRAM = R"(#include <stdio.h>
static int counter = 41;
static int bump(int x) { return x + counter; }
int (*const pick)(int) = bump;
int main(void) { printf("morv object: %d\n", pick(1)); return 0; }
)";

// The relocations and symbols as readelf prints them, without the names: offsets, r_info (with
// the symbol index), types and addends; values, sizes, kinds and section indexes.
std::string without_names(const std::string& object) {
  const std::string relocations = R"( | awk '/^[0-9a-f]+ +[0-9a-f]+ /{
      print $1, $2, $3, ($(NF-1) == "+" || $(NF-1) == "-") ? $(NF-1) $NF : ""}')";
  const std::string symbols = R"( | awk '/^ +[0-9]+:/{print $1, $2, $3, $4, $5, $6, $7}')";
  return must_run("readelf -rW " + shell_quote(object) + relocations + "; readelf -sW " + shell_quote(object) + symbols)
      .out;
}

// What a checker says about a file, with the file's name taken out.
std::string verdict(const std::string& command, const std::string& file) {
  CommandResult result = run_command(command + " " + shell_quote(file) + " 2>&1 >/dev/null");
  std::string text = std::to_string(result.exit_code) + ":" + result.out;
  for (size_t at = text.find(file); at != std::string::npos; at = text.find(file)) {
    text.erase(at, file.size());
  }
  return text;
}

// Every local object or function gets a name `grow` bytes longer.
void rename_locals(Binary& binary, size_t grow) {
  for (const auto& symbol : binary.symtab_symbols()) {
    if (symbol->binding() == SymbolBinding::LOCAL &&
        (symbol->type() == SymbolType::OBJECT || symbol->type() == SymbolType::FUNC)) {
      symbol->set_name(symbol->name() + std::string(grow, 'q'));
    }
  }
}

struct Toolchain {
  const char* name;
  const char* cc;     // compiles and links with ld.bfd
  const char* lld;    // links with ld.lld; empty when not tried
  const char* run;    // runs a program: empty (native) or qemu with its sysroot

  friend void PrintTo(const Toolchain& t, std::ostream* os) { *os << t.name; }
};

class ObjectRewrite : public ::testing::TestWithParam<Toolchain> {};

TEST_P(ObjectRewrite, GrownNamesLinkAndRun) {
  const Toolchain& t = GetParam();
  TempDir dir;
  write_text(dir / "prog.c", PROGRAM);
  must_run(std::string(t.cc) + " -O0 -fno-inline -c " + shell_quote(dir / "prog.c") + " -o " + shell_quote(dir / "in.o"));
  std::unique_ptr<Binary> binary = Parser::parse(dir / "in.o");
  ASSERT_NE(binary, nullptr);
  const uint64_t strtab_before = binary->get_section(".strtab")->size();
  rename_locals(*binary, 2100);
  ASSERT_TRUE(binary->write(dir / "out.o").ok());

  std::unique_ptr<Binary> out = Parser::parse(dir / "out.o");
  ASSERT_NE(out, nullptr);
  const Section* strtab = out->get_section(".strtab");
  EXPECT_GE(strtab->size(), strtab_before + 4096);
  const uint64_t word = out->elf_class() == ElfClass::ELF64 ? 8 : 4;
  EXPECT_EQ(out->header().section_headers_offset() % word, 0u);
  for (const auto& section : out->sections()) {
    if (section->alignment() > 1) {
      EXPECT_EQ(section->offset() % section->alignment(), 0u) << section->name();
    }
  }
  EXPECT_EQ(without_names(dir / "out.o"), without_names(dir / "in.o"));
  EXPECT_EQ(verdict("llvm-readobj-14 --all", dir / "out.o"), verdict("llvm-readobj-14 --all", dir / "in.o"));
  EXPECT_EQ(verdict("eu-elflint -q", dir / "out.o"), verdict("eu-elflint -q", dir / "in.o"));

  std::vector<std::string> links = {std::string(t.cc) + " " + shell_quote(dir / "out.o") + " -o " + shell_quote(dir / "bfd")};
  if (*t.lld != '\0') {
    links.push_back(std::string(t.lld) + " " + shell_quote(dir / "out.o") + " -o " + shell_quote(dir / "lld"));
  }
  for (size_t i = 0; i < links.size(); ++i) {
    must_run(links[i]);
    const std::string program = dir / (i == 0 ? "bfd" : "lld");
    EXPECT_EQ(must_run(std::string(t.run) + " " + shell_quote(program)).out, "morv object: 42\n") << links[i];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Toolchains, ObjectRewrite,
    ::testing::Values(Toolchain{"x86_64", "gcc", "clang-14 -fuse-ld=lld --ld-path=$(command -v ld.lld-14)", ""},
                      Toolchain{"i386", "i686-linux-gnu-gcc", "", ""},
                      Toolchain{"s390x", "s390x-linux-gnu-gcc", "", "qemu-s390x -L /usr/s390x-linux-gnu"},
                      Toolchain{"ppc64", "powerpc64-linux-gnu-gcc", "", "qemu-ppc64 -L /usr/powerpc64-linux-gnu"},
                      Toolchain{"mips", "mips-linux-gnu-gcc", "", "qemu-mips -L /usr/mips-linux-gnu"}),
    [](const auto& info) { return std::string(info.param.name); });

// `ld -r` keeps one local symbol per input file: two of one name, each with its relocations
// (thread-local ones name the symbol itself, not its section).
TEST(ObjectRelocations, KeepTheirOwnSymbolAmongNamesakes) {
  TempDir dir;
  write_text(dir / "a.c", "static __thread int counter = 1;\nint get_a(void) { return counter; }\n");
  write_text(dir / "b.c", "static __thread int counter = 2;\nint get_b(void) { return counter; }\n");
  must_run("cd " + shell_quote(dir / "") + " && gcc -O0 -c a.c b.c && ld -r a.o b.o -o ab.o");
  std::unique_ptr<Binary> binary = Parser::parse(dir / "ab.o");
  ASSERT_NE(binary, nullptr);
  size_t namesakes = 0;
  for (const auto& symbol : binary->symtab_symbols()) {
    namesakes += symbol->name() == "counter" ? 1 : 0;
    if (symbol->name() == "get_b") {
      symbol->set_name(std::string(5000, 'b'));  // the string table moves, every table is written anew
    }
  }
  ASSERT_EQ(namesakes, 2u);
  ASSERT_TRUE(binary->write(dir / "out.o").ok());
  const std::string relocations = must_run("readelf -rW " + shell_quote(dir / "out.o")).out;
  EXPECT_NE(relocations.find("0000000900000017"), std::string::npos) << relocations;
  EXPECT_NE(relocations.find("0000000b00000017"), std::string::npos) << relocations;
  EXPECT_EQ(without_names(dir / "out.o"), without_names(dir / "ab.o"));
}

// One SHT_REL and one SHT_RELA section in one object: each gets records of its own form. The
// object is made by turning the unwind table's SHT_RELA section of a compiled object into an
// SHT_REL one in the model; the object is only read back, never linked, so its addends do not
// matter here.
TEST(ObjectRelocations, EachSectionKeepsItsRecordForm) {
  TempDir dir;
  write_text(dir / "prog.c", PROGRAM);
  must_run("gcc -O0 -c " + shell_quote(dir / "prog.c") + " -o " + shell_quote(dir / "in.o"));
  std::unique_ptr<Binary> binary = Parser::parse(dir / "in.o");
  ASSERT_NE(binary, nullptr);
  Section* eh = binary->get_section(".rela.eh_frame");
  ASSERT_NE(eh, nullptr);
  eh->set_type(SectionType::REL);
  eh->set_entry_size(sizeof(ELF64::Rel));
  size_t converted = 0;
  for (const auto& r : binary->relocations()) {
    if (r->section() == binary->get_section(".eh_frame")) {
      r->set_encoding(RelocationEncoding::REL);
      ++converted;
    }
  }
  ASSERT_GT(converted, 0u);
  ASSERT_TRUE(binary->write(dir / "out.o").ok());

  std::unique_ptr<Binary> out = Parser::parse(dir / "out.o");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->get_section(".rela.eh_frame")->size(), converted * sizeof(ELF64::Rel));
  EXPECT_EQ(out->get_section(".rela.text")->size(), binary->get_section(".rela.text")->size());
  size_t rel = 0;
  size_t rela = 0;
  for (const auto& r : out->relocations()) {
    (r->encoding() == RelocationEncoding::REL ? rel : rela) += 1;
    EXPECT_EQ(r->encoding() == RelocationEncoding::REL, r->section() == out->get_section(".eh_frame"));
  }
  EXPECT_EQ(rel, converted);
  EXPECT_GT(rela, 0u);
}

// A moved section starts at its own alignment, and the section-header table behind it at the
// class's word, whatever the sizes before them.
TEST(ObjectRelocations, MovedSectionsKeepTheirAlignment) {
  TempDir dir;
  write_text(dir / "prog.c", PROGRAM);
  must_run("gcc -O0 -c " + shell_quote(dir / "prog.c") + " -o " + shell_quote(dir / "in.o"));
  std::unique_ptr<Binary> binary = Parser::parse(dir / "in.o");
  ASSERT_NE(binary, nullptr);
  binary->get_section(".strtab")->set_alignment(64);
  rename_locals(*binary, 4099);  // an odd size, so the table behind it needs padding
  uint64_t end = 0;  // the end of the section content; the section-header table lies behind it
  for (const auto& section : binary->sections()) {
    if (section->type() != SectionType::NOBITS) {
      end = std::max(end, section->offset() + section->size());
    }
  }
  // Forced, the section names and the symbol table move too, behind the string table.
  BuilderConfig forced;
  forced.force_relocation = true;
  ASSERT_TRUE(binary->write(dir / "out.o", forced).ok());
  std::unique_ptr<Binary> out = Parser::parse(dir / "out.o");
  ASSERT_NE(out, nullptr);
  for (const char* name : {".strtab", ".symtab", ".shstrtab"}) {
    EXPECT_GE(out->get_section(name)->offset(), end) << name;
  }
  EXPECT_EQ(out->get_section(".strtab")->offset() % 64, 0u);
  EXPECT_EQ(out->get_section(".symtab")->offset() % 8, 0u);
  EXPECT_EQ(out->header().section_headers_offset() % 8, 0u);
  EXPECT_EQ(without_names(dir / "out.o"), without_names(dir / "in.o"));
  must_run("gcc " + shell_quote(dir / "out.o") + " -o " + shell_quote(dir / "prog"));
  EXPECT_EQ(must_run(shell_quote(dir / "prog")).out, "morv object: 42\n");
}

// A relocation that no section can hold fails the build: none is dropped.
TEST(ObjectRelocations, ARelocationWithoutItsSectionFailsTheBuild) {
  TempDir dir;
  write_text(dir / "prog.c", PROGRAM);
  must_run("gcc -O0 -c " + shell_quote(dir / "prog.c") + " -o " + shell_quote(dir / "in.o"));
  for (int fault = 0; fault < 2; ++fault) {
    std::unique_ptr<Binary> binary = Parser::parse(dir / "in.o");
    ASSERT_NE(binary, nullptr);
    Relocation& r = *binary->relocations().front();
    Symbol stray;
    if (fault == 0) {
      r.set_section(nullptr);  // no target
    } else {
      r.set_symbol(&stray);  // a symbol the symbol table does not hold
    }
    Status written;
    const std::string log = captured_log([&] { written = binary->write(dir / "out.o"); });
    EXPECT_FALSE(written.ok()) << fault;
    EXPECT_FALSE(fs::exists(dir / "out.o")) << log;
  }
}

TEST(ObjectRelocations, AnObjectWithoutRelocationsIsWritten) {
  TempDir dir;
  write_text(dir / "data.c", "int morv_data = 7;\n");
  must_run("gcc -c -fno-asynchronous-unwind-tables " + shell_quote(dir / "data.c") + " -o " + shell_quote(dir / "in.o"));
  std::unique_ptr<Binary> binary = Parser::parse(dir / "in.o");
  ASSERT_NE(binary, nullptr);
  Status written;
  const std::string log = captured_log([&] { written = binary->write(dir / "out.o"); });
  ASSERT_TRUE(written.ok()) << log;
  EXPECT_NE(log.find("Relocations are empty"), std::string::npos) << log;
  EXPECT_EQ(verdict("eu-elflint -q", dir / "out.o"), verdict("eu-elflint -q", dir / "in.o"));
  must_run("gcc -shared " + shell_quote(dir / "out.o") + " -o " + shell_quote(dir / "lib.so"));
}

}  // namespace
}  // namespace morv::test
