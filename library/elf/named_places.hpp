#pragma once
// What names a place in a file's memory image, for moves that must leave named places alone.
#include <cstdint>
#include <set>

namespace morv {

class Binary;
class Section;
class Symbol;

// A label nothing reads (a section symbol, glibc's __abi_tag on its ABI note, the mapping
// symbols ARM, AArch64 and RISC-V put on data) on one of the sections of `block`: it moves
// with them.
bool follows_block(const Symbol& symbol, const std::set<const Section*>& block);

// Whether nothing but the dynamic entries of the tables names an address in [start, end): no
// symbol other than the labels above (code may use it, as glibc's static start-up uses
// __rela_iplt_start), no relocation or the address it stores, no dynamic entry of code or data,
// no local word of a MIPS GOT.
bool only_tables_name(const Binary& binary, uint64_t start, uint64_t end, const std::set<const Section*>& block);

}  // namespace morv
