// Relocation names of x86-64 and i386, one table per architecture group,
// each sorted by raw type.
// x86-64 keeps 39 and 40, the withdrawn PC32_BND and PLT32_BND, so that old objects still
// print; i386 has no row for the reserved 12 and 13, nor for 38 (SIZE32).
#include <array>

#include "elf/relocation_type.hpp"

namespace morv::relocation_tables {
namespace {

// Raw types 0 to 42 are all present, so here a row's index equals its raw type, which isn't true
// of I386_NAMES. The size is spelled out: a row beyond 43 fails to compile, while a removed row
// leaves an empty one at the end, after 42, and breaks the ascending order. Change the count
// together with the rows, and keep X86_64_SIZES in step, since it covers the same raw types.
constexpr std::array<RelocationNameRow, 43> X86_64_NAMES{{
    {0, "X86_64_NONE"},
    {1, "X86_64_64"},
    {2, "X86_64_PC32"},
    {3, "X86_64_GOT32"},
    {4, "X86_64_PLT32"},
    {5, "X86_64_COPY"},
    {6, "X86_64_GLOB_DAT"},
    {7, "X86_64_JUMP_SLOT"},
    {8, "X86_64_RELATIVE"},
    {9, "X86_64_GOTPCREL"},
    {10, "X86_64_32"},
    {11, "X86_64_32S"},
    {12, "X86_64_16"},
    {13, "X86_64_PC16"},
    {14, "X86_64_8"},
    {15, "X86_64_PC8"},
    {16, "X86_64_DTPMOD64"},
    {17, "X86_64_DTPOFF64"},
    {18, "X86_64_TPOFF64"},
    {19, "X86_64_TLSGD"},
    {20, "X86_64_TLSLD"},
    {21, "X86_64_DTPOFF32"},
    {22, "X86_64_GOTTPOFF"},
    {23, "X86_64_TPOFF32"},
    {24, "X86_64_PC64"},
    {25, "X86_64_GOTOFF64"},
    {26, "X86_64_GOTPC32"},
    {27, "X86_64_GOT64"},
    {28, "X86_64_GOTPCREL64"},
    {29, "X86_64_GOTPC64"},
    {30, "X86_64_GOTPLT64"},
    {31, "X86_64_PLTOFF64"},
    {32, "X86_64_SIZE32"},
    {33, "X86_64_SIZE64"},
    {34, "X86_64_GOTPC32_TLSDESC"},
    {35, "X86_64_TLSDESC_CALL"},
    {36, "X86_64_TLSDESC"},
    {37, "X86_64_IRELATIVE"},
    {38, "X86_64_RELATIVE64"},
    {39, "X86_64_PC32_BND"},
    {40, "X86_64_PLT32_BND"},
    {41, "X86_64_GOTPCRELX"},
    {42, "X86_64_REX_GOTPCRELX"},
}};

// The same number means different things in the two groups: 10 is X86_GOTPC here but X86_64_32
// above, so the architecture has to be settled before a table is chosen. The gaps shift rows away
// from their raw types: 14 sits at index 12 and 42 at index 39, so never index this table by type.
constexpr std::array<RelocationNameRow, 40> I386_NAMES{{
    {0, "X86_NONE"},
    {1, "X86_32"},
    {2, "X86_PC32"},
    {3, "X86_GOT32"},
    {4, "X86_PLT32"},
    {5, "X86_COPY"},
    {6, "X86_GLOB_DAT"},
    {7, "X86_JUMP_SLOT"},
    {8, "X86_RELATIVE"},
    {9, "X86_GOTOFF"},
    {10, "X86_GOTPC"},
    {11, "X86_32PLT"},
    {14, "X86_TLS_TPOFF"},
    {15, "X86_TLS_IE"},
    {16, "X86_TLS_GOTIE"},
    {17, "X86_TLS_LE"},
    {18, "X86_TLS_GD"},
    {19, "X86_TLS_LDM"},
    {20, "X86_16"},
    {21, "X86_PC16"},
    {22, "X86_8"},
    {23, "X86_PC8"},
    {24, "X86_TLS_GD_32"},
    {25, "X86_TLS_GD_PUSH"},
    {26, "X86_TLS_GD_CALL"},
    {27, "X86_TLS_GD_POP"},
    {28, "X86_TLS_LDM_32"},
    {29, "X86_TLS_LDM_PUSH"},
    {30, "X86_TLS_LDM_CALL"},
    {31, "X86_TLS_LDM_POP"},
    {32, "X86_TLS_LDO_32"},
    {33, "X86_TLS_IE_32"},
    {34, "X86_TLS_LE_32"},
    {35, "X86_TLS_DTPMOD32"},
    {36, "X86_TLS_DTPOFF32"},
    {37, "X86_TLS_TPOFF32"},
    {39, "X86_TLS_GOTDESC"},
    {40, "X86_TLS_DESC_CALL"},
    {41, "X86_TLS_DESC"},
    {42, "X86_IRELATIVE"},
}};

}  // namespace

// The span views a constexpr array with static storage, so nothing is copied and the view stays
// valid for the whole run.
std::span<const RelocationNameRow> x86_64_names() { return X86_64_NAMES; }
std::span<const RelocationNameRow> i386_names() { return I386_NAMES; }

}  // namespace morv::relocation_tables
