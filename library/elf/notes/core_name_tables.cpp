// The name tables of the ABI-tag and core-file notes.
#include <array>

#include "elf/machine_type.hpp"
#include "elf/notes/core_names.hpp"

namespace morv {
namespace {

// The array length is written by hand: one row too many fails to compile, but one too few leaves
// an empty row at the end.
constexpr std::array<NameRow<AbiTagOs>, 7> ABI_TAG_OS_NAMES{{
    {AbiTagOs::LINUX, "LINUX"},
    {AbiTagOs::GNU, "GNU"},
    {AbiTagOs::SOLARIS2, "SOLARIS2"},
    {AbiTagOs::FREEBSD, "FREEBSD"},
    {AbiTagOs::NETBSD, "NETBSD"},
    {AbiTagOs::SYLLABLE, "SYLLABLE"},
    {AbiTagOs::NACL, "NACL"},
}};

// Row position and value part ways after HWCAP2 (26): EXECFN sits at index 27 but has the value
// 31. Look types up by value, never by indexing the array.
constexpr std::array<NameRow<AuxType>, 30> AUX_TYPE_NAMES{{
    {AuxType::END, "END"},
    {AuxType::IGNORE_TY, "IGNORE_TY"},
    {AuxType::EXECFD, "EXECFD"},
    {AuxType::PHDR, "PHDR"},
    {AuxType::PHENT, "PHENT"},
    {AuxType::PHNUM, "PHNUM"},
    {AuxType::PAGESZ, "PAGESZ"},
    {AuxType::BASE, "BASE"},
    {AuxType::FLAGS, "FLAGS"},
    {AuxType::ENTRY, "ENTRY"},
    {AuxType::NOTELF, "NOTELF"},
    {AuxType::UID, "UID"},
    {AuxType::EUID, "EUID"},
    {AuxType::GID, "GID"},
    {AuxType::EGID, "EGID"},
    {AuxType::TGT_PLATFORM, "TGT_PLATFORM"},
    {AuxType::HWCAP, "HWCAP"},
    {AuxType::CLKTCK, "CLKTCK"},
    {AuxType::FPUCW, "FPUCW"},
    {AuxType::DCACHEBSIZE, "DCACHEBSIZE"},
    {AuxType::ICACHEBSIZE, "ICACHEBSIZE"},
    {AuxType::UCACHEBSIZE, "UCACHEBSIZE"},
    {AuxType::IGNOREPPC, "IGNOREPPC"},
    {AuxType::SECURE, "SECURE"},
    {AuxType::BASE_PLATFORM, "BASE_PLATFORM"},
    {AuxType::RANDOM, "RANDOM"},
    {AuxType::HWCAP2, "HWCAP2"},
    {AuxType::EXECFN, "EXECFN"},
    {AuxType::SYSINFO, "SYSINFO"},
    {AuxType::SYSINFO_EHDR, "SYSINFO_EHDR"},
}};

// The numbers are slots in the saved register block, not the processor's own register encoding:
// EAX is slot 6 here, while instructions encode it as 0.
constexpr std::array<NameRow<uint32_t>, 17> I386_REGISTER_NAMES{{
    {0, "EBX"},
    {1, "ECX"},
    {2, "EDX"},
    {3, "ESI"},
    {4, "EDI"},
    {5, "EBP"},
    {6, "EAX"},
    {7, "DS"},
    {8, "ES"},
    {9, "FS"},
    {10, "GS"},
    {11, "ORIG_EAX"},
    {12, "EIP"},
    {13, "CS"},
    {14, "EFLAGS"},
    {15, "ESP"},
    {16, "SS"},
}};

// R13, R14 and R15 are the stack pointer, link register and program counter under their plain
// numbers; the status register follows in slot 16.
constexpr std::array<NameRow<uint32_t>, 17> ARM_REGISTER_NAMES{{
    {0, "R0"},
    {1, "R1"},
    {2, "R2"},
    {3, "R3"},
    {4, "R4"},
    {5, "R5"},
    {6, "R6"},
    {7, "R7"},
    {8, "R8"},
    {9, "R9"},
    {10, "R10"},
    {11, "R11"},
    {12, "R12"},
    {13, "R13"},
    {14, "R14"},
    {15, "R15"},
    {16, "CPSR"},
}};

// The order is that of the Linux register block, which starts at R15 and runs downwards, so RDI is
// slot 14 and RSP slot 19. The table ends at SS, and slot 21 onwards has no name.
constexpr std::array<NameRow<uint32_t>, 21> X86_64_REGISTER_NAMES{{
    {0, "R15"},
    {1, "R14"},
    {2, "R13"},
    {3, "R12"},
    {4, "RBP"},
    {5, "RBX"},
    {6, "R11"},
    {7, "R10"},
    {8, "R9"},
    {9, "R8"},
    {10, "RAX"},
    {11, "RCX"},
    {12, "RDX"},
    {13, "RSI"},
    {14, "RDI"},
    {15, "ORIG_RAX"},
    {16, "RIP"},
    {17, "CS"},
    {18, "EFLAGS"},
    {19, "RSP"},
    {20, "SS"},
}};

// Slot 31, between X30 and the program counter, holds the stack pointer in the Linux layout,
// though its name here is X31.
constexpr std::array<NameRow<uint32_t>, 34> AARCH64_REGISTER_NAMES{{
    {0, "X0"},
    {1, "X1"},
    {2, "X2"},
    {3, "X3"},
    {4, "X4"},
    {5, "X5"},
    {6, "X6"},
    {7, "X7"},
    {8, "X8"},
    {9, "X9"},
    {10, "X10"},
    {11, "X11"},
    {12, "X12"},
    {13, "X13"},
    {14, "X14"},
    {15, "X15"},
    {16, "X16"},
    {17, "X17"},
    {18, "X18"},
    {19, "X19"},
    {20, "X20"},
    {21, "X21"},
    {22, "X22"},
    {23, "X23"},
    {24, "X24"},
    {25, "X25"},
    {26, "X26"},
    {27, "X27"},
    {28, "X28"},
    {29, "X29"},
    {30, "X30"},
    {31, "X31"},
    {32, "PC"},
    {33, "PSTATE"},
}};

}  // namespace

// The spans view constants with static storage, so callers may keep them for the life of the
// program.
std::span<const NameRow<AbiTagOs>> abi_tag_os_name_table() { return ABI_TAG_OS_NAMES; }
std::span<const NameRow<AuxType>> aux_type_name_table() { return AUX_TYPE_NAMES; }

const char* abi_tag_os_name(AbiTagOs os) { return find_name(abi_tag_os_name_table(), os, "UNKNOWN"); }

const char* aux_type_name(AuxType type) { return find_name(aux_type_name_table(), type, "UNKNOWN"); }

// Takes the raw header number, so a machine with no case here ends in the default branch and gets
// an empty span instead of an error.
std::span<const NameRow<uint32_t>> core_register_names(uint32_t e_machine) {
  switch (static_cast<MachineType>(e_machine)) {
    case MachineType::I386:
      return I386_REGISTER_NAMES;
    case MachineType::ARM:
      return ARM_REGISTER_NAMES;
    case MachineType::X86_64:
      return X86_64_REGISTER_NAMES;
    case MachineType::AARCH64:
      return AARCH64_REGISTER_NAMES;
    default:
      return {};
  }
}

// The same index means different registers by machine: 16 is SS on I386, CPSR on ARM, RIP on
// X86_64 and X16 on AARCH64. An empty table or an index past its end gives "UNKNOWN".
const char* core_register_name(uint32_t e_machine, uint32_t index) {
  return find_name(core_register_names(e_machine), index, "UNKNOWN");
}

}  // namespace morv
