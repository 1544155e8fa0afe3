// The edit steps 8 to 23. They stand in their place in the fixed order and do nothing yet;
// each is replaced by its implementation with the editing work, which then also sets the
// modified flag. Until then no run changes a file, so none is written.
#include "operations/steps.hpp"

namespace morv::tool {

RunStatus step_set_soname(PerFileContext&) { return std::nullopt; }
RunStatus step_set_os_abi(PerFileContext&) { return std::nullopt; }
RunStatus step_set_interpreter(PerFileContext&) { return std::nullopt; }
RunStatus step_remove_rpath(PerFileContext&) { return std::nullopt; }
RunStatus step_check_rpath_runpath_mix(PerFileContext&) { return std::nullopt; }
RunStatus step_edit_rpath(PerFileContext&) { return std::nullopt; }
RunStatus step_shrink_rpath(PerFileContext&) { return std::nullopt; }
RunStatus step_add_needed(PerFileContext&) { return std::nullopt; }
RunStatus step_remove_needed(PerFileContext&) { return std::nullopt; }
RunStatus step_replace_needed(PerFileContext&) { return std::nullopt; }
RunStatus step_clear_symbol_version(PerFileContext&) { return std::nullopt; }
RunStatus step_remove_needed_version(PerFileContext&) { return std::nullopt; }
RunStatus step_execstack(PerFileContext&) { return std::nullopt; }
RunStatus step_rename_dynamic_symbols(PerFileContext&) { return std::nullopt; }
RunStatus step_add_debug_tag(PerFileContext&) { return std::nullopt; }
RunStatus step_no_default_lib(PerFileContext&) { return std::nullopt; }

}  // namespace morv::tool
