// Names of the section flags, sorted by value (architecture group included).
#include <array>

#include "elf/section_flag.hpp"

namespace morv {
namespace {

using F = SectionFlag;

// Processor-specific flags reuse the same ELF bits: the x86-64 large, Hexagon GP-relative and MIPS
// GP-relative flags are all 0x10000000 in a file. The architecture group inside the enumerator's
// value is what tells them apart, so a raw sh_flags bit alone can't pick the right row. A new flag
// goes where its full value, group included, keeps the order, and the count of 27 grows with it.
constexpr std::array<SectionFlagName, 27> SECTION_FLAG_NAMES{{
    {F::NONE, "NONE"},
    {F::WRITE, "WRITE"},
    {F::ALLOC, "ALLOC"},
    {F::EXECINSTR, "EXECINSTR"},
    {F::MERGE, "MERGE"},
    {F::STRINGS, "STRINGS"},
    {F::INFO_LINK, "INFO_LINK"},
    {F::LINK_ORDER, "LINK_ORDER"},
    {F::OS_NONCONFORMING, "OS_NONCONFORMING"},
    {F::GROUP, "GROUP"},
    {F::TLS, "TLS"},
    {F::COMPRESSED, "COMPRESSED"},
    {F::GNU_RETAIN, "GNU_RETAIN"},
    {F::EXCLUDE, "EXCLUDE"},
    {F::XCORE_SHF_DP_SECTION, "XCORE_SHF_DP_SECTION"},
    {F::XCORE_SHF_CP_SECTION, "XCORE_SHF_CP_SECTION"},
    {F::X86_64_LARGE, "X86_64_LARGE"},
    {F::HEX_GPREL, "HEX_GPREL"},
    {F::MIPS_NODUPES, "MIPS_NODUPES"},
    {F::MIPS_NAMES, "MIPS_NAMES"},
    {F::MIPS_LOCAL, "MIPS_LOCAL"},
    {F::MIPS_NOSTRIP, "MIPS_NOSTRIP"},
    {F::MIPS_GPREL, "MIPS_GPREL"},
    {F::MIPS_MERGE, "MIPS_MERGE"},
    {F::MIPS_ADDR, "MIPS_ADDR"},
    {F::MIPS_STRING, "MIPS_STRING"},
    {F::ARM_PURECODE, "ARM_PURECODE"},
}};

}  // namespace

// Views static storage, so callers may keep the span.
std::span<const SectionFlagName> section_flag_names() { return SECTION_FLAG_NAMES; }

}  // namespace morv
