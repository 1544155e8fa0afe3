// A library whose dynamic relocation table runs to megabytes (the size at which the tables are
// numbered and written on several threads), grown through the tool so that its addresses all
// shift: every record changes, and the program that checks each pointer the loader relocated
// still finds them all right, saved over the library and to a new file alike.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "elf/relocation.hpp"
#include "support/fixtures.hpp"
#include "tool/edit_tool_support.hpp"

namespace morv::test {
namespace {

constexpr int POINTERS = 140000;  // relative relocations
constexpr int SYMBOLS = 200;      // relocations against exported symbols

// check() returns 0 when every pointer holds what the compiler meant, else which one does not.
std::string library_source() {
  std::string source = "int x[" + std::to_string(POINTERS) + "];\nint *p[] = {";
  for (int i = 0; i < POINTERS; ++i) {
    source += "x+" + std::to_string(i) + ",";
  }
  source += "};\n";
  std::string addresses;
  for (int j = 0; j < SYMBOLS; ++j) {
    source += "int e" + std::to_string(j) + ";\n";
    addresses += "&e" + std::to_string(j) + ",";
  }
  source += "int *r[] = {" + addresses + "};\n";
  source += "int check(void) {\n  int *e[] = {" + addresses + "};\n";
  source += "  for (int i = 0; i < " + std::to_string(POINTERS) + "; ++i) if (p[i] != x + i) return 1 + i;\n";
  source += "  for (int j = 0; j < " + std::to_string(SYMBOLS) + "; ++j) if (r[j] != e[j]) return -1 - j;\n";
  return source + "  return 0;\n}\n";
}

struct Table {
  size_t records = 0;
  uint64_t first_address = 0;
};

Table dynamic_table(const std::string& path) {
  std::unique_ptr<Binary> binary = Parser::parse(path);
  Table table;
  if (binary == nullptr) {
    ADD_FAILURE() << path << " does not parse";
    return table;
  }
  for (const auto& r : binary->relocations()) {
    if (r->purpose() == RelocationPurpose::DYNAMIC) {
      table.first_address = table.records++ == 0 ? r->address() : table.first_address;
    }
  }
  return table;
}

TEST(LargeRelocationTable, EveryRecordShiftsAndTheLoaderStillRelocatesEachPointer) {
  require_tool_and_fixture("x86_64/libgreet.so");
  EditedCopies dir("large_relocation_table");
  const std::string library = dir.file("libbig.so");
  gcc("-O0 -fPIC -shared -o " + library + " " + dir.write("big.c", library_source()));
  gcc("-o " + dir.file("check") + " " +
      dir.write("main.c", "#include <stdio.h>\nint check(void);\n"
                          "int main(void) { int c = check(); printf(\"%d\\n\", c); return c != 0; }\n") +
      " -L" + dir.dir() + " -lbig -Wl,-rpath,'$ORIGIN'");
  ASSERT_EQ(run_program(dir.file("check")).out, "0\n");
  const Table before = dynamic_table(library);
  ASSERT_GT(before.records, size_t{POINTERS});

  // The grown string table needs a new segment, whose program header needs room: a page is
  // inserted behind the headers and every address behind it moves.
  const std::string rpath = "/" + std::string(3000, 'r');
  ASSERT_EQ(tool({"--set-rpath", rpath, "--output", dir.file("new.so"), library}).exit_code, 0);
  ASSERT_EQ(tool({"--set-rpath", rpath, library}).exit_code, 0);
  for (const std::string& path : {library, dir.file("new.so")}) {
    SCOPED_TRACE(path);
    const Table after = dynamic_table(path);
    EXPECT_EQ(after.records, before.records);
    EXPECT_NE(after.first_address, before.first_address) << "the addresses were to shift";
    EXPECT_EQ(lint_problems(path), std::vector<std::string>{});
  }
  EXPECT_EQ(run_program(dir.file("check")).out, "0\n") << "in place";
  const std::string moved = dir.file("moved");
  ASSERT_EQ(run_command("mkdir " + moved + " && cp " + dir.file("check") + " " + moved + "/ && cp " +
                        dir.file("new.so") + " " + moved + "/libbig.so")
                .exit_code,
            0);
  EXPECT_EQ(run_program(moved + "/check").out, "0\n") << "to a new file";
}

}  // namespace
}  // namespace morv::test
