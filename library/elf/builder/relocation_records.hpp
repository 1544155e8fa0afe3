#pragma once
// The relocation records of the dynamic, PLT and object-file tables: r_info packing and the
// Rel / Rela records, one algorithm over the class traits (ELF32, ELF64).
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "elf/relocation_type.hpp"

namespace morv {

// One relocation as the table encoders take it. The symbol index is the caller's: it comes
// from the identity of the relocation's symbol in the final symbol order, never from a name.
struct RelocationRecord {
  uint64_t address = 0;
  RelocationType type = RelocationType::UNKNOWN;
  uint32_t symbol_index = 0;
  int64_t addend = 0;
  // The fields a MIPS64 r_info holds beside r_type; 0 on every other machine.
  uint8_t r_ssym = 0;
  uint8_t r_type2 = 0;
  uint8_t r_type3 = 0;
};

// ELF32: (symbol index << 8) | r_type; ELF64: (symbol index << 32) | r_type, with a MIPS64 file's
// r_ssym, r_type3 and r_type2 in bytes 3 to 1 (the order of a big-endian file). The type is
// written without its architecture group.
template <class ELF_T>
typename ELF_T::uint pack_r_info(const RelocationRecord& relocation);

// Byte size of one record of the form.
template <class ELF_T>
constexpr uint64_t relocation_record_size(bool rela) {
  return rela ? sizeof(typename ELF_T::Rela) : sizeof(typename ELF_T::Rel);
}

// Writes one record after another into bytes the caller sized (relocation_record_size each):
// the tables of a large library hold hundreds of thousands of records, and encoding them
// straight into the table's bytes spares a list of records, a buffer that grows and a copy.
template <class ELF_T>
class RelocationRecordWriter {
 public:
  RelocationRecordWriter(bool rela, bool big_endian, uint32_t e_machine);
  // Writes the record at `out`; returns the byte behind it.
  uint8_t* write(const RelocationRecord& record, uint8_t* out) const;

 private:
  bool rela_;
  bool swap_;
  bool mips64_le_;
};

// The records in the given order, Rela records (with addends) or Rel records, in the target's
// byte order; a little-endian MIPS64 file gets its own r_info byte order. BUILD_FAILED when the
// buffer cannot grow.
template <class ELF_T>
Result<std::vector<uint8_t>> encode_relocation_records(std::span<const RelocationRecord> records, bool rela,
                                                       bool big_endian, uint32_t e_machine);

}  // namespace morv
