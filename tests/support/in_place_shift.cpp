/*
 * Moves a file's contents to make room behind its program headers, checks that the table itself
 * stayed put, and writes the result. It also picks the strip program that suits a fixture.
 * Failures come back as assertion results carrying the captured log.
 */
#include "support/in_place_shift.hpp"

#include <filesystem>
#include <map>
#include <memory>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "elf/segment.hpp"
#include "support/captured_log.hpp"

namespace morv::test {

testing::AssertionResult shift_in_place(const std::string& input, const std::string& output) {
  std::unique_ptr<Binary> binary = Parser::parse(input);
  if (binary == nullptr) {
    return testing::AssertionFailure() << input << " does not parse";
  }
  // Taken before the move, since relocation may change the header and the segment list. With the
  // table at 0x40 and 13 ELF64 entries, table_end is 0x40 + 56 * 13 = 0x318.
  const uint64_t table = binary->header().program_headers_offset();
  const uint64_t entry = binary->elf_class() == ElfClass::ELF64 ? 56 : 32;
  const uint64_t table_end = table + entry * binary->segments().size();
  uint64_t room = 0;
  std::string log = captured_log([&] { room = binary->relocate_phdr_table(); });
  // Both conditions matter: the room must begin right where the old entries end, and e_phoff must
  // be unchanged.
  if (room != table_end || binary->header().program_headers_offset() != table) {
    return testing::AssertionFailure() << input << ": room at 0x" << std::hex << room << ", not in place at 0x"
                                       << table_end << ": " << log;
  }
  Status written;
  log = captured_log([&] { written = binary->write(output); });
  if (!written.ok()) {
    return testing::AssertionFailure() << output << " not written: " << log;
  }
  // Adds the owner's rights to those already set, so the output can be run.
  std::filesystem::permissions(output, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  return testing::AssertionSuccess();
}

std::string strip_tool(const FixtureInfo& fixture) {
  static const std::map<std::string, std::string> TRIPLES = {
      {"aarch64", "aarch64-linux-gnu"},   {"armv7", "arm-linux-gnueabihf"},
      {"ppc64", "powerpc64-linux-gnu"},   {"s390x", "s390x-linux-gnu"},
      {"mips", "mips-linux-gnu"},         {"mips64", "mips64-linux-gnuabi64"},
      {"mips64el", "mips64el-linux-gnuabi64"}, {"riscv64", "riscv64-linux-gnu"},
  };
  // The part before the slash selects the prefix: "aarch64/lld_lib.so" gives
  // aarch64-linux-gnu-strip, while an unlisted "x86_64" falls back to plain strip.
  const auto triple = TRIPLES.find(fixture.name.substr(0, fixture.name.find('/')));
  return triple == TRIPLES.end() ? std::string("strip") : triple->second + "-strip";
}

}  // namespace morv::test
