#pragma once
// The addresses a MIPS image keeps outside its relocations, for moving them with the image.
//
// The loader relocates the MIPS GOT without relocation records: the first
// DT_MIPS_LOCAL_GOTNO words at DT_PLTGOT hold link-time addresses and 64 KiB page bases to
// which it adds the load bias, and the words behind them hold the values of the dynamic
// symbols from DT_MIPS_GOTSYM up to DT_MIPS_SYMTABNO, one each.
#include <cstdint>

#include "core/result.hpp"
#include "elf/elf_class.hpp"

namespace morv {

class Binary;
class Relocation;

struct MipsGot {
  uint64_t address = 0;              // DT_PLTGOT
  uint64_t local_count = 0;          // DT_MIPS_LOCAL_GOTNO
  uint64_t first_global_symbol = 0;  // DT_MIPS_GOTSYM
  uint64_t global_count = 0;         // DT_MIPS_SYMTABNO - DT_MIPS_GOTSYM
};

// The GOT the dynamic table describes; fails (with a log line) when one of its four tags is
// missing or the counts do not fit the dynamic symbols.
Result<MipsGot> mips_got(const Binary& binary);

// True when a loader relocation has a form whose stored word the shift knows: none, REL32
// (composed with R_MIPS_64 and nothing else in ELF64), COPY, JUMP_SLOT, IRELATIVE or TLS.
bool mips_relocation_can_shift(const Relocation& relocation, ElfClass elf_class);

// True when moving everything behind the program headers keeps this MIPS image loadable:
// its GOT is described and readable, its relocations have known forms and it has no PLT
// (whose code holds the address of its GOT in instructions).
bool mips_image_can_shift(const Binary& binary);

// Moves the GOT entries that hold addresses at or behind `from` and the gp values of
// .reginfo and .MIPS.options. The dynamic entries must have moved already.
void shift_mips_got(Binary& binary, uint64_t from, uint64_t shift);

}  // namespace morv
