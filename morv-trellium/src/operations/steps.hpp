#pragma once
// The steps of the per-file work, each reading its own options from the context. A step whose
// option is absent does nothing; edits set context.modified when they change the file.
#include <span>

#include "per_file_context.hpp"
#include "tool_error.hpp"

namespace morv::tool {

using StepFunction = RunStatus (*)(PerFileContext&);

struct Step {
  int number;
  const char* what;
  StepFunction run;
};

// All steps in the order they run, whatever the order of the options.
std::span<const Step> operation_steps();

// Prints, all before any edit, so that they show the file as parsed.
RunStatus step_no_sort(PerFileContext& context);            // 1
RunStatus step_print_interpreter(PerFileContext& context);  // 2
RunStatus step_print_os_abi(PerFileContext& context);       // 3
RunStatus step_print_soname(PerFileContext& context);       // 4
RunStatus step_print_rpath(PerFileContext& context);        // 5
RunStatus step_print_needed(PerFileContext& context);       // 6
RunStatus step_print_execstack(PerFileContext& context);    // 7

// Edits.
RunStatus step_set_soname(PerFileContext& context);                  // 8
RunStatus step_set_os_abi(PerFileContext& context);                  // 9
RunStatus step_set_interpreter(PerFileContext& context);             // 10
RunStatus step_remove_rpath(PerFileContext& context);                // 11
RunStatus step_check_rpath_runpath_mix(PerFileContext& context);     // 12
RunStatus step_edit_rpath(PerFileContext& context);                  // 13
RunStatus step_shrink_rpath(PerFileContext& context);                // 14
RunStatus step_add_needed(PerFileContext& context);                  // 15
RunStatus step_remove_needed(PerFileContext& context);               // 16
RunStatus step_replace_needed(PerFileContext& context);              // 17
RunStatus step_clear_symbol_version(PerFileContext& context);        // 18
RunStatus step_remove_needed_version(PerFileContext& context);       // 19
RunStatus step_execstack(PerFileContext& context);                   // 20
RunStatus step_rename_dynamic_symbols(PerFileContext& context);      // 21
RunStatus step_add_debug_tag(PerFileContext& context);               // 22
RunStatus step_no_default_lib(PerFileContext& context);              // 23

// The write of a modified file.
RunStatus step_write(PerFileContext& context);  // 24

}  // namespace morv::tool
