// Widths in bits of the fields patched by the relocations of 32-bit and 64-bit PowerPC,
// one table per architecture group, each sorted by raw type.
// A DS-form field is the 14 bits above the two low bits of the displacement.
#include <array>

#include "elf/relocation_type.hpp"

namespace morv::relocation_tables {
namespace {

constexpr std::array<RelocationSizeRow, 57> PPC_SIZES{{
    {0, 0},  // PPC_NONE
    {1, 32},  // PPC_ADDR32
    {2, 24},  // PPC_ADDR24
    {3, 16},  // PPC_ADDR16
    {4, 16},  // PPC_ADDR16_LO
    {5, 16},  // PPC_ADDR16_HI
    {6, 16},  // PPC_ADDR16_HA
    {7, 14},  // PPC_ADDR14
    {8, 14},  // PPC_ADDR14_BRTAKEN
    {9, 14},  // PPC_ADDR14_BRNTAKEN
    {10, 24},  // PPC_REL24
    {11, 14},  // PPC_REL14
    {12, 14},  // PPC_REL14_BRTAKEN
    {13, 14},  // PPC_REL14_BRNTAKEN
    {14, 16},  // PPC_GOT16
    {15, 16},  // PPC_GOT16_LO
    {16, 16},  // PPC_GOT16_HI
    {17, 16},  // PPC_GOT16_HA
    {18, 24},  // PPC_PLTREL24
    {19, 0},  // PPC_COPY
    {20, 32},  // PPC_GLOB_DAT
    {21, 32},  // PPC_JMP_SLOT
    {22, 32},  // PPC_RELATIVE
    {26, 32},  // PPC_REL32
    {67, 0},  // PPC_TLS
    {68, 32},  // PPC_DTPMOD32
    {69, 16},  // PPC_TPREL16
    {70, 16},  // PPC_TPREL16_LO
    {71, 16},  // PPC_TPREL16_HI
    {72, 16},  // PPC_TPREL16_HA
    {73, 32},  // PPC_TPREL32
    {74, 16},  // PPC_DTPREL16
    {75, 16},  // PPC_DTPREL16_LO
    {76, 16},  // PPC_DTPREL16_HI
    {77, 16},  // PPC_DTPREL16_HA
    {78, 32},  // PPC_DTPREL32
    {79, 16},  // PPC_GOT_TLSGD16
    {80, 16},  // PPC_GOT_TLSGD16_LO
    {81, 16},  // PPC_GOT_TLSGD16_HI
    {82, 16},  // PPC_GOT_TLSGD16_HA
    {83, 16},  // PPC_GOT_TLSLD16
    {84, 16},  // PPC_GOT_TLSLD16_LO
    {85, 16},  // PPC_GOT_TLSLD16_HI
    {86, 16},  // PPC_GOT_TLSLD16_HA
    {87, 16},  // PPC_GOT_TPREL16
    {88, 16},  // PPC_GOT_TPREL16_LO
    {89, 16},  // PPC_GOT_TPREL16_HI
    {90, 16},  // PPC_GOT_TPREL16_HA
    {91, 16},  // PPC_GOT_DTPREL16
    {92, 16},  // PPC_GOT_DTPREL16_LO
    {93, 16},  // PPC_GOT_DTPREL16_HI
    {94, 16},  // PPC_GOT_DTPREL16_HA
    {248, 32},  // PPC_IRELATIVE
    {249, 16},  // PPC_REL16
    {250, 16},  // PPC_REL16_LO
    {251, 16},  // PPC_REL16_HI
    {252, 16},  // PPC_REL16_HA
}};

constexpr std::array<RelocationSizeRow, 84> PPC64_SIZES{{
    {0, 0},  // PPC64_NONE
    {1, 32},  // PPC64_ADDR32
    {2, 24},  // PPC64_ADDR24
    {3, 16},  // PPC64_ADDR16
    {4, 16},  // PPC64_ADDR16_LO
    {5, 16},  // PPC64_ADDR16_HI
    {6, 16},  // PPC64_ADDR16_HA
    {7, 14},  // PPC64_ADDR14
    {8, 14},  // PPC64_ADDR14_BRTAKEN
    {9, 14},  // PPC64_ADDR14_BRNTAKEN
    {10, 24},  // PPC64_REL24
    {11, 14},  // PPC64_REL14
    {12, 14},  // PPC64_REL14_BRTAKEN
    {13, 14},  // PPC64_REL14_BRNTAKEN
    {14, 16},  // PPC64_GOT16
    {15, 16},  // PPC64_GOT16_LO
    {16, 16},  // PPC64_GOT16_HI
    {17, 16},  // PPC64_GOT16_HA
    {19, 0},  // PPC64_COPY
    {20, 64},  // PPC64_GLOB_DAT
    {21, 64},  // PPC64_JMP_SLOT
    {22, 64},  // PPC64_RELATIVE
    {26, 32},  // PPC64_REL32
    {38, 64},  // PPC64_ADDR64
    {39, 16},  // PPC64_ADDR16_HIGHER
    {40, 16},  // PPC64_ADDR16_HIGHERA
    {41, 16},  // PPC64_ADDR16_HIGHEST
    {42, 16},  // PPC64_ADDR16_HIGHESTA
    {47, 16},  // PPC64_TOC16
    {48, 16},  // PPC64_TOC16_LO
    {49, 16},  // PPC64_TOC16_HI
    {50, 16},  // PPC64_TOC16_HA
    {51, 64},  // PPC64_TOC
    {56, 14},  // PPC64_ADDR16_DS
    {57, 14},  // PPC64_ADDR16_LO_DS
    {58, 14},  // PPC64_GOT16_DS
    {59, 14},  // PPC64_GOT16_LO_DS
    {63, 14},  // PPC64_TOC16_DS
    {64, 14},  // PPC64_TOC16_LO_DS
    {67, 0},  // PPC64_TLS
    {68, 64},  // PPC64_DTPMOD64
    {69, 16},  // PPC64_TPREL16
    {70, 16},  // PPC64_TPREL16_LO
    {71, 16},  // PPC64_TPREL16_HI
    {72, 16},  // PPC64_TPREL16_HA
    {73, 64},  // PPC64_TPREL64
    {74, 16},  // PPC64_DTPREL16
    {75, 16},  // PPC64_DTPREL16_LO
    {76, 16},  // PPC64_DTPREL16_HI
    {77, 16},  // PPC64_DTPREL16_HA
    {78, 64},  // PPC64_DTPREL64
    {79, 16},  // PPC64_GOT_TLSGD16
    {80, 16},  // PPC64_GOT_TLSGD16_LO
    {81, 16},  // PPC64_GOT_TLSGD16_HI
    {82, 16},  // PPC64_GOT_TLSGD16_HA
    {83, 16},  // PPC64_GOT_TLSLD16
    {84, 16},  // PPC64_GOT_TLSLD16_LO
    {85, 16},  // PPC64_GOT_TLSLD16_HI
    {86, 16},  // PPC64_GOT_TLSLD16_HA
    {87, 14},  // PPC64_GOT_TPREL16_DS
    {88, 14},  // PPC64_GOT_TPREL16_LO_DS
    {89, 16},  // PPC64_GOT_TPREL16_HI
    {90, 16},  // PPC64_GOT_TPREL16_HA
    {91, 14},  // PPC64_GOT_DTPREL16_DS
    {92, 14},  // PPC64_GOT_DTPREL16_LO_DS
    {93, 16},  // PPC64_GOT_DTPREL16_HI
    {94, 16},  // PPC64_GOT_DTPREL16_HA
    {95, 14},  // PPC64_TPREL16_DS
    {96, 14},  // PPC64_TPREL16_LO_DS
    {97, 16},  // PPC64_TPREL16_HIGHER
    {98, 16},  // PPC64_TPREL16_HIGHERA
    {99, 16},  // PPC64_TPREL16_HIGHEST
    {100, 16},  // PPC64_TPREL16_HIGHESTA
    {101, 14},  // PPC64_DTPREL16_DS
    {102, 14},  // PPC64_DTPREL16_LO_DS
    {103, 16},  // PPC64_DTPREL16_HIGHER
    {104, 16},  // PPC64_DTPREL16_HIGHERA
    {105, 16},  // PPC64_DTPREL16_HIGHEST
    {106, 16},  // PPC64_DTPREL16_HIGHESTA
    {248, 64},  // PPC64_IRELATIVE
    {249, 16},  // PPC64_REL16
    {250, 16},  // PPC64_REL16_LO
    {251, 16},  // PPC64_REL16_HI
    {252, 16},  // PPC64_REL16_HA
}};

}  // namespace

std::span<const RelocationSizeRow> ppc_sizes() { return PPC_SIZES; }
std::span<const RelocationSizeRow> ppc64_sizes() { return PPC64_SIZES; }

}  // namespace morv::relocation_tables
