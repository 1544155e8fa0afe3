// The name tables of the GNU property values and the bit tables of the x86 properties.
#include <algorithm>
#include <array>

#include "elf/notes/gnu_property_names.hpp"

namespace morv {
namespace {

// These names are also the printed text of the properties that do not override print, such as
// "GENERIC" and "NO_COPY_ON_PROTECTED".
constexpr std::array<NameRow<GnuPropertyKind>, 9> GNU_PROPERTY_KIND_NAMES{{
    {GnuPropertyKind::UNKNOWN, "UNKNOWN"},
    {GnuPropertyKind::GENERIC, "GENERIC"},
    {GnuPropertyKind::AARCH64_FEATURES, "AARCH64_FEATURES"},
    {GnuPropertyKind::AARCH64_PAUTH, "AARCH64_PAUTH"},
    {GnuPropertyKind::STACK_SIZE, "STACK_SIZE"},
    {GnuPropertyKind::NO_COPY_ON_PROTECTED, "NO_COPY_ON_PROTECTED"},
    {GnuPropertyKind::X86_ISA, "X86_ISA"},
    {GnuPropertyKind::X86_FEATURE, "X86_FEATURE"},
    {GnuPropertyKind::NEEDED, "NEEDED"},
}};

// UNKNOWN has a row of its own, so it prints the same text as a value the table lacks.
constexpr std::array<NameRow<Aarch64Feature>, 3> AARCH64_FEATURE_NAMES{{
    {Aarch64Feature::UNKNOWN, "UNKNOWN"},
    {Aarch64Feature::BTI, "BTI"},
    {Aarch64Feature::PAC, "PAC"},
}};

// NONE is a real flag, not a failed lookup: it marks pairs from FEATURE_1_AND, whose type says
// neither used nor needed.
constexpr std::array<NameRow<X86PropertyFlag>, 3> X86_PROPERTY_FLAG_NAMES{{
    {X86PropertyFlag::NONE, "NONE"},
    {X86PropertyFlag::USED, "USED"},
    {X86PropertyFlag::NEEDED, "NEEDED"},
}};

// One name table serves both feature masks, FEATURE_1 and FEATURE_2. The enumerators after UNKNOWN
// are numbered implicitly, so one inserted in the middle renumbers those after it; keep the rows
// in the enum's order when adding a name.
constexpr std::array<NameRow<X86Feature>, 17> X86_FEATURE_NAMES{{
    {X86Feature::UNKNOWN, "UNKNOWN"},
    {X86Feature::IBT, "IBT"},
    {X86Feature::SHSTK, "SHSTK"},
    {X86Feature::LAM_U48, "LAM_U48"},
    {X86Feature::LAM_U57, "LAM_U57"},
    {X86Feature::X86, "X86"},
    {X86Feature::X87, "X87"},
    {X86Feature::MMX, "MMX"},
    {X86Feature::XMM, "XMM"},
    {X86Feature::YMM, "YMM"},
    {X86Feature::ZMM, "ZMM"},
    {X86Feature::FXSR, "FXSR"},
    {X86Feature::XSAVE, "XSAVE"},
    {X86Feature::XSAVEOPT, "XSAVEOPT"},
    {X86Feature::XSAVEC, "XSAVEC"},
    {X86Feature::TMM, "TMM"},
    {X86Feature::MASK, "MASK"},
}};

// The order is that of the enum, not of any mask: CMOV and FMA come before I486 here, while in
// COMPAT_ISA_2_BITS FMA sits between AVX2 and AVX512F. The bit tables below do that mapping, so a
// bit position must never be used as an index into this table.
constexpr std::array<NameRow<X86Isa>, 33> X86_ISA_NAMES{{
    {X86Isa::UNKNOWN, "UNKNOWN"},
    {X86Isa::BASELINE, "BASELINE"},
    {X86Isa::V2, "V2"},
    {X86Isa::V3, "V3"},
    {X86Isa::V4, "V4"},
    {X86Isa::CMOV, "CMOV"},
    {X86Isa::FMA, "FMA"},
    {X86Isa::I486, "I486"},
    {X86Isa::I586, "I586"},
    {X86Isa::I686, "I686"},
    {X86Isa::SSE, "SSE"},
    {X86Isa::SSE2, "SSE2"},
    {X86Isa::SSE3, "SSE3"},
    {X86Isa::SSSE3, "SSSE3"},
    {X86Isa::SSE4_1, "SSE4_1"},
    {X86Isa::SSE4_2, "SSE4_2"},
    {X86Isa::AVX, "AVX"},
    {X86Isa::AVX2, "AVX2"},
    {X86Isa::AVX512F, "AVX512F"},
    {X86Isa::AVX512CD, "AVX512CD"},
    {X86Isa::AVX512ER, "AVX512ER"},
    {X86Isa::AVX512PF, "AVX512PF"},
    {X86Isa::AVX512VL, "AVX512VL"},
    {X86Isa::AVX512DQ, "AVX512DQ"},
    {X86Isa::AVX512BW, "AVX512BW"},
    {X86Isa::AVX512_4FMAPS, "AVX512_4FMAPS"},
    {X86Isa::AVX512_4VNNIW, "AVX512_4VNNIW"},
    {X86Isa::AVX512_BITALG, "AVX512_BITALG"},
    {X86Isa::AVX512_IFMA, "AVX512_IFMA"},
    {X86Isa::AVX512_VBMI, "AVX512_VBMI"},
    {X86Isa::AVX512_VBMI2, "AVX512_VBMI2"},
    {X86Isa::AVX512_VNNI, "AVX512_VNNI"},
    {X86Isa::AVX512_BF16, "AVX512_BF16"},
}};

// Used by FEATURE_1_AND, where a linker keeps a bit only if all its input objects have it. Mask
// 0x3 decodes to IBT and SHSTK; 0x10 and higher bits have no row and decode to UNKNOWN.
constexpr std::array<X86BitRow, 4> FEATURE_1_BITS{{
    {0x1, static_cast<uint32_t>(X86Feature::IBT)},
    {0x2, static_cast<uint32_t>(X86Feature::SHSTK)},
    {0x4, static_cast<uint32_t>(X86Feature::LAM_U48)},
    {0x8, static_cast<uint32_t>(X86Feature::LAM_U57)},
}};

// Shared by the FEATURE_2 needed and used types; the decoder's flag tells the two apart, not the
// bits. Mask 0x9 decodes to X86 and XMM, and bits from 0x1000 up give UNKNOWN.
constexpr std::array<X86BitRow, 12> FEATURE_2_BITS{{
    {0x1, static_cast<uint32_t>(X86Feature::X86)},
    {0x2, static_cast<uint32_t>(X86Feature::X87)},
    {0x4, static_cast<uint32_t>(X86Feature::MMX)},
    {0x8, static_cast<uint32_t>(X86Feature::XMM)},
    {0x10, static_cast<uint32_t>(X86Feature::YMM)},
    {0x20, static_cast<uint32_t>(X86Feature::ZMM)},
    {0x40, static_cast<uint32_t>(X86Feature::FXSR)},
    {0x80, static_cast<uint32_t>(X86Feature::XSAVE)},
    {0x100, static_cast<uint32_t>(X86Feature::XSAVEOPT)},
    {0x200, static_cast<uint32_t>(X86Feature::XSAVEC)},
    {0x400, static_cast<uint32_t>(X86Feature::TMM)},
    {0x800, static_cast<uint32_t>(X86Feature::MASK)},
}};

// The levels are separate bits and decoding does not infer lower ones: mask 0x3 gives BASELINE and
// V2, while 0x4 alone gives just V3.
constexpr std::array<X86BitRow, 4> ISA_1_BITS{{
    {0x1, static_cast<uint32_t>(X86Isa::BASELINE)},
    {0x2, static_cast<uint32_t>(X86Isa::V2)},
    {0x4, static_cast<uint32_t>(X86Isa::V3)},
    {0x8, static_cast<uint32_t>(X86Isa::V4)},
}};

// The older ISA numbering, for types 0xc0000000 and 0xc0000001. It shares many ISA names with
// COMPAT_ISA_2_BITS but at other positions: 0x8 is SSE here and SSE3 there. Giving a decoder the
// wrong one of the two tables would still compile and produce plausible but false names.
constexpr std::array<X86BitRow, 18> COMPAT_ISA_1_BITS{{
    {0x1, static_cast<uint32_t>(X86Isa::I486)},
    {0x2, static_cast<uint32_t>(X86Isa::I586)},
    {0x4, static_cast<uint32_t>(X86Isa::I686)},
    {0x8, static_cast<uint32_t>(X86Isa::SSE)},
    {0x10, static_cast<uint32_t>(X86Isa::SSE2)},
    {0x20, static_cast<uint32_t>(X86Isa::SSE3)},
    {0x40, static_cast<uint32_t>(X86Isa::SSSE3)},
    {0x80, static_cast<uint32_t>(X86Isa::SSE4_1)},
    {0x100, static_cast<uint32_t>(X86Isa::SSE4_2)},
    {0x200, static_cast<uint32_t>(X86Isa::AVX)},
    {0x400, static_cast<uint32_t>(X86Isa::AVX2)},
    {0x800, static_cast<uint32_t>(X86Isa::AVX512F)},
    {0x1000, static_cast<uint32_t>(X86Isa::AVX512CD)},
    {0x2000, static_cast<uint32_t>(X86Isa::AVX512ER)},
    {0x4000, static_cast<uint32_t>(X86Isa::AVX512PF)},
    {0x8000, static_cast<uint32_t>(X86Isa::AVX512VL)},
    {0x10000, static_cast<uint32_t>(X86Isa::AVX512DQ)},
    {0x20000, static_cast<uint32_t>(X86Isa::AVX512BW)},
}};

// Not a plain extension of COMPAT_ISA_1_BITS. It opens with CMOV in place of the three processor
// generations, so SSE drops from 0x8 to 0x2, and FMA is inserted after AVX2, so AVX512F drops only
// from 0x800 to 0x400. Mask 0x201 decodes to CMOV and FMA.
constexpr std::array<X86BitRow, 25> COMPAT_ISA_2_BITS{{
    {0x1, static_cast<uint32_t>(X86Isa::CMOV)},
    {0x2, static_cast<uint32_t>(X86Isa::SSE)},
    {0x4, static_cast<uint32_t>(X86Isa::SSE2)},
    {0x8, static_cast<uint32_t>(X86Isa::SSE3)},
    {0x10, static_cast<uint32_t>(X86Isa::SSSE3)},
    {0x20, static_cast<uint32_t>(X86Isa::SSE4_1)},
    {0x40, static_cast<uint32_t>(X86Isa::SSE4_2)},
    {0x80, static_cast<uint32_t>(X86Isa::AVX)},
    {0x100, static_cast<uint32_t>(X86Isa::AVX2)},
    {0x200, static_cast<uint32_t>(X86Isa::FMA)},
    {0x400, static_cast<uint32_t>(X86Isa::AVX512F)},
    {0x800, static_cast<uint32_t>(X86Isa::AVX512CD)},
    {0x1000, static_cast<uint32_t>(X86Isa::AVX512ER)},
    {0x2000, static_cast<uint32_t>(X86Isa::AVX512PF)},
    {0x4000, static_cast<uint32_t>(X86Isa::AVX512VL)},
    {0x8000, static_cast<uint32_t>(X86Isa::AVX512DQ)},
    {0x10000, static_cast<uint32_t>(X86Isa::AVX512BW)},
    {0x20000, static_cast<uint32_t>(X86Isa::AVX512_4FMAPS)},
    {0x40000, static_cast<uint32_t>(X86Isa::AVX512_4VNNIW)},
    {0x80000, static_cast<uint32_t>(X86Isa::AVX512_BITALG)},
    {0x100000, static_cast<uint32_t>(X86Isa::AVX512_IFMA)},
    {0x200000, static_cast<uint32_t>(X86Isa::AVX512_VBMI)},
    {0x400000, static_cast<uint32_t>(X86Isa::AVX512_VBMI2)},
    {0x800000, static_cast<uint32_t>(X86Isa::AVX512_VNNI)},
    {0x1000000, static_cast<uint32_t>(X86Isa::AVX512_BF16)},
}};

// Sorted by pr_type. The names are those of the x86-64 psABI.
constexpr std::array<X86PropertyDecoder, 9> X86_PROPERTY_DECODERS{{
    {0xc0000000, true, X86PropertyFlag::USED, COMPAT_ISA_1_BITS},     // COMPAT_ISA_1_USED
    {0xc0000001, true, X86PropertyFlag::NEEDED, COMPAT_ISA_1_BITS},   // COMPAT_ISA_1_NEEDED
    {0xc0000002, false, X86PropertyFlag::NONE, FEATURE_1_BITS},       // FEATURE_1_AND
    {0xc0008000, true, X86PropertyFlag::NEEDED, COMPAT_ISA_2_BITS},   // COMPAT_2_ISA_1_NEEDED
    {0xc0008001, false, X86PropertyFlag::NEEDED, FEATURE_2_BITS},     // FEATURE_2_NEEDED
    {0xc0008002, true, X86PropertyFlag::NEEDED, ISA_1_BITS},          // ISA_1_NEEDED
    {0xc0010000, true, X86PropertyFlag::USED, COMPAT_ISA_2_BITS},     // COMPAT_2_ISA_1_USED
    {0xc0010001, false, X86PropertyFlag::USED, FEATURE_2_BITS},       // FEATURE_2_USED
    {0xc0010002, true, X86PropertyFlag::USED, ISA_1_BITS},            // ISA_1_USED
}};

}  // namespace

// The accessors expose the file-local arrays as spans; the data is static, so the spans stay valid
// for the whole run.
std::span<const NameRow<GnuPropertyKind>> gnu_property_kind_name_table() { return GNU_PROPERTY_KIND_NAMES; }
std::span<const NameRow<X86Feature>> x86_feature_name_table() { return X86_FEATURE_NAMES; }
std::span<const NameRow<X86Isa>> x86_isa_name_table() { return X86_ISA_NAMES; }
// Each row's bits member is itself a span into one of the bit tables above, so copying a decoder
// copies no bit rows.
std::span<const X86PropertyDecoder> x86_property_decoder_table() { return X86_PROPERTY_DECODERS; }

const char* gnu_property_kind_name(GnuPropertyKind kind) {
  return find_name(gnu_property_kind_name_table(), kind, "UNKNOWN");
}

const char* aarch64_feature_name(Aarch64Feature feature) {
  // This table has no accessor function, so the array is wrapped in a span here, giving find_name
  // the same kind of argument as the other lookups.
  return find_name(std::span<const NameRow<Aarch64Feature>>(AARCH64_FEATURE_NAMES), feature, "UNKNOWN");
}

const char* x86_property_flag_name(X86PropertyFlag flag) {
  // Value 0 gives "NONE", and a value outside the three rows gives "UNKNOWN"; the two texts mean
  // different things.
  return find_name(std::span<const NameRow<X86PropertyFlag>>(X86_PROPERTY_FLAG_NAMES), flag, "UNKNOWN");
}

const char* x86_feature_name(X86Feature feature) { return find_name(x86_feature_name_table(), feature, "UNKNOWN"); }

// Bits missing from a mask's table were already turned into X86Isa::UNKNOWN while decoding, so
// they print as "UNKNOWN" through that row.
const char* x86_isa_name(X86Isa isa) { return find_name(x86_isa_name_table(), isa, "UNKNOWN"); }

// The result points into the static table, so the caller must not free it. The search looks at the
// number alone; make_property has by then checked that the machine is x86, which matters because
// AArch64 reuses 0xc0000000 and 0xc0000001.
const X86PropertyDecoder* find_x86_property_decoder(uint32_t pr_type) {
  std::span<const X86PropertyDecoder> rows = x86_property_decoder_table();
  // Finds the first row not below pr_type, which relies on the table's order; a new decoder must
  // go in at its sorted place. For 0xc0000003 the search stops at 0xc0008000.
  auto it = std::lower_bound(rows.begin(), rows.end(), pr_type,
                             [](const X86PropertyDecoder& row, uint32_t type) { return row.pr_type < type; });
  // The end test must come first, since a type above 0xc0010002 leaves nothing to dereference. The
  // equality test then rejects a mere neighbour, so 0xc0000003 gives null and becomes a generic
  // property. The &* turns the span's iterator into a plain pointer.
  return it != rows.end() && it->pr_type == pr_type ? &*it : nullptr;
}

}  // namespace morv
