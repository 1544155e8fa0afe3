#pragma once
// Parses process arguments against a command definition.
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cli/parsed_args.hpp"
#include "cli/styled_text.hpp"

namespace morv::cli {

enum class ParseStatus { PARSED, HELP, LONG_HELP, VERSION, NO_ARGS, USAGE_ERROR };

struct ParseOutcome {
  ParseStatus status = ParseStatus::PARSED;
  ParsedArgs args;     // when PARSED
  StyledText message;  // when USAGE_ERROR: the whole report, usage line included
};

// `argv[0]` is the program as started. The command must be prepared.
ParseOutcome parse_args(const Command& command, const std::vector<std::string>& argv);

// Parses, or ends the process: help and version on standard output with status 0, a usage
// error on standard error with status 2, and no argument at all with the help on standard
// error and status 2. Sets the command's bin_name from argv[0] and prepares it.
ParsedArgs parse_or_exit(Command& command, const std::vector<std::string>& argv);

// The file name part of argv[0], or `fallback` when there is none.
std::string program_file_name(const std::vector<std::string>& argv, const std::string& fallback);

}  // namespace morv::cli
