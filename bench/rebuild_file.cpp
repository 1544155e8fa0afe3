// Parses one file with the tool's parser configuration and builds it again, with every table
// switch off or with --tool-config the tool's own configuration, then saves the image to the
// path given with --output, or with --in-place over the file itself: the library's share of a
// rewrite, without the command line.
//   morv_bench_rebuild_file [--tool-config] (--in-place | --output PATH) FILE
#include <cstdio>
#include <memory>
#include <string>

#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"

namespace {

morv::BuilderConfig every_switch_off() {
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
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  bool tool_config = false;
  std::string output;
  bool in_place = false;
  int arg = 1;
  for (; arg < argc - 1; ++arg) {
    const std::string option = argv[arg];
    if (option == "--tool-config") {
      tool_config = true;
    } else if (option == "--in-place") {
      in_place = true;
    } else if (option == "--output" && arg + 1 < argc - 1) {
      output = argv[++arg];
    } else {
      break;
    }
  }
  if (arg != argc - 1 || in_place == !output.empty()) {
    std::fprintf(stderr, "usage: %s [--tool-config] (--in-place | --output PATH) FILE\n", argv[0]);
    return 2;
  }
  const std::string input = argv[arg];
  const morv::ParserConfig parse_config;
  std::unique_ptr<morv::Binary> binary = morv::Parser::parse(input, parse_config);
  if (!binary) {
    return 1;
  }
  const morv::BuilderConfig config = tool_config ? morv::BuilderConfig{} : every_switch_off();
  return binary->write(in_place ? input : output, config).ok() ? 0 : 1;
}
