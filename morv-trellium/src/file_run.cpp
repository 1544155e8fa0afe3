#include "file_run.hpp"

#include <memory>
#include <utility>

#include "facade/elf_binary.hpp"
#include "facade/elf_parser_config.hpp"
#include "operations/apply_operations.hpp"
#include "per_file_context.hpp"
#include "quoted_name.hpp"

namespace morv::tool {
namespace {

// Deleting the model of a large library record by record, and unmapping its pages while the
// process still runs, takes about a tenth of an edit's time; the exit that follows the last
// file gives all of it back at once. Held here, it stays reachable for leak checkers.
ELF_Binary* left_to_exit = nullptr;

std::unique_ptr<ELF_Binary> parse_file(const FileRequest& request) {
  std::unique_ptr<ELF_ParserConfig> config = ELF_ParserConfig::create();
  config->set_with_relocations(true);
  config->set_with_dynamic_symbols(true);
  config->set_with_static_symbols(true);
  config->set_with_symbol_versions(true);
  config->set_with_notes(true);
  config->set_with_overlay(true);
  config->set_symbol_count_method(0);  // COUNT_AUTO
  config->set_page_size(request.page_size);
  return ELF_Binary::parse(request.name_text, *config);
}

}  // namespace

RunStatus run_file(const FileRequest& request) {
  std::unique_ptr<ELF_Binary> binary = parse_file(request);
  if (!binary) {
    return RunError::text("Can't parse ELF: " + quoted_name(request.name));
  }
  RunStatus status;
  {
    // The record, and with it the parsed file, is gone before the result is reported; only the
    // last file that went through keeps its model for the exit.
    PerFileContext context{*request.args, request.output_path, std::move(binary), false};
    status = apply_operations(context);
    if (request.last && !status) {
      delete std::exchange(left_to_exit, context.binary.release());
    }
  }
  return status;
}

}  // namespace morv::tool
