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
  bool last = false;        // the run ends with this file
};

// Parses the file with every parse switch on and the automatic symbol count, then hands a
// PerFileContext to the per-file operations; the parsed file is released before returning,
// except the last file's after work that went through, which the process's exit releases.
// "Can't parse ELF: NAME" when nothing could be parsed.
RunStatus run_file(const FileRequest& request);

}  // namespace morv::tool
