#pragma once
// The tool's main operation.
#include <string>
#include <vector>

#include "tool_error.hpp"

namespace morv::tool {

// Parses the command line (ending the process on help, version and usage errors), serves a
// generator request, then works on each file in order; the first error ends the run.
RunStatus run_main(const std::vector<std::string>& argv);

}  // namespace morv::tool
