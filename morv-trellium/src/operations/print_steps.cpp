// Steps 1 to 7: the --no-sort notice and the prints. None of them changes the file.
#include <variant>

#include "facade/dynamic_entries.hpp"
#include "facade/elf_binary.hpp"
#include "facade/facade.hpp"
#include "operations/os_abi.hpp"
#include "operations/output.hpp"
#include "operations/steps.hpp"

namespace morv::tool {
namespace {

constexpr uint64_t DT_SONAME = 14;
constexpr uint64_t PT_GNU_STACK = 0x6474e551;
constexpr uint32_t PF_X = 1;

}  // namespace

// The option only causes a warning; the work on the file goes on.
RunStatus step_no_sort(PerFileContext& context) {
  if (context.args.flag("no-sort")) {
    ELF_log(LogLevel::LOG_WARN, "--no-sort is not supported by MORV");
  }
  return std::nullopt;
}

RunStatus step_print_interpreter(PerFileContext& context) {
  if (!context.args.flag("print-interpreter")) {
    return std::nullopt;
  }
  return print_line(library_text(context.binary->interpreter()));
}

RunStatus step_print_os_abi(PerFileContext& context) {
  if (!context.args.flag("print-os-abi")) {
    return std::nullopt;
  }
  // Byte 3 prints "Linux", and a byte without a member prints its decimal value, such as
  // "UNKNOWN(5)".
  return print_line(OsAbi::from_byte(context.binary->header().os_abi()).print_line());
}

RunStatus step_print_soname(PerFileContext& context) {
  if (!context.args.flag("print-soname")) {
    return std::nullopt;
  }
  std::optional<ELF_DynamicEntry> entry = context.binary->get_dynamic_entry(DT_SONAME);
  if (!entry) {
    // Asking for a soname the file lacks is an error, unlike the rpath and needed prints, which
    // then print nothing. It also ends the work on this file, so no edit requested in the same run
    // is made.
    return ToolError::missing("DT_SONAME");
  }
  DynamicEntries kind = classify_dynamic_entry(std::move(*entry));
  if (const auto* soname = std::get_if<ELF_DynamicSharedObject>(&kind)) {
    return print_line(library_text(soname->name()));
  }
  // An entry with the right tag but another kind has no name to print and counts as missing.
  return ToolError::missing("DT_SONAME");
}

// Prints one line for each DT_RPATH or DT_RUNPATH entry, in the order of the dynamic section; the
// suffix " (legacy)" marks the DT_RPATH ones.
RunStatus step_print_rpath(PerFileContext& context) {
  if (!context.args.flag("print-rpath")) {
    return std::nullopt;
  }
  ELF_DynamicEntryIterator entries = context.binary->dynamic_entries();
  while (std::optional<ELF_DynamicEntry> entry = entries.next()) {
    DynamicEntries kind = classify_dynamic_entry(std::move(*entry));
    // Stays empty for entries of other kinds, so the check below ends the walk only when a print
    // failed.
    RunStatus printed;
    if (const auto* rpath = std::get_if<ELF_DynamicEntryRpath>(&kind)) {
      printed = print_line(library_text(rpath->rpath()) + " (legacy)");
    } else if (const auto* runpath = std::get_if<ELF_DynamicEntryRunPath>(&kind)) {
      printed = print_line(library_text(runpath->runpath()));
    }
    if (printed) {
      return printed;
    }
  }
  return std::nullopt;
}

// Walks the dynamic entries in order and prints each needed library on its own line. A file
// without any prints nothing and still succeeds.
RunStatus step_print_needed(PerFileContext& context) {
  if (!context.args.flag("print-needed")) {
    return std::nullopt;
  }
  ELF_DynamicEntryIterator entries = context.binary->dynamic_entries();
  while (std::optional<ELF_DynamicEntry> entry = entries.next()) {
    DynamicEntries kind = classify_dynamic_entry(std::move(*entry));
    if (const auto* library = std::get_if<ELF_DynamicEntryLibrary>(&kind)) {
      if (RunStatus printed = print_line(library_text(library->name()))) {
        return printed;
      }
    }
  }
  return std::nullopt;
}

RunStatus step_print_execstack(PerFileContext& context) {
  if (!context.args.flag("print-execstack")) {
    return std::nullopt;
  }
  const std::optional<ELF_Segment> stack = context.binary->get_segment(PT_GNU_STACK);
  // '?' means there is no GNU_STACK segment, which is kept apart from a segment without the
  // execute bit. Flags 7 give 7 & 1 = 1 and print 'X'; flags 6 give 0 and print '-'.
  const char state = !stack ? '?' : (stack->flags() & PF_X) != 0 ? 'X' : '-';
  return print_line(std::string("execstack: ") + state);
}

}  // namespace morv::tool
