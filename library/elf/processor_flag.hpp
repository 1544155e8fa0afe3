/*
 * Packs a processor-specific e_flags value and its architecture into one 64-bit key. The group is
 * needed because machines reuse the same raw bits: 0x1 alone is HEXAGON_MACH_V2,
 * LOONGARCH_ABI_SOFT_FLOAT, MIPS_NOREORDER and RISCV_RVC. Casting a key to uint32_t gives the raw
 * bits back, and keys sort by group first, then by raw value. The functions declared after the
 * enum take or list these keys.
 */
#pragma once
// e_flags values and bits, keyed by architecture group.
#include <cstdint>
#include <span>

#include "elf/tables/name_row.hpp"

namespace morv {

// The lower 32 bits are the e_flags value or mask; bits 43 and up hold the group:
// 1 ARM, 2 HEXAGON, 3 LOONGARCH, 4 MIPS, 5 RISCV.
enum class ProcessorFlag : uint64_t {
  // The EABI versions are numbers in the top byte, not single bits: 0x3000000 contains the bits of
  // both VER1 and VER2, and UNKNOWN is 0. Only a comparison of the whole byte tells them apart.
  ARM_EABI_UNKNOWN = (uint64_t{1} << 43) | 0x0,
  ARM_SOFT_FLOAT = (uint64_t{1} << 43) | 0x200,
  ARM_VFP_FLOAT = (uint64_t{1} << 43) | 0x400,
  ARM_EABI_VER1 = (uint64_t{1} << 43) | 0x1000000,
  ARM_EABI_VER2 = (uint64_t{1} << 43) | 0x2000000,
  ARM_EABI_VER3 = (uint64_t{1} << 43) | 0x3000000,
  ARM_EABI_VER4 = (uint64_t{1} << 43) | 0x4000000,
  ARM_EABI_VER5 = (uint64_t{1} << 43) | 0x5000000,
  // The MACH and ISA values are numbers too: 0x3 (V4) is 0x1 | 0x2, and 0x30 is 0x10 | 0x20.
  HEXAGON_MACH_V2 = (uint64_t{2} << 43) | 0x1,
  HEXAGON_MACH_V3 = (uint64_t{2} << 43) | 0x2,
  HEXAGON_MACH_V4 = (uint64_t{2} << 43) | 0x3,
  HEXAGON_MACH_V5 = (uint64_t{2} << 43) | 0x4,
  HEXAGON_ISA_V2 = (uint64_t{2} << 43) | 0x10,
  HEXAGON_ISA_V3 = (uint64_t{2} << 43) | 0x20,
  HEXAGON_ISA_V4 = (uint64_t{2} << 43) | 0x30,
  HEXAGON_ISA_V5 = (uint64_t{2} << 43) | 0x40,
  LOONGARCH_ABI_SOFT_FLOAT = (uint64_t{3} << 43) | 0x1,
  LOONGARCH_ABI_SINGLE_FLOAT = (uint64_t{3} << 43) | 0x2,
  LOONGARCH_ABI_DOUBLE_FLOAT = (uint64_t{3} << 43) | 0x3,
  MIPS_ARCH_1 = (uint64_t{4} << 43) | 0x0,
  MIPS_NOREORDER = (uint64_t{4} << 43) | 0x1,
  MIPS_PIC = (uint64_t{4} << 43) | 0x2,
  MIPS_CPIC = (uint64_t{4} << 43) | 0x4,
  MIPS_ABI2 = (uint64_t{4} << 43) | 0x20,
  MIPS_32BITMODE = (uint64_t{4} << 43) | 0x100,
  MIPS_FP64 = (uint64_t{4} << 43) | 0x200,
  MIPS_NAN2008 = (uint64_t{4} << 43) | 0x400,
  // The ABI values share one field, so EABI32 (0x3000) covers the bits of O32 and O64.
  MIPS_ABI_O32 = (uint64_t{4} << 43) | 0x1000,
  MIPS_ABI_O64 = (uint64_t{4} << 43) | 0x2000,
  MIPS_ABI_EABI32 = (uint64_t{4} << 43) | 0x3000,
  MIPS_ABI_EABI64 = (uint64_t{4} << 43) | 0x4000,
  MIPS_MACH_3900 = (uint64_t{4} << 43) | 0x810000,
  MIPS_MACH_4010 = (uint64_t{4} << 43) | 0x820000,
  MIPS_MACH_4100 = (uint64_t{4} << 43) | 0x830000,
  MIPS_MACH_4650 = (uint64_t{4} << 43) | 0x850000,
  MIPS_MACH_4120 = (uint64_t{4} << 43) | 0x870000,
  MIPS_MACH_4111 = (uint64_t{4} << 43) | 0x880000,
  MIPS_MACH_SB1 = (uint64_t{4} << 43) | 0x8a0000,
  MIPS_MACH_OCTEON = (uint64_t{4} << 43) | 0x8b0000,
  MIPS_MACH_XLR = (uint64_t{4} << 43) | 0x8c0000,
  MIPS_MACH_OCTEON2 = (uint64_t{4} << 43) | 0x8d0000,
  MIPS_MACH_OCTEON3 = (uint64_t{4} << 43) | 0x8e0000,
  MIPS_MACH_5400 = (uint64_t{4} << 43) | 0x910000,
  MIPS_MACH_5900 = (uint64_t{4} << 43) | 0x920000,
  MIPS_MACH_5500 = (uint64_t{4} << 43) | 0x980000,
  MIPS_MACH_9000 = (uint64_t{4} << 43) | 0x990000,
  MIPS_MACH_LS2E = (uint64_t{4} << 43) | 0xa00000,
  MIPS_MACH_LS2F = (uint64_t{4} << 43) | 0xa10000,
  MIPS_MACH_LS3A = (uint64_t{4} << 43) | 0xa20000,
  // These three ASE values are single bits between the MACH byte and the ARCH digit, so they can
  // be set together.
  MIPS_MICROMIPS = (uint64_t{4} << 43) | 0x2000000,
  MIPS_ARCH_ASE_M16 = (uint64_t{4} << 43) | 0x4000000,
  MIPS_ARCH_ASE_MDMX = (uint64_t{4} << 43) | 0x8000000,
  MIPS_ARCH_2 = (uint64_t{4} << 43) | 0x10000000,
  MIPS_ARCH_3 = (uint64_t{4} << 43) | 0x20000000,
  MIPS_ARCH_4 = (uint64_t{4} << 43) | 0x30000000,
  MIPS_ARCH_5 = (uint64_t{4} << 43) | 0x40000000,
  MIPS_ARCH_32 = (uint64_t{4} << 43) | 0x50000000,
  MIPS_ARCH_64 = (uint64_t{4} << 43) | 0x60000000,
  MIPS_ARCH_32R2 = (uint64_t{4} << 43) | 0x70000000,
  // The literal is unsigned, so its top bit widens with zeros and leaves the group bits alone.
  MIPS_ARCH_64R2 = (uint64_t{4} << 43) | 0x80000000,
  MIPS_ARCH_32R6 = (uint64_t{4} << 43) | 0x90000000,
  MIPS_ARCH_64R6 = (uint64_t{4} << 43) | 0xa0000000,
  // The float ABI is the two-bit field 0x6, where SOFT is 0 and QUAD has both bits. RVC, RVE and
  // TSO are separate bits: 0x5 is RVC with DOUBLE.
  RISCV_FLOAT_ABI_SOFT = (uint64_t{5} << 43) | 0x0,
  RISCV_RVC = (uint64_t{5} << 43) | 0x1,
  RISCV_FLOAT_ABI_SINGLE = (uint64_t{5} << 43) | 0x2,
  RISCV_FLOAT_ABI_DOUBLE = (uint64_t{5} << 43) | 0x4,
  RISCV_FLOAT_ABI_QUAD = (uint64_t{5} << 43) | 0x6,
  RISCV_FLOAT_ABI_RVE = (uint64_t{5} << 43) | 0x8,
  RISCV_FLOAT_ABI_TSO = (uint64_t{5} << 43) | 0x10,
};

// The (flag, name) rows sorted by value.
std::span<const NameRow<ProcessorFlag>> processor_flag_name_table();

// Every flag in the order a header's Flags line tests them.
std::span<const ProcessorFlag> processor_flag_print_order();

// The name of a flag, "UNKNOWN" when it has none.
const char* processor_flag_name(ProcessorFlag flag);

}  // namespace morv
