#pragma once
// Which stored word each machine's relocations point at, for moving addresses after bytes
// were inserted into the image.
#include <cstdint>

#include "elf/elf_class.hpp"
#include "elf/relocation_type.hpp"

namespace morv {

class Binary;

// True for the machines whose relocated words are known well enough to move them. On the
// others an address shift would move everything but the relocations.
bool has_relocation_patcher(uint32_t e_machine);

// True when a shift of this image can find every address it stores: its machine has a
// patcher, it does not name its ELF header (__ehdr_start) and, on MIPS, the GOT and the
// relocations have forms the shift knows.
bool can_shift_stored_addresses(const Binary& binary);

// Bytes of the word a relocation of this type stores at its address and that holds an
// address: 2, 4 or 8; 0 when no word is patched; -1 when the type is one the machine's
// patcher does not know and reports.
int32_t relocation_patch_width(uint32_t e_machine, ElfClass elf_class, RelocationType type);

// Thread-local storage relocations: their addends and words are offsets in a TLS block or
// module ids, never addresses.
bool is_tls_relocation(RelocationType type);

// The lazy-binding slot of each machine (JUMP_SLOT): until the loader resolves the symbol the
// word holds an address in this file's own PLT, whatever the symbol.
bool is_lazy_binding_slot(RelocationType type);

}  // namespace morv
