// Steps 8 to 10, 20, 22 and 23: the soname, the OS ABI byte, the interpreter, the GNU_STACK
// flag, DT_DEBUG and DF_1_NODEFLIB.
#include <variant>

#include "facade/dynamic_entries.hpp"
#include "facade/elf_binary.hpp"
#include "operations/os_abi.hpp"
#include "operations/steps.hpp"

namespace morv::tool {
namespace {

constexpr uint64_t DT_SONAME = 14;
constexpr uint64_t DT_DEBUG = 21;
constexpr uint64_t DT_FLAGS_1 = 0x6ffffffb;
constexpr uint64_t PT_GNU_STACK = 0x6474e551;
constexpr uint32_t PF_X = 1;
// All three permission bits: read 4, write 2 and execute 1.
constexpr uint32_t PF_RWX = 7;
// The family DT_FLAGS_1 in the high half, DF_1_NODEFLIB in the low half.
constexpr uint64_t FLAGS_1_NODEFLIB = (uint64_t{1} << 32) | 0x800;

}  // namespace

// Renames the existing DT_SONAME entry, or adds one when the file has none.
RunStatus step_set_soname(PerFileContext& context) {
  std::optional<std::string> name = context.args.value("set-soname");
  if (!name) {
    return std::nullopt;
  }
  context.modified = true;
  if (std::optional<ELF_DynamicEntry> entry = context.binary->get_dynamic_entry(DT_SONAME)) {
    DynamicEntries kind = classify_dynamic_entry(std::move(*entry));
    if (auto* soname = std::get_if<ELF_DynamicSharedObject>(&kind)) {
      // Nothing is put back into the binary afterwards, so the step relies on the entry still
      // referring to the binary's own record.
      soname->set_name(std::move(*name));
      return std::nullopt;
    }
  }
  // Reached without a DT_SONAME entry, and also when the entry found is not of the shared object
  // kind.
  context.binary->add_dynamic_entry(ELF_DynamicSharedObject::create(std::move(*name)));
  return std::nullopt;
}

RunStatus step_set_os_abi(PerFileContext& context) {
  const std::optional<std::string> name = context.args.value("set-os-abi");
  if (!name) {
    return std::nullopt;
  }
  context.modified = true;
  // The name is matched without regard to case, so "Linux" gives 3. For a name not accepted, the
  // error ends the work before the write step, and the flag set above has no effect.
  const std::optional<uint8_t> byte = os_abi_byte_for_name(*name);
  if (!byte) {
    return ToolError::other("unrecognized OS ABI");
  }
  context.binary->header().set_os_abi(*byte);
  return std::nullopt;
}

RunStatus step_set_interpreter(PerFileContext& context) {
  std::optional<std::string> path = context.args.value("interpreter");
  if (!path) {
    return std::nullopt;
  }
  context.binary->set_interpreter(std::move(*path));
  context.modified = true;
  return std::nullopt;
}

// Edits the flags of the GNU_STACK segment when there is one; otherwise only set-execstack creates
// it.
RunStatus step_execstack(PerFileContext& context) {
  const bool clear = context.args.flag("clear-execstack");
  const bool set = context.args.flag("set-execstack");
  if (std::optional<ELF_Segment> stack = context.binary->get_segment(PT_GNU_STACK)) {
    const uint32_t old_flags = stack->flags() & PF_RWX;
    // Clear wins when both flags are given. With flags 7, clear gives 7 & 6 = 6; with flags 6, set
    // gives 6 | 1 = 7; with neither option the value stays as it was, and the file does not count
    // as modified.
    const uint32_t new_flags = clear ? (stack->flags() & (PF_RWX & ~PF_X)) : set ? (old_flags | PF_X) : old_flags;
    if (new_flags != old_flags) {
      context.modified = true;
    }
    stack->set_flags(new_flags);
    return std::nullopt;
  }
  // Without the segment there is no execute bit to take away, so clear-execstack alone leaves the
  // file as it is.
  if (!set) {
    return std::nullopt;
  }
  ELF_Segment segment = ELF_Segment::create();
  segment.set_type(PT_GNU_STACK);
  segment.set_flags(PF_RWX);
  segment.set_alignment(1);
  context.modified = true;
  if (!context.binary->add_segment(segment)) {
    return RunError::text("Can't add a GNU_STACK segment to this file");
  }
  return std::nullopt;
}

RunStatus step_add_debug_tag(PerFileContext& context) {
  // A file that already has DT_DEBUG is left alone and not marked as modified.
  if (!context.args.flag("add-debug-tag") || context.binary->get_dynamic_entry(DT_DEBUG)) {
    return std::nullopt;
  }
  context.modified = true;
  context.binary->add_dynamic_entry(ELF_DynamicEntry::create(DT_DEBUG));
  return std::nullopt;
}

RunStatus step_no_default_lib(PerFileContext& context) {
  if (!context.args.flag("no-default-lib")) {
    return std::nullopt;
  }
  context.modified = true;
  if (std::optional<ELF_DynamicEntry> entry = context.binary->get_dynamic_entry(DT_FLAGS_1)) {
    DynamicEntries kind = classify_dynamic_entry(std::move(*entry));
    if (auto* flags = std::get_if<ELF_DynamicEntryFlags>(&kind)) {
      // The constant is 0x100000800: the high half tells add_flag which family the bit 0x800
      // belongs to.
      flags->add_flag(FLAGS_1_NODEFLIB);
      return std::nullopt;
    }
  }
  // A file without DT_FLAGS_1 gets one, so that the asked edit is made rather than skipped.
  ELF_DynamicEntry created = ELF_DynamicEntry::create(DT_FLAGS_1);
  // add_flag belongs to the flags kind, so the new entry is classified first, and it gets its bit
  // before it is added to the binary.
  DynamicEntries kind = classify_dynamic_entry(std::move(created));
  if (auto* flags = std::get_if<ELF_DynamicEntryFlags>(&kind)) {
    flags->add_flag(FLAGS_1_NODEFLIB);
    context.binary->add_dynamic_entry(*flags);
  }
  return std::nullopt;
}

}  // namespace morv::tool
