/*
 * Carries out one invocation of the tool, from the argument list to the last input file.
 * run_main() parses the arguments, answers a generator request if there is one, sets the log level
 * and passes the names to run_files(). That calls run_file() for each name in order and returns
 * its first error.
 */
#include "run_main.hpp"

#include "cli/arg_parser.hpp"
#include "cli/utf8.hpp"
#include "command_definition.hpp"
#include "facade/facade.hpp"
#include "file_run.hpp"
#include "generators.hpp"
#include "quoted_name.hpp"

namespace morv::tool {
namespace {

RunStatus run_files(const cli::ParsedArgs& args, const std::vector<std::string>& names) {
  const std::optional<std::string> output = args.value("output");
  if (output && names.size() > 1) {
    return ToolError::other("--output option only allowed with single input file");
  }
  for (const std::string& name : names) {
    if (!cli::is_valid_utf8(name)) {
      return RunError::text("Can't convert " + quoted_name(name) + " into a string");
    }
    // Without --output the file is written back under its own name. The last field compares
    // addresses, not text, so a name given twice is marked as last only at its final place.
    const FileRequest request{&args, name, name, output.value_or(name), args.number("page-size").value_or(0),
                              &name == &names.back()};
    if (RunStatus status = run_file(request)) {
      return status;
    }
  }
  return std::nullopt;
}

}  // namespace

RunStatus run_main(const std::vector<std::string>& argv) {
  cli::Command command = build_command();
  const cli::ParsedArgs args = cli::parse_or_exit(command, argv);

  // Generator requests are served before the names are checked, as they need no input file.
  if (const auto shell = args.shell("generator")) {
    return write_completion(*shell);
  }
  if (const auto page_path = args.value("generate-manpage")) {
    return write_man_page(*page_path);
  }
  const std::vector<std::string> names = args.values("filenames");
  if (names.empty()) {
    return ToolError::other("Filenames error");
  }
  ELF_set_log_level(LogLevel::LOG_WARN);
  if (args.flag("debug")) {
    ELF_set_log_level(LogLevel::LOG_DEBUG);
  }
  return run_files(args, names);
}

}  // namespace morv::tool
