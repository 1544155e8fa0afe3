#pragma once
// Readers of the relocation tables named by the dynamic table (DT_RELA, DT_REL, DT_JMPREL) and
// of the SHT_REL / SHT_RELA sections. Each is a template over the class traits (ELF32, ELF64)
// and the record form (the traits' Rel or Rela); the parser picks both at its entry.
#include <cstdint>
#include <memory>

#include "core/result.hpp"
#include "elf/relocation.hpp"

namespace morv {

class Binary;
class BinaryStream;
class Section;

// At most this many records are read from one DT_RELA, DT_REL or DT_JMPREL table, so a corrupt
// size entry bounds both the reading and the reservation.
inline constexpr uint64_t MAX_TABLE_RELOCATIONS = 3'000'000;

// The records of `record_size` bytes one such table gives: its size, at most the cap and at most
// what the stream holds behind the offset, so that a corrupt size never reserves more than the
// file could give. A table cut at the cap says so once.
uint64_t table_record_count(const BinaryStream& stream, uint64_t offset, uint64_t size, uint64_t record_size);

// The file's bytes outside the ELF header and the section and program header tables: where the
// records of every table of a sound file lie.
uint64_t bytes_outside_headers(const Binary& binary, uint64_t file_size);

// The bytes of relocation sections read in one parse: the file's bytes outside the ELF header
// and the two header tables, where no record of a sound file lies. The relocation sections of
// a sound file do not overlap, so their records fit in that, while thousands of section headers
// over the same bytes cannot make billions of relocations.
class SectionRelocationBudget {
 public:
  SectionRelocationBudget(const Binary& binary, uint64_t file_size);

  // The part of `wanted` bytes that may still be read; logs one warning for the parse when
  // the budget runs out.
  uint64_t take(uint64_t wanted, const Section& section);
  uint64_t remaining() const { return remaining_; }

 private:
  uint64_t remaining_;
  bool warned_ = false;
};

// True for a little-endian ELF64 MIPS file, whose r_info words the readers reorder (see
// mips64_r_info_from_little_endian) before the symbol index or the type is taken from them.
bool has_little_endian_mips64_info(const Binary& binary, const BinaryStream& stream);

// A relocation record as read, with r_info in the order the Relocation constructors take.
template <class REL_T>
REL_T in_model_order(REL_T record, bool little_endian_mips64) {
  if constexpr (sizeof(record.r_info) == 8) {
    if (little_endian_mips64) {
      record.r_info = mips64_r_info_from_little_endian(record.r_info);
    }
  }
  return record;
}

// The symbol of a relocation from a dynamic table: the dynamic symbol of its info when that
// is below the number of dynamic symbols (index 0 included), and only with `link`.
void link_table_symbol(Relocation& relocation, Binary& binary, bool link);

// Gives the relocation to the Binary; false (after a log line) when the list cannot grow.
bool append_relocation(Binary& binary, std::unique_ptr<Relocation> relocation);

// DT_RELA or DT_REL: read only while the Binary holds no relocation of purpose DYNAMIC. The
// symbol of a record is a dynamic symbol, linked only with `link_dynamic_symbols`.
template <class ELF_T, class REL_T>
Status parse_dt_relocations(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t size,
                            bool link_dynamic_symbols);

// DT_JMPREL: read only while the Binary holds no relocation of purpose PLTGOT.
template <class ELF_T, class REL_T>
Status parse_plt_relocations(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t size,
                             bool link_dynamic_symbols);
// DT_JMPREL read without that test, for a caller that knows the Binary holds none.
template <class ELF_T, class REL_T>
Status read_plt_relocations(BinaryStream& stream, Binary& binary, uint64_t offset, uint64_t size,
                            bool link_dynamic_symbols);

// The records of one SHT_REL (REL_T = Rel) or SHT_RELA (REL_T = Rela) section, without the
// records equal to one already read from the same section.
template <class ELF_T, class REL_T>
Status parse_section_relocations(BinaryStream& stream, Binary& binary, const Section& section,
                                 SectionRelocationBudget& budget);

// The section-relocation phase: every SHT_REL and SHT_RELA section in section order, or only
// the non-allocated ones when the dynamic tables already gave relocations.
template <class ELF_T>
Status parse_relocation_sections(BinaryStream& stream, Binary& binary);

}  // namespace morv
