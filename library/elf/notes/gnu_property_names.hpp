#pragma once
// The kinds of GNU properties, the values their AArch64 and x86 forms decode, their names,
// and the tables that map the bits of an x86 mask to those values.
#include <cstdint>
#include <span>

#include "elf/tables/name_row.hpp"

namespace morv {

enum class GnuPropertyKind : uint32_t {
  UNKNOWN = 0,
  GENERIC = 1,
  AARCH64_FEATURES = 2,
  AARCH64_PAUTH = 3,
  STACK_SIZE = 4,
  NO_COPY_ON_PROTECTED = 5,
  X86_ISA = 6,
  X86_FEATURE = 7,
  NEEDED = 8,
};

enum class Aarch64Feature : uint32_t { UNKNOWN = 0, BTI = 1, PAC = 2 };

enum class X86PropertyFlag : uint32_t { NONE = 0, USED = 1, NEEDED = 2 };

enum class X86Feature : uint32_t {
  UNKNOWN = 0,
  IBT,
  SHSTK,
  LAM_U48,
  LAM_U57,
  X86,
  X87,
  MMX,
  XMM,
  YMM,
  ZMM,
  FXSR,
  XSAVE,
  XSAVEOPT,
  XSAVEC,
  TMM,
  MASK,
};

enum class X86Isa : uint32_t {
  UNKNOWN = 0,
  BASELINE,
  V2,
  V3,
  V4,
  CMOV,
  FMA,
  I486,
  I586,
  I686,
  SSE,
  SSE2,
  SSE3,
  SSSE3,
  SSE4_1,
  SSE4_2,
  AVX,
  AVX2,
  AVX512F,
  AVX512CD,
  AVX512ER,
  AVX512PF,
  AVX512VL,
  AVX512DQ,
  AVX512BW,
  AVX512_4FMAPS,
  AVX512_4VNNIW,
  AVX512_BITALG,
  AVX512_IFMA,
  AVX512_VBMI,
  AVX512_VBMI2,
  AVX512_VNNI,
  AVX512_BF16,
};

// "UNKNOWN" for a value without a name.
const char* gnu_property_kind_name(GnuPropertyKind kind);
const char* aarch64_feature_name(Aarch64Feature feature);
const char* x86_property_flag_name(X86PropertyFlag flag);
const char* x86_feature_name(X86Feature feature);
const char* x86_isa_name(X86Isa isa);

// One bit of an x86 property mask and the value (an X86Feature or X86Isa) it stands for.
struct X86BitRow {
  uint32_t bit;
  uint32_t value;
};

// How one x86 pr_type decodes: ISA values or features, the flag every pair gets, and the
// bits it knows.
struct X86PropertyDecoder {
  uint32_t pr_type;
  bool is_isa;
  X86PropertyFlag flag;
  std::span<const X86BitRow> bits;
};

// The decoder of an x86 pr_type, or null for a type that decodes as a generic property.
const X86PropertyDecoder* find_x86_property_decoder(uint32_t pr_type);

std::span<const NameRow<GnuPropertyKind>> gnu_property_kind_name_table();
std::span<const NameRow<X86Feature>> x86_feature_name_table();
std::span<const NameRow<X86Isa>> x86_isa_name_table();
std::span<const X86PropertyDecoder> x86_property_decoder_table();

}  // namespace morv
