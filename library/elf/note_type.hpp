#pragma once
// The library's note kinds and their resolution from and to raw n_type values.
#include <cstdint>
#include <span>
#include <string>

#include "core/result.hpp"
#include "elf/tables/name_row.hpp"

namespace morv {

enum class NoteType : uint32_t {
  UNKNOWN = 0,
  GNU_ABI_TAG = 1,
  GNU_HWCAP = 2,
  GNU_BUILD_ID = 3,
  GNU_GOLD_VERSION = 4,
  GNU_PROPERTY_TYPE_0 = 5,
  GNU_BUILD_ATTRIBUTE_OPEN = 6,
  GNU_BUILD_ATTRIBUTE_FUNC = 7,
  CRASHPAD = 8,
  CORE_PRSTATUS = 9,
  CORE_FPREGSET = 10,
  CORE_PRPSINFO = 11,
  CORE_TASKSTRUCT = 12,
  CORE_AUXV = 13,
  CORE_PSTATUS = 14,
  CORE_FPREGS = 15,
  CORE_PSINFO = 16,
  CORE_LWPSTATUS = 17,
  CORE_LWPSINFO = 18,
  CORE_WIN32PSTATUS = 19,
  CORE_FILE = 20,
  CORE_PRXFPREG = 21,
  CORE_SIGINFO = 22,
  CORE_ARM_VFP = 23,
  CORE_ARM_TLS = 24,
  CORE_ARM_HW_BREAK = 25,
  CORE_ARM_HW_WATCH = 26,
  CORE_ARM_SYSTEM_CALL = 27,
  CORE_ARM_SVE = 28,
  CORE_ARM_PAC_MASK = 29,
  CORE_ARM_PACA_KEYS = 30,
  CORE_ARM_PACG_KEYS = 31,
  CORE_TAGGED_ADDR_CTRL = 32,
  CORE_PAC_ENABLED_KEYS = 33,
  CORE_X86_TLS = 34,
  CORE_X86_IOPERM = 35,
  CORE_X86_XSTATE = 36,
  CORE_X86_CET = 37,
  ANDROID_IDENT = 38,
  ANDROID_MEMTAG = 39,
  ANDROID_KUSER = 40,
  GO_BUILDID = 41,
  STAPSDT = 42,
  QNX_STACK = 43,
};

// One row of a per-owner table: a raw n_type and the kind it stands for.
struct RawNoteRow {
  uint32_t raw;
  NoteType type;
};

// The sorted tables behind the functions below.
std::span<const NameRow<NoteType>> note_type_name_table();
std::span<const NameRow<NoteType>> note_owner_name_table();
std::span<const NameRow<NoteType>> note_section_name_table();
std::span<const RawNoteRow> core_note_type_table();
std::span<const RawNoteRow> linux_arm_core_note_type_table();
std::span<const RawNoteRow> linux_x86_core_note_type_table();
std::span<const RawNoteRow> android_note_type_table();
std::span<const RawNoteRow> gnu_note_type_table();
std::span<const RawNoteRow> qnx_note_type_table();
std::span<const RawNoteRow> build_attribute_note_type_table();

// The kind of a raw n_type in a file of this e_type (core files number their notes apart), for this owner (compared up to its first
// NUL); LOOKUP_FAILED when unresolved.
Result<NoteType> note_type_from_raw(uint32_t e_type, uint32_t raw, const std::string& owner);

// The raw n_type of a kind for an owner (compared up to its first NUL); LOOKUP_FAILED when the
// pair has none.
Result<uint32_t> note_type_to_raw_for_owner(const std::string& owner, NoteType type);

// The name of a kind, "UNKNOWN" for a value without a row.
const char* note_type_name(NoteType type);

// The owner a kind belongs to; LOOKUP_FAILED for the kinds any owner may use.
Result<std::string> note_owner_name(NoteType type);

// The usual name of the section holding notes of a kind; LOOKUP_FAILED when there is none.
Result<std::string> note_section_name(NoteType type);

}  // namespace morv
