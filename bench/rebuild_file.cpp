// Parses one file with the tool's parser configuration, builds it again with every table
// switch off and saves the image to a new file among the system's temporary files, or with
// --in-place over the file itself: the library's share of a rewrite, without the command line.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"

int main(int argc, char** argv) {
  const bool in_place = argc == 3 && std::string(argv[1]) == "--in-place";
  if (argc != 2 && !in_place) {
    std::fprintf(stderr, "usage: %s [--in-place] FILE\n", argv[0]);
    return 2;
  }
  const std::string input = argv[argc - 1];
  const morv::ParserConfig parse_config;
  std::unique_ptr<morv::Binary> binary = morv::Parser::parse(input, parse_config);
  if (!binary) {
    return 1;
  }
  morv::BuilderConfig config;
  for (bool morv::BuilderConfig::*flag :
       {&morv::BuilderConfig::rebuild_sysv_hash, &morv::BuilderConfig::rebuild_dynstr,
        &morv::BuilderConfig::rebuild_dynamic, &morv::BuilderConfig::rebuild_fini_array,
        &morv::BuilderConfig::rebuild_gnu_hash, &morv::BuilderConfig::rebuild_init_array,
        &morv::BuilderConfig::rebuild_interpreter, &morv::BuilderConfig::rebuild_plt_relocations,
        &morv::BuilderConfig::rebuild_notes, &morv::BuilderConfig::rebuild_preinit_array,
        &morv::BuilderConfig::rebuild_relr, &morv::BuilderConfig::rebuild_android_relocations,
        &morv::BuilderConfig::rebuild_dynamic_relocations, &morv::BuilderConfig::rebuild_symtab,
        &morv::BuilderConfig::rebuild_verdef, &morv::BuilderConfig::rebuild_verneed,
        &morv::BuilderConfig::rebuild_versym, &morv::BuilderConfig::rebuild_dynsym,
        &morv::BuilderConfig::rebuild_core_notes}) {
    config.*flag = false;
  }
  if (in_place) {
    return binary->write(input, config).ok() ? 0 : 1;
  }
  const std::string output =
      (std::filesystem::temp_directory_path() / ("morv-bench-rebuild-" + std::to_string(getpid()))).string();
  const bool written = binary->write(output, config).ok();
  std::remove(output.c_str());
  return written ? 0 : 1;
}
