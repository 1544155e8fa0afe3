#pragma once
// Android's packed relocation format ("APS2"): a magic, then signed LEB128 numbers that describe
// groups of relocations by deltas. The encoder sorts and groups the relocations so that runs of
// relative relocations and relocations sharing their r_info cost few bytes.
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "elf/builder/relocation_records.hpp"

namespace morv {

// Encodes the relocations; `rela` writes addends (DT_ANDROID_RELA), otherwise none are written.
// Relative relocations are those whose type is the machine's relative type. The table holds
// single bytes and LEB128 numbers only, so it is the same in both byte orders. BUILD_FAILED when
// the buffer cannot grow.
template <class ELF_T>
Result<std::vector<uint8_t>> encode_android_packed(std::span<const RelocationRecord> relocations, bool rela,
                                                   uint32_t e_machine);

}  // namespace morv
