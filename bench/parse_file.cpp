// Parses one file with the tool's parser configuration and releases it: the library's share of
// a run of the tool, without the command line and the printing.
#include <cstdio>
#include <memory>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const morv::ParserConfig config;  // every parse switch on, automatic symbol count, page size 0
  std::unique_ptr<morv::Binary> binary = morv::Parser::parse(argv[1], config);
  return binary ? 0 : 1;
}
