#pragma once
// The work on one parsed file: every requested print and edit in one fixed order, then the
// write when something changed.
#include "per_file_context.hpp"
#include "tool_error.hpp"

namespace morv::tool {

// Runs the steps in their order; the first error ends the work on the file at once (and the
// steps after it, the write included, do not run).
RunStatus apply_operations(PerFileContext& context);

}  // namespace morv::tool
