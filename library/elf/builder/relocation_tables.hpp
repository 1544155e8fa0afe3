#pragma once
// The relocation tables of an executable, shared library or core file as the builder writes
// them: which relocations each table holds, their records with the symbol indexes of the
// final dynamic symbol order, and the checked write of a table with its size entries.
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "elf/builder/relocation_records.hpp"
#include "elf/builder/symbol_indexes.hpp"
#include "elf/dynamic_tag.hpp"

namespace morv {

class Binary;
class Relocation;

// The table of DT_RELA / DT_REL holds the DYNAMIC relocations read from REL or RELA records;
// the PLT table every PLTGOT relocation. RELR and packed tables hold their encodings.
bool in_dynamic_table(const Relocation& relocation);
bool in_plt_table(const Relocation& relocation);
bool in_relr_table(const Relocation& relocation);
bool in_android_table(const Relocation& relocation);
uint64_t count_relocations(const Binary& binary, bool (*member)(const Relocation&));

// Record forms: the dynamic table is RELA when DT_RELA exists. The PLT table follows
// DT_PLTREL; without it ELF32 files use REL and ELF64 files RELA, as the reader assumes.
bool dynamic_table_is_rela(const Binary& binary);
template <class ELF>
bool plt_table_is_rela(const Binary& binary);

// The relocations of one table, in list order, as records. Each relocation's info becomes the
// index of its symbol among the dynamic symbols as written, found by identity (the model
// follows the written table); a relocation without a symbol keeps its info. A REL relocation written as RELA gets the addend the word it patches
// holds. LOOKUP_FAILED when a symbol is not among the dynamic symbols.
template <class ELF>
Result<std::vector<RelocationRecord>> table_records(Binary& binary, bool (*member)(const Relocation&),
                                                    const SymbolIndexes& indexes, bool rela);

// The RELR encoding of the Binary's RELR relocations; the packed encoding of its
// ANDROID_PACKED ones (RELA mode with DT_ANDROID_RELA).
template <class ELF>
Result<std::vector<uint8_t>> encode_relr_table(const Binary& binary);
template <class ELF>
Result<std::vector<uint8_t>> encode_android_table(Binary& binary, const SymbolIndexes& indexes);

// One place a table is written: the entry that holds its address and the entry of its size.
struct TableEntries {
  DynamicTag table;
  DynamicTag size;
};

// Writes the bytes at the address of every `where` entry the Binary has, then sets their size
// entries to the byte count. Every write is checked first: when one cannot be written whole,
// the build fails and nothing (bytes or size entries) has changed.
Status write_table(Binary& binary, const char* name, std::span<const uint8_t> bytes,
                   std::span<const TableEntries> where);

}  // namespace morv
