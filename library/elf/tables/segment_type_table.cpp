// Names of the segment types, sorted by value (group included).
#include <array>

#include "elf/segment_type.hpp"

namespace morv {
namespace {

using T = SegmentType;

// Processor-specific types share raw numbers: ARM_ARCHEXT, MIPS_REGINFO and IA_64_EXT are all
// 0x70000000 in ELF, and only the group inside the enumerator's value separates them. A row's
// place follows that whole value, not the raw p_type, so a new type has to be sorted in with its
// group counted. The text repeats the enumerator's spelling, including the trailing underscore of
// PT_NULL_; the plain word NULL is a standard macro and couldn't serve as an enumerator.
constexpr std::array<SegmentTypeName, 39> SEGMENT_TYPE_NAMES{{
    {T::PT_NULL_, "PT_NULL_"},
    {T::LOAD, "LOAD"},
    {T::DYNAMIC, "DYNAMIC"},
    {T::INTERP, "INTERP"},
    {T::NOTE, "NOTE"},
    {T::SHLIB, "SHLIB"},
    {T::PHDR, "PHDR"},
    {T::TLS, "TLS"},
    {T::GNU_EH_FRAME, "GNU_EH_FRAME"},
    {T::GNU_STACK, "GNU_STACK"},
    {T::GNU_RELRO, "GNU_RELRO"},
    {T::GNU_PROPERTY, "GNU_PROPERTY"},
    {T::PAX_FLAGS, "PAX_FLAGS"},
    {T::ARM_ARCHEXT, "ARM_ARCHEXT"},
    {T::ARM_EXIDX, "ARM_EXIDX"},
    {T::AARCH64_MEMTAG_MTE, "AARCH64_MEMTAG_MTE"},
    {T::MIPS_REGINFO, "MIPS_REGINFO"},
    {T::MIPS_RTPROC, "MIPS_RTPROC"},
    {T::MIPS_OPTIONS, "MIPS_OPTIONS"},
    {T::MIPS_ABIFLAGS, "MIPS_ABIFLAGS"},
    {T::RISCV_ATTRIBUTES, "RISCV_ATTRIBUTES"},
    {T::IA_64_EXT, "IA_64_EXT"},
    {T::IA_64_UNWIND, "IA_64_UNWIND"},
    {T::HP_TLS, "HP_TLS"},
    {T::HP_CORE_NONE, "HP_CORE_NONE"},
    {T::HP_CORE_VERSION, "HP_CORE_VERSION"},
    {T::HP_CORE_KERNEL, "HP_CORE_KERNEL"},
    {T::HP_CORE_COMM, "HP_CORE_COMM"},
    {T::HP_CORE_PROC, "HP_CORE_PROC"},
    {T::HP_CORE_LOADABLE, "HP_CORE_LOADABLE"},
    {T::HP_CORE_STACK, "HP_CORE_STACK"},
    {T::HP_CORE_SHM, "HP_CORE_SHM"},
    {T::HP_CORE_MMF, "HP_CORE_MMF"},
    {T::HP_PARALLEL, "HP_PARALLEL"},
    {T::HP_FASTBIND, "HP_FASTBIND"},
    {T::HP_OPT_ANNOT, "HP_OPT_ANNOT"},
    {T::HP_HSL_ANNOT, "HP_HSL_ANNOT"},
    {T::HP_STACK, "HP_STACK"},
    {T::HP_CORE_UTSNAME, "HP_CORE_UTSNAME"},
}};

}  // namespace

// Exposes the rows without a copy; they live in static storage and can't be changed through the
// span.
std::span<const SegmentTypeName> segment_type_names() { return SEGMENT_TYPE_NAMES; }

}  // namespace morv
