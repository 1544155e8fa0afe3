/*
 * Runs the work on one parsed file by walking a constant table of steps. Every step gets the same
 * PerFileContext, so an edit made to its binary or its modified flag is what the following steps
 * see. A step answers with an empty status to go on, or with an error that ends the walk.
 */
#include "operations/apply_operations.hpp"

#include <array>

#include "operations/steps.hpp"

namespace morv::tool {
namespace {

// Row order is execution order; the loop does not consult the numbers. The prints stand before the
// edits and so show the file as parsed, and the write stands last so that it sees the final
// modified flag.
constexpr std::array<Step, 24> kSteps{{
    {1, "--no-sort notice", step_no_sort},
    {2, "--print-interpreter", step_print_interpreter},
    {3, "--print-os-abi", step_print_os_abi},
    {4, "--print-soname", step_print_soname},
    {5, "--print-rpath", step_print_rpath},
    {6, "--print-needed", step_print_needed},
    {7, "--print-execstack", step_print_execstack},
    {8, "--set-soname", step_set_soname},
    {9, "--set-os-abi", step_set_os_abi},
    {10, "--set-interpreter", step_set_interpreter},
    {11, "--remove-rpath", step_remove_rpath},
    {12, "DT_RPATH with DT_RUNPATH check", step_check_rpath_runpath_mix},
    {13, "--force-rpath, --add-rpath, --set-rpath and the DT_RPATH conversion", step_edit_rpath},
    {14, "--shrink-rpath, --allowed-rpath-prefixes", step_shrink_rpath},
    {15, "--add-needed", step_add_needed},
    {16, "--remove-needed", step_remove_needed},
    {17, "--replace-needed", step_replace_needed},
    {18, "--clear-symbol-version", step_clear_symbol_version},
    {19, "--remove-needed-version", step_remove_needed_version},
    {20, "--set-execstack, --clear-execstack", step_execstack},
    {21, "--rename-dynamic-symbols", step_rename_dynamic_symbols},
    {22, "--add-debug-tag", step_add_debug_tag},
    {23, "--no-default-lib", step_no_default_lib},
    {24, "write when modified", step_write},
}};

}  // namespace

std::span<const Step> operation_steps() { return kSteps; }

RunStatus apply_operations(PerFileContext& context) {
  for (const Step& step : kSteps) {
    if (RunStatus status = step.run(context)) {
      return status;
    }
  }
  return std::nullopt;
}

}  // namespace morv::tool
