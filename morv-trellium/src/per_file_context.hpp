#pragma once
// What the main loop hands to the per-file operations for one input file.
#include <memory>
#include <string>

#include "cli/parsed_args.hpp"

namespace morv {
class ELF_Binary;
}

namespace morv::tool {

struct PerFileContext {
  cli::ParsedArgs args;              // a fresh copy for each file; options are read by id
  std::string output_path;           // raw bytes: --output, else the input name as given
  std::unique_ptr<ELF_Binary> binary;  // the parsed file, released with the record
  bool modified = false;             // set by the edit steps, never cleared
};

}  // namespace morv::tool
