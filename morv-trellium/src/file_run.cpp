#include "file_run.hpp"

#include "quoted_name.hpp"

namespace morv::tool {

// SEAM: this is where the facade's parser and the per-file operations plug in. The next step
// fills it as follows:
//   ELF_ParserConfig: the six switches on (relocations, dynamic symbols, static symbols,
//   symbol versions, notes, overlay, in that order), symbol_count_method COUNT_AUTO (0),
//   page_size from the request; ELF_Binary::parse(request.name_text, config); drop the config;
//   no binary: the error below; else PerFileContext{*request.args, request.output_path,
//   binary, false}, apply_operations(context), release the context, return its result.
// Until the facade can parse, no file yields a Binary, so every file ends here.
RunStatus run_file(const FileRequest& request) {
  return RunError::text("Can't parse ELF: " + quoted_name(request.name));
}

}  // namespace morv::tool
