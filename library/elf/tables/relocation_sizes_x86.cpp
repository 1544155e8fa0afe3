// Widths in bits of the fields patched by the relocations of x86-64 and i386,
// one table per architecture group, each sorted by raw type.
#include <array>

#include "elf/relocation_type.hpp"

namespace morv::relocation_tables {
namespace {

constexpr std::array<RelocationSizeRow, 43> X86_64_SIZES{{
    {0, 0},  // X86_64_NONE
    {1, 64},  // X86_64_64
    {2, 32},  // X86_64_PC32
    {3, 32},  // X86_64_GOT32
    {4, 32},  // X86_64_PLT32
    {5, 32},  // X86_64_COPY
    {6, 64},  // X86_64_GLOB_DAT
    {7, 64},  // X86_64_JUMP_SLOT
    {8, 64},  // X86_64_RELATIVE
    {9, 32},  // X86_64_GOTPCREL
    {10, 32},  // X86_64_32
    {11, 32},  // X86_64_32S
    {12, 16},  // X86_64_16
    {13, 16},  // X86_64_PC16
    {14, 8},  // X86_64_8
    {15, 8},  // X86_64_PC8
    {16, 64},  // X86_64_DTPMOD64
    {17, 64},  // X86_64_DTPOFF64
    {18, 64},  // X86_64_TPOFF64
    {19, 32},  // X86_64_TLSGD
    {20, 32},  // X86_64_TLSLD
    {21, 32},  // X86_64_DTPOFF32
    {22, 32},  // X86_64_GOTTPOFF
    {23, 32},  // X86_64_TPOFF32
    {24, 64},  // X86_64_PC64
    {25, 64},  // X86_64_GOTOFF64
    {26, 32},  // X86_64_GOTPC32
    {27, 64},  // X86_64_GOT64
    {28, 64},  // X86_64_GOTPCREL64
    {29, 64},  // X86_64_GOTPC64
    {30, 64},  // X86_64_GOTPLT64
    {31, 64},  // X86_64_PLTOFF64
    {32, 32},  // X86_64_SIZE32
    {33, 64},  // X86_64_SIZE64
    {34, 32},  // X86_64_GOTPC32_TLSDESC
    {35, 0},  // X86_64_TLSDESC_CALL
    {36, 64},  // X86_64_TLSDESC
    {37, 64},  // X86_64_IRELATIVE
    {38, 64},  // X86_64_RELATIVE64
    {39, 32},  // X86_64_PC32_BND
    {40, 32},  // X86_64_PLT32_BND
    {41, 32},  // X86_64_GOTPCRELX
    {42, 32},  // X86_64_REX_GOTPCRELX
}};

constexpr std::array<RelocationSizeRow, 40> I386_SIZES{{
    {0, 0},  // X86_NONE
    {1, 32},  // X86_32
    {2, 32},  // X86_PC32
    {3, 32},  // X86_GOT32
    {4, 32},  // X86_PLT32
    {5, 32},  // X86_COPY
    {6, 32},  // X86_GLOB_DAT
    {7, 32},  // X86_JUMP_SLOT
    {8, 32},  // X86_RELATIVE
    {9, 32},  // X86_GOTOFF
    {10, 32},  // X86_GOTPC
    {11, 32},  // X86_32PLT
    {14, 32},  // X86_TLS_TPOFF
    {15, 32},  // X86_TLS_IE
    {16, 32},  // X86_TLS_GOTIE
    {17, 32},  // X86_TLS_LE
    {18, 32},  // X86_TLS_GD
    {19, 32},  // X86_TLS_LDM
    {20, 16},  // X86_16
    {21, 16},  // X86_PC16
    {22, 8},  // X86_8
    {23, 8},  // X86_PC8
    {24, 32},  // X86_TLS_GD_32
    {25, 32},  // X86_TLS_GD_PUSH
    {26, 32},  // X86_TLS_GD_CALL
    {27, 32},  // X86_TLS_GD_POP
    {28, 32},  // X86_TLS_LDM_32
    {29, 32},  // X86_TLS_LDM_PUSH
    {30, 0},  // X86_TLS_LDM_CALL
    {31, 32},  // X86_TLS_LDM_POP
    {32, 32},  // X86_TLS_LDO_32
    {33, 32},  // X86_TLS_IE_32
    {34, 32},  // X86_TLS_LE_32
    {35, 32},  // X86_TLS_DTPMOD32
    {36, 32},  // X86_TLS_DTPOFF32
    {37, 32},  // X86_TLS_TPOFF32
    {39, 32},  // X86_TLS_GOTDESC
    {40, 32},  // X86_TLS_DESC_CALL
    {41, 32},  // X86_TLS_DESC
    {42, 32},  // X86_IRELATIVE
}};

}  // namespace

std::span<const RelocationSizeRow> x86_64_sizes() { return X86_64_SIZES; }
std::span<const RelocationSizeRow> i386_sizes() { return I386_SIZES; }

}  // namespace morv::relocation_tables
