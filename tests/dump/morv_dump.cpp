// morv_dump FILE: the parsed model of an ELF file in the normal form, one "key value" line per
// field. morv_dump --readelf FILE: the same fields from `readelf -W -h -S -l -d FILE`, so that
// `diff <(morv_dump FILE) <(morv_dump --readelf FILE)` shows where the two differ.
#include <cstdio>
#include <iostream>
#include <string>

#include "dump/normal_form.hpp"
#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"
#include "support/fixtures.hpp"

int main(int argc, char** argv) {
  const bool readelf = argc == 3 && std::string(argv[1]) == "--readelf";
  if (argc != 2 && !readelf) {
    std::cerr << "usage: morv_dump [--readelf] FILE\n";
    return 2;
  }
  const std::string path = argv[argc - 1];
  if (readelf) {
    morv::test::CommandResult result = morv::test::run_command({"readelf", "-W", "-h", "-S", "-l", "-d", path});
    if (result.exit_code != 0) {
      std::cerr << result.err;
      return 1;
    }
    std::cout << morv::test::readelf_form(result.out).text();
    return 0;
  }
  std::unique_ptr<morv::Binary> binary = morv::Parser::parse(path);
  if (binary == nullptr) {
    std::cerr << "morv_dump: not an ELF file: " << path << "\n";
    return 1;
  }
  std::cout << morv::test::model_form(*binary).text();
  return 0;
}
