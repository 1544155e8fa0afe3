#pragma once
// The dynamic table: string-valued entries get their offsets in the new dynamic string table,
// and the encoding always ends with a DT_NULL (the loader stops at the first one; a table
// without it would run into whatever follows).
#include <cstdint>
#include <vector>

#include "core/result.hpp"
#include "elf/binary.hpp"
#include "elf/builder/dynamic_symbol_writer.hpp"

namespace morv {

// True when the table needs a DT_NULL behind the model's entries.
bool needs_closing_null(const Binary::dynamic_entries_t& entries);

// Byte size of the encoded table, the closing DT_NULL counted.
template <class ELF_T>
uint64_t dynamic_table_size(const Binary::dynamic_entries_t& entries);

// One Elf_Dyn per entry with its value as it stands, then DT_NULL when the model ends without one.
template <class ELF_T>
std::vector<uint8_t> encode_dynamic_entries(const Binary::dynamic_entries_t& entries, bool big_endian);

// The slots of an init, preinit or fini array: one address each, of the class's width.
template <class ELF_T>
std::vector<uint8_t> encode_array_slots(const std::vector<uint64_t>& values, bool big_endian);

// Every string-valued entry takes its text's offset. A text without an offset fails before
// any entry changed: the old value would name whatever now lies at that offset.
Status assign_string_offsets(Binary::dynamic_entries_t& entries, const StringOffsets& offsets);

}  // namespace morv
