#pragma once
// Readers of the compact relocation tables: RELR (DT_RELR, DT_ANDROID_RELR) and Android's
// packed format ("APS2", DT_ANDROID_RELA / DT_ANDROID_REL). Templates over the class traits.
#include <cstdint>

#include "core/result.hpp"
#include "elf/relocation_type.hpp"

namespace morv {

class Binary;
class BinaryStream;

// Relocations made from one RELR or packed table at most. A bitmap word stands for up to 63
// relocations and a packed group may read no byte per relocation, so neither table is bounded
// by its bytes; the rest of a table past the cap is dropped with one warning.
inline constexpr uint64_t MAX_PACKED_RELOCATIONS = 3'000'000;

// The cap of one table in this Binary: each relocation of a sound table patches a word of its
// own in the loaded image, so a table never needs more relocations than the image has words.
// The image is the file for `file_backed` tables (a RELR relocation finds its addend in the
// word it patches, so that word has file content), else the file or the PT_LOAD memory,
// whichever is larger. Never below a floor that keeps small hand-made images usable, never
// above MAX_PACKED_RELOCATIONS.
uint64_t packed_relocation_cap(const Binary& binary, uint64_t file_size, uint64_t word_size, bool file_backed);

// The machine's relative relocation type (the one every RELR entry gets); UNKNOWN on machines
// that have none here.
RelocationType relr_relocation_type(uint32_t e_machine);

// Expands the RELR table at the offset into relative relocations of purpose DYNAMIC. The
// stream position is kept.
template <class ELF_T>
Status parse_relr_relocations(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t size);

// Decodes the Android packed table at the offset. READ_FAILED for a bad header; every later
// problem ends the table with success, keeping what was decoded. The stream position is kept.
template <class ELF_T>
Status parse_packed_relocations(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t size,
                                bool link_dynamic_symbols);

}  // namespace morv
