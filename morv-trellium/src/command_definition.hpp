#pragma once
// The tool's command line: its name, texts and 33 arguments.
#include <cstdint>

#include "cli/command.hpp"

namespace morv::tool {

inline constexpr const char* kProgramName = "morv-trellium";

// A fresh definition on each call.
cli::Command build_command();

// A page size must be 0 (the machine's default) or a power of two: any other value would give
// new segments an alignment no loader maps. Returns the cause of the usage error, or null.
const char* check_page_size(uint64_t value);

}  // namespace morv::tool
