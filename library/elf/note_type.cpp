/*
 * Translates between raw n_type numbers and NoteType in both directions, with the note's owner
 * name choosing the table. Each direction first cuts the owner at its NUL, then goes through a
 * chain of known owners and ends at the build-attribute table for an owner it does not list. The
 * directions differ in one way: reading a raw number uses CORE and LINUX only when e_type says
 * core file, while the reverse has no e_type and goes by the owner alone. The last functions look
 * up display, owner and section names by NoteType.
 */
#include "elf/note_type.hpp"

#include <algorithm>
#include <string_view>

#include "elf/file_type.hpp"

namespace morv {
namespace {

// Owner names are compared as C texts: a name read from a file keeps its NUL terminator.
std::string_view owner_text(const std::string& owner) {
  std::string_view view(owner);
  // Without a NUL, find gives npos and substr keeps the whole text; the four bytes "GNU\0" become
  // "GNU". The view borrows the caller's string and must not outlive it.
  return view.substr(0, view.find('\0'));
}

// Binary search: the rows must ascend by raw, or existing numbers would be missed.
Result<NoteType> find_kind(std::span<const RawNoteRow> rows, uint32_t raw) {
  auto it = std::lower_bound(rows.begin(), rows.end(), raw,
                             [](const RawNoteRow& row, uint32_t value) { return row.raw < value; });
  if (it == rows.end() || it->raw != raw) {
    return ErrorCode::LOOKUP_FAILED;
  }
  return it->type;
}

// Linear, because the rows are ordered by raw and not by type; the first row with the type wins.
Result<uint32_t> find_raw(std::span<const RawNoteRow> rows, NoteType type) {
  auto it = std::find_if(rows.begin(), rows.end(), [type](const RawNoteRow& row) { return row.type == type; });
  if (it == rows.end()) {
    return ErrorCode::LOOKUP_FAILED;
  }
  return it->raw;
}

Result<NoteType> single(uint32_t raw, uint32_t expected, NoteType type) {
  if (raw != expected) {
    return ErrorCode::LOOKUP_FAILED;
  }
  return type;
}

Result<NoteType> core_kind(uint32_t raw, std::string_view owner) {
  if (owner == "CORE") {
    return find_kind(core_note_type_table(), raw);
  }
  if (owner == "LINUX") {
    // No machine is passed in, so a number present in both tables resolves to its ARM kind.
    Result<NoteType> arm = find_kind(linux_arm_core_note_type_table(), raw);
    if (arm) {
      return arm;
    }
    return find_kind(linux_x86_core_note_type_table(), raw);
  }
  return ErrorCode::LOOKUP_FAILED;
}

constexpr uint32_t CRASHPAD_RAW = 0x4f464e49;

}  // namespace

Result<NoteType> note_type_from_raw(uint32_t e_type, uint32_t raw, const std::string& owner) {
  const std::string_view name = owner_text(owner);
  // Core files return here whatever the owner, so an owner other than CORE or LINUX fails in them.
  if (e_type == static_cast<uint32_t>(FileType::CORE)) {
    return core_kind(raw, name);
  }
  if (name == "Android") {
    return find_kind(android_note_type_table(), raw);
  }
  if (name == "GNU") {
    return find_kind(gnu_note_type_table(), raw);
  }
  if (name == "Go") {
    return single(raw, 4, NoteType::GO_BUILDID);
  }
  if (name == "stapsdt") {
    return single(raw, 3, NoteType::STAPSDT);
  }
  if (name == "Crashpad") {
    return single(raw, CRASHPAD_RAW, NoteType::CRASHPAD);
  }
  if (name == "QNX") {
    return find_kind(qnx_note_type_table(), raw);
  }
  // Also reached by CORE and LINUX notes outside core files.
  return find_kind(build_attribute_note_type_table(), raw);
}

Result<uint32_t> note_type_to_raw_for_owner(const std::string& owner, NoteType type) {
  const std::string_view name = owner_text(owner);
  if (name == "CORE") {
    return find_raw(core_note_type_table(), type);
  }
  if (name == "LINUX") {
    Result<uint32_t> arm = find_raw(linux_arm_core_note_type_table(), type);
    if (arm) {
      return arm;
    }
    return find_raw(linux_x86_core_note_type_table(), type);
  }
  if (name == "Android") {
    return find_raw(android_note_type_table(), type);
  }
  if (name == "GNU") {
    return find_raw(gnu_note_type_table(), type);
  }
  if (name == "Go") {
    // Result is spelled out so that both arms of the conditional share a type; a bare 4u and an
    // ErrorCode would not.
    return type == NoteType::GO_BUILDID ? Result<uint32_t>(4u) : ErrorCode::LOOKUP_FAILED;
  }
  if (name == "stapsdt") {
    return type == NoteType::STAPSDT ? Result<uint32_t>(3u) : ErrorCode::LOOKUP_FAILED;
  }
  if (name == "Crashpad") {
    return type == NoteType::CRASHPAD ? Result<uint32_t>(CRASHPAD_RAW) : ErrorCode::LOOKUP_FAILED;
  }
  if (name == "QNX") {
    return find_raw(qnx_note_type_table(), type);
  }
  return find_raw(build_attribute_note_type_table(), type);
}

const char* note_type_name(NoteType type) { return find_name(note_type_name_table(), type, "UNKNOWN"); }

Result<std::string> note_owner_name(NoteType type) {
  // The null fallback tells a missing row apart from a real name.
  const char* owner = find_name(note_owner_name_table(), type, nullptr);
  if (owner == nullptr) {
    return ErrorCode::LOOKUP_FAILED;
  }
  return std::string(owner);
}

Result<std::string> note_section_name(NoteType type) {
  const char* section = find_name(note_section_name_table(), type, nullptr);
  if (section == nullptr) {
    return ErrorCode::LOOKUP_FAILED;
  }
  return std::string(section);
}

}  // namespace morv
