// The note-kind tables: names, owners and usual sections by kind, raw n_types by owner.
#include <array>

#include "elf/note_type.hpp"

namespace morv {
namespace {

// Kinds 1 and 2 have two rows each; the first one is the name found.
constexpr std::array<NameRow<NoteType>, 46> NOTE_TYPE_NAMES{{
    {NoteType::UNKNOWN, "UNKNOWN"},
    {NoteType::GNU_ABI_TAG, "GNU_ABI_TAG"},
    {NoteType::GNU_ABI_TAG, "GNU_ABI_TAG"},
    {NoteType::GNU_HWCAP, "GNU_HWCAP"},
    {NoteType::GNU_HWCAP, "GNU_HWCAP"},
    {NoteType::GNU_BUILD_ID, "GNU_BUILD_ID"},
    {NoteType::GNU_GOLD_VERSION, "GNU_GOLD_VERSION"},
    {NoteType::GNU_PROPERTY_TYPE_0, "GNU_PROPERTY_TYPE_0"},
    {NoteType::GNU_BUILD_ATTRIBUTE_OPEN, "GNU_BUILD_ATTRIBUTE_OPEN"},
    {NoteType::GNU_BUILD_ATTRIBUTE_FUNC, "GNU_BUILD_ATTRIBUTE_FUNC"},
    {NoteType::CRASHPAD, "CRASHPAD"},
    {NoteType::CORE_PRSTATUS, "CORE_PRSTATUS"},
    {NoteType::CORE_FPREGSET, "CORE_FPREGSET"},
    {NoteType::CORE_PRPSINFO, "CORE_PRPSINFO"},
    {NoteType::CORE_TASKSTRUCT, "CORE_TASKSTRUCT"},
    {NoteType::CORE_AUXV, "CORE_AUXV"},
    {NoteType::CORE_PSTATUS, "CORE_PSTATUS"},
    {NoteType::CORE_FPREGS, "CORE_FPREGS"},
    {NoteType::CORE_PSINFO, "CORE_PSINFO"},
    {NoteType::CORE_LWPSTATUS, "CORE_LWPSTATUS"},
    {NoteType::CORE_LWPSINFO, "CORE_LWPSINFO"},
    {NoteType::CORE_WIN32PSTATUS, "CORE_WIN32PSTATUS"},
    {NoteType::CORE_FILE, "CORE_FILE"},
    {NoteType::CORE_PRXFPREG, "CORE_PRXFPREG"},
    {NoteType::CORE_SIGINFO, "CORE_SIGINFO"},
    {NoteType::CORE_ARM_VFP, "CORE_ARM_VFP"},
    {NoteType::CORE_ARM_TLS, "CORE_ARM_TLS"},
    {NoteType::CORE_ARM_HW_BREAK, "CORE_ARM_HW_BREAK"},
    {NoteType::CORE_ARM_HW_WATCH, "CORE_ARM_HW_WATCH"},
    {NoteType::CORE_ARM_SYSTEM_CALL, "CORE_ARM_SYSTEM_CALL"},
    {NoteType::CORE_ARM_SVE, "CORE_ARM_SVE"},
    {NoteType::CORE_ARM_PAC_MASK, "CORE_ARM_PAC_MASK"},
    {NoteType::CORE_ARM_PACA_KEYS, "CORE_ARM_PACA_KEYS"},
    {NoteType::CORE_ARM_PACG_KEYS, "CORE_ARM_PACG_KEYS"},
    {NoteType::CORE_TAGGED_ADDR_CTRL, "CORE_TAGGED_ADDR_CTRL"},
    {NoteType::CORE_PAC_ENABLED_KEYS, "CORE_PAC_ENABLED_KEYS"},
    {NoteType::CORE_X86_TLS, "CORE_X86_TLS"},
    {NoteType::CORE_X86_IOPERM, "CORE_X86_IOPERM"},
    {NoteType::CORE_X86_XSTATE, "CORE_X86_XSTATE"},
    {NoteType::CORE_X86_CET, "CORE_X86_CET"},
    {NoteType::ANDROID_IDENT, "ANDROID_IDENT"},
    {NoteType::ANDROID_MEMTAG, "ANDROID_MEMTAG"},
    {NoteType::ANDROID_KUSER, "ANDROID_KUSER"},
    {NoteType::GO_BUILDID, "GO_BUILDID"},
    {NoteType::STAPSDT, "STAPSDT"},
    {NoteType::QNX_STACK, "QNX_STACK"},
}};

// The build-attribute kinds (6, 7) have no row: any owner may use them.
constexpr std::array<NameRow<NoteType>, 41> NOTE_OWNER_NAMES{{
    {NoteType::GNU_ABI_TAG, "GNU"},
    {NoteType::GNU_HWCAP, "GNU"},
    {NoteType::GNU_BUILD_ID, "GNU"},
    {NoteType::GNU_GOLD_VERSION, "GNU"},
    {NoteType::GNU_PROPERTY_TYPE_0, "GNU"},
    {NoteType::CRASHPAD, "Crashpad"},
    {NoteType::CORE_PRSTATUS, "CORE"},
    {NoteType::CORE_FPREGSET, "CORE"},
    {NoteType::CORE_PRPSINFO, "CORE"},
    {NoteType::CORE_TASKSTRUCT, "CORE"},
    {NoteType::CORE_AUXV, "CORE"},
    {NoteType::CORE_PSTATUS, "CORE"},
    {NoteType::CORE_FPREGS, "CORE"},
    {NoteType::CORE_PSINFO, "CORE"},
    {NoteType::CORE_LWPSTATUS, "CORE"},
    {NoteType::CORE_LWPSINFO, "CORE"},
    {NoteType::CORE_WIN32PSTATUS, "CORE"},
    {NoteType::CORE_FILE, "CORE"},
    {NoteType::CORE_PRXFPREG, "CORE"},
    {NoteType::CORE_SIGINFO, "CORE"},
    {NoteType::CORE_ARM_VFP, "LINUX"},
    {NoteType::CORE_ARM_TLS, "LINUX"},
    {NoteType::CORE_ARM_HW_BREAK, "LINUX"},
    {NoteType::CORE_ARM_HW_WATCH, "LINUX"},
    {NoteType::CORE_ARM_SYSTEM_CALL, "LINUX"},
    {NoteType::CORE_ARM_SVE, "LINUX"},
    {NoteType::CORE_ARM_PAC_MASK, "LINUX"},
    {NoteType::CORE_ARM_PACA_KEYS, "LINUX"},
    {NoteType::CORE_ARM_PACG_KEYS, "LINUX"},
    {NoteType::CORE_TAGGED_ADDR_CTRL, "LINUX"},
    {NoteType::CORE_PAC_ENABLED_KEYS, "LINUX"},
    {NoteType::CORE_X86_TLS, "LINUX"},
    {NoteType::CORE_X86_IOPERM, "LINUX"},
    {NoteType::CORE_X86_XSTATE, "LINUX"},
    {NoteType::CORE_X86_CET, "LINUX"},
    {NoteType::ANDROID_IDENT, "Android"},
    {NoteType::ANDROID_MEMTAG, "Android"},
    {NoteType::ANDROID_KUSER, "Android"},
    {NoteType::GO_BUILDID, "Go"},
    {NoteType::STAPSDT, "stapsdt"},
    {NoteType::QNX_STACK, "QNX"},
}};

// Sorted by kind, as find_name needs for its binary search. Both build-attribute kinds share one
// section name, so the way back from ".gnu.build.attributes" to a kind is not unique. The core
// kinds, ANDROID_MEMTAG and ANDROID_KUSER have no row, and a search for them ends in the caller's
// fallback.
constexpr std::array<NameRow<NoteType>, 12> NOTE_SECTION_NAMES{{
    {NoteType::GNU_ABI_TAG, ".note.ABI-tag"},
    {NoteType::GNU_HWCAP, ".note.gnu.hwcap"},
    {NoteType::GNU_BUILD_ID, ".note.gnu.build-id"},
    {NoteType::GNU_GOLD_VERSION, ".note.gnu.gold-version"},
    {NoteType::GNU_PROPERTY_TYPE_0, ".note.gnu.property"},
    {NoteType::GNU_BUILD_ATTRIBUTE_OPEN, ".gnu.build.attributes"},
    {NoteType::GNU_BUILD_ATTRIBUTE_FUNC, ".gnu.build.attributes"},
    {NoteType::CRASHPAD, ".note.crashpad.info"},
    {NoteType::ANDROID_IDENT, ".note.android.ident"},
    {NoteType::GO_BUILDID, ".note.go.buildid"},
    {NoteType::STAPSDT, ".note.stapsdt"},
    {NoteType::QNX_STACK, ".note"},
}};

// Owner "CORE" in core files.
constexpr std::array<RawNoteRow, 14> CORE_NOTE_TYPES{{
    {1, NoteType::CORE_PRSTATUS},
    {2, NoteType::CORE_FPREGSET},
    {3, NoteType::CORE_PRPSINFO},
    {4, NoteType::CORE_TASKSTRUCT},
    {6, NoteType::CORE_AUXV},
    {10, NoteType::CORE_PSTATUS},
    {12, NoteType::CORE_FPREGS},
    {13, NoteType::CORE_PSINFO},
    {16, NoteType::CORE_LWPSTATUS},
    {17, NoteType::CORE_LWPSINFO},
    {18, NoteType::CORE_WIN32PSTATUS},
    {0x46494c45, NoteType::CORE_FILE},
    {0x46e62b7f, NoteType::CORE_PRXFPREG},
    {0x53494749, NoteType::CORE_SIGINFO},
}};

// Owner "LINUX" in core files: the Arm register sets, looked up first.
constexpr std::array<RawNoteRow, 11> LINUX_ARM_CORE_NOTE_TYPES{{
    {0x400, NoteType::CORE_ARM_VFP},
    {0x401, NoteType::CORE_ARM_TLS},
    {0x402, NoteType::CORE_ARM_HW_BREAK},
    {0x403, NoteType::CORE_ARM_HW_WATCH},
    {0x404, NoteType::CORE_ARM_SYSTEM_CALL},
    {0x405, NoteType::CORE_ARM_SVE},
    {0x406, NoteType::CORE_ARM_PAC_MASK},
    {0x407, NoteType::CORE_ARM_PACA_KEYS},
    {0x408, NoteType::CORE_ARM_PACG_KEYS},
    {0x409, NoteType::CORE_TAGGED_ADDR_CTRL},
    {0x40a, NoteType::CORE_PAC_ENABLED_KEYS},
}};

// Owner "LINUX" in core files: the x86 register sets.
constexpr std::array<RawNoteRow, 4> LINUX_X86_CORE_NOTE_TYPES{{
    {0x200, NoteType::CORE_X86_TLS},
    {0x201, NoteType::CORE_X86_IOPERM},
    {0x202, NoteType::CORE_X86_XSTATE},
    {0x203, NoteType::CORE_X86_CET},
}};

// Owner "Android".
constexpr std::array<RawNoteRow, 3> ANDROID_NOTE_TYPES{{
    {1, NoteType::ANDROID_IDENT},
    {3, NoteType::ANDROID_KUSER},
    {4, NoteType::ANDROID_MEMTAG},
}};

// Owner "GNU".
constexpr std::array<RawNoteRow, 5> GNU_NOTE_TYPES{{
    {1, NoteType::GNU_ABI_TAG},
    {2, NoteType::GNU_HWCAP},
    {3, NoteType::GNU_BUILD_ID},
    {4, NoteType::GNU_GOLD_VERSION},
    {5, NoteType::GNU_PROPERTY_TYPE_0},
}};

// Owner "QNX".
constexpr std::array<RawNoteRow, 1> QNX_NOTE_TYPES{{
    {3, NoteType::QNX_STACK},
}};

// Any other owner: build-attribute notes, whose owner text carries the attribute.
constexpr std::array<RawNoteRow, 2> BUILD_ATTRIBUTE_NOTE_TYPES{{
    {0x100, NoteType::GNU_BUILD_ATTRIBUTE_OPEN},
    {0x101, NoteType::GNU_BUILD_ATTRIBUTE_FUNC},
}};

}  // namespace

// Covers 44 kinds in 46 rows, because GNU_ABI_TAG and GNU_HWCAP are doubled. The lower-bound
// search stops at the first row of a pair, and both rows carry the same text, so the doubling does
// not change the name found. Code that walks the table sees these kinds twice.
std::span<const NameRow<NoteType>> note_type_name_table() { return NOTE_TYPE_NAMES; }
// Holds one row per kind, 41 in all: the 44 named kinds without UNKNOWN and the two
// build-attribute kinds. Several kinds share an owner, for example "LINUX" for both the Arm and
// the x86 register sets, so an owner alone does not tell the kind. The spelling differs in case
// from owner to owner, as in "stapsdt" and "Android".
std::span<const NameRow<NoteType>> note_owner_name_table() { return NOTE_OWNER_NAMES; }
// A missing row means that no usual section is known for the kind, not that the kind is invalid.
std::span<const NameRow<NoteType>> note_section_name_table() { return NOTE_SECTION_NAMES; }
// Raw numbers have a meaning only together with the owner: 1 is CORE_PRSTATUS here, GNU_ABI_TAG in
// the GNU table and ANDROID_IDENT in the Android one. The owner must therefore choose the table
// before the number is looked up. The numbers have gaps, such as 4 to 6 and 18 to 0x46494c45, so a
// row's position is not its number.
std::span<const RawNoteRow> core_note_type_table() { return CORE_NOTE_TYPES; }
// Covers 0x400 to 0x40a without a gap. The range does not overlap the x86 one, so a number such as
// 0x202 is not found here and can then be looked up in the x86 table.
std::span<const RawNoteRow> linux_arm_core_note_type_table() { return LINUX_ARM_CORE_NOTE_TYPES; }
// Covers 0x200 to 0x203, for the same owner text as the Arm table. No number is in both, so at
// most one of the two tables gives a kind.
std::span<const RawNoteRow> linux_x86_core_note_type_table() { return LINUX_X86_CORE_NOTE_TYPES; }
// Ordered by raw number, not by kind: 3 is ANDROID_KUSER and 4 is ANDROID_MEMTAG, while the name
// and owner tables list ANDROID_MEMTAG first. Number 2 has no row.
std::span<const RawNoteRow> android_note_type_table() { return ANDROID_NOTE_TYPES; }
// Covers 1 to 5 only. The build-attribute numbers 0x100 and 0x101 are not repeated here; they are
// in their own table.
std::span<const RawNoteRow> gnu_note_type_table() { return GNU_NOTE_TYPES; }
// The single number 3 stands for other kinds elsewhere: GNU_BUILD_ID for "GNU", CORE_PRPSINFO for
// "CORE" and ANDROID_KUSER for "Android".
std::span<const RawNoteRow> qnx_note_type_table() { return QNX_NOTE_TYPES; }
// Meant for owners that match none of the tables above, so it is keyed by number alone: 0x100
// gives the OPEN kind and 0x101 the FUNC kind. CRASHPAD, GO_BUILDID and STAPSDT are in none of the
// raw tables, only in those for names, owners and sections, so a lookup by raw number in these
// tables does not yield them.
std::span<const RawNoteRow> build_attribute_note_type_table() { return BUILD_ATTRIBUTE_NOTE_TYPES; }

}  // namespace morv
