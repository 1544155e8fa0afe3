// Widths in bits of the fields patched by the relocations of RISC-V and SuperH,
// one table per architecture group, each sorted by raw type.
// RISC-V stores -1 where the field has no single width (it follows XLEN, or the immediate
// is scattered or spread over an instruction pair) and for the relaxation markers;
// SuperH has no row for the SH-5 (SHmedia and 64-bit) types.
#include <array>

#include "elf/relocation_type.hpp"

namespace morv::relocation_tables {
namespace {

constexpr std::array<RelocationSizeRow, 58> RISCV_SIZES{{
    {0, 0},  // RISCV_NONE
    {1, 32},  // RISCV_32
    {2, 64},  // RISCV_64
    {3, -1},  // RISCV_RELATIVE
    {4, -1},  // RISCV_COPY
    {5, -1},  // RISCV_JUMP_SLOT
    {6, 32},  // RISCV_TLS_DTPMOD32
    {7, 64},  // RISCV_TLS_DTPMOD64
    {8, 32},  // RISCV_TLS_DTPREL32
    {9, 64},  // RISCV_TLS_DTPREL64
    {10, 32},  // RISCV_TLS_TPREL32
    {11, 64},  // RISCV_TLS_TPREL64
    {12, -1},  // RISCV_TLSDESC
    {16, -1},  // RISCV_BRANCH
    {17, -1},  // RISCV_JAL
    {18, -1},  // RISCV_CALL
    {19, -1},  // RISCV_CALL_PLT
    {20, 20},  // RISCV_GOT_HI20
    {21, 20},  // RISCV_TLS_GOT_HI20
    {22, 20},  // RISCV_TLS_GD_HI20
    {23, 20},  // RISCV_PCREL_HI20
    {24, 12},  // RISCV_PCREL_LO12_I
    {25, 12},  // RISCV_PCREL_LO12_S
    {26, 20},  // RISCV_HI20
    {27, 12},  // RISCV_LO12_I
    {28, 12},  // RISCV_LO12_S
    {29, 20},  // RISCV_TPREL_HI20
    {30, 12},  // RISCV_TPREL_LO12_I
    {31, 12},  // RISCV_TPREL_LO12_S
    {32, -1},  // RISCV_TPREL_ADD
    {33, 8},  // RISCV_ADD8
    {34, 16},  // RISCV_ADD16
    {35, 32},  // RISCV_ADD32
    {36, 64},  // RISCV_ADD64
    {37, 8},  // RISCV_SUB8
    {38, 16},  // RISCV_SUB16
    {39, 32},  // RISCV_SUB32
    {40, 64},  // RISCV_SUB64
    {41, 32},  // RISCV_GOT32_PCREL
    {43, -1},  // RISCV_ALIGN
    {44, -1},  // RISCV_RVC_BRANCH
    {45, -1},  // RISCV_RVC_JUMP
    {46, -1},  // RISCV_RVC_LUI
    {51, -1},  // RISCV_RELAX
    {52, 6},  // RISCV_SUB6
    {53, 6},  // RISCV_SET6
    {54, 8},  // RISCV_SET8
    {55, 16},  // RISCV_SET16
    {56, 32},  // RISCV_SET32
    {57, 32},  // RISCV_32_PCREL
    {58, 0},  // RISCV_IRELATIVE
    {59, 32},  // RISCV_PLT32
    {60, -1},  // RISCV_SET_ULEB128
    {61, -1},  // RISCV_SUB_ULEB128
    {62, 20},  // RISCV_TLSDESC_HI20
    {63, 12},  // RISCV_TLSDESC_LOAD_LO12
    {64, 12},  // RISCV_TLSDESC_ADD_LO12
    {65, -1},  // RISCV_TLSDESC_CALL
}};

constexpr std::array<RelocationSizeRow, 61> SH_SIZES{{
    {0, 0},  // SH_NONE
    {1, 32},  // SH_DIR32
    {2, 32},  // SH_REL32
    {3, 8},  // SH_DIR8WPN
    {4, 12},  // SH_IND12W
    {5, 8},  // SH_DIR8WPL
    {6, 8},  // SH_DIR8WPZ
    {7, 8},  // SH_DIR8BP
    {8, 8},  // SH_DIR8W
    {9, 8},  // SH_DIR8L
    {10, 8},  // SH_LOOP_START
    {11, 8},  // SH_LOOP_END
    {22, 0},  // SH_GNU_VTINHERIT
    {23, 0},  // SH_GNU_VTENTRY
    {24, 8},  // SH_SWITCH8
    {25, 16},  // SH_SWITCH16
    {26, 32},  // SH_SWITCH32
    {27, 0},  // SH_USES
    {28, 0},  // SH_COUNT
    {29, 0},  // SH_ALIGN
    {30, 0},  // SH_CODE
    {31, 0},  // SH_DATA
    {32, 0},  // SH_LABEL
    {33, 16},  // SH_DIR16
    {34, 8},  // SH_DIR8
    {35, 8},  // SH_DIR8UL
    {36, 8},  // SH_DIR8UW
    {37, 8},  // SH_DIR8U
    {38, 8},  // SH_DIR8SW
    {39, 8},  // SH_DIR8S
    {40, 4},  // SH_DIR4UL
    {41, 4},  // SH_DIR4UW
    {42, 4},  // SH_DIR4U
    {43, 7},  // SH_PSHA
    {44, 6},  // SH_PSHL
    {53, 16},  // SH_DIR16S
    {144, 32},  // SH_TLS_GD_32
    {145, 32},  // SH_TLS_LD_32
    {146, 32},  // SH_TLS_LDO_32
    {147, 32},  // SH_TLS_IE_32
    {148, 32},  // SH_TLS_LE_32
    {149, 32},  // SH_TLS_DTPMOD32
    {150, 32},  // SH_TLS_DTPOFF32
    {151, 32},  // SH_TLS_TPOFF32
    {160, 32},  // SH_GOT32
    {161, 32},  // SH_PLT32
    {162, 0},  // SH_COPY
    {163, 32},  // SH_GLOB_DAT
    {164, 32},  // SH_JMP_SLOT
    {165, 32},  // SH_RELATIVE
    {166, 32},  // SH_GOTOFF
    {167, 32},  // SH_GOTPC
    {168, 32},  // SH_GOTPLT32
    {201, 20},  // SH_GOT20
    {202, 20},  // SH_GOTOFF20
    {203, 32},  // SH_GOTFUNCDESC
    {204, 20},  // SH_GOTFUNCDESC20
    {205, 32},  // SH_GOTOFFFUNCDESC
    {206, 20},  // SH_GOTOFFFUNCDESC20
    {207, 32},  // SH_FUNCDESC
    {208, 64},  // SH_FUNCDESC_VALUE
}};

}  // namespace

std::span<const RelocationSizeRow> riscv_sizes() { return RISCV_SIZES; }
std::span<const RelocationSizeRow> sh_sizes() { return SH_SIZES; }

}  // namespace morv::relocation_tables
