#pragma once
// The work on one input file, once its name has been checked: parse it through the facade and
// run the per-file operations on it.
#include <cstdint>
#include <string>

#include "cli/parsed_args.hpp"
#include "tool_error.hpp"

namespace morv::tool {

struct FileRequest {
  const cli::ParsedArgs* args;
  std::string name;         // the file name as given (raw bytes)
  std::string name_text;    // the same, known to be UTF-8
  std::string output_path;  // raw bytes
  uint64_t page_size;       // 0: the machine's default
};

// Parses the file with every parse switch on and the automatic symbol count, then hands a
// PerFileContext to the per-file operations; the parsed file is released before returning.
// "Can't parse ELF: NAME" when nothing could be parsed.
RunStatus run_file(const FileRequest& request);

}  // namespace morv::tool
