#pragma once
// The relocation tables of an executable, shared library or core file as the builder writes
// them: which relocations each table holds, their records with the symbol indexes of the
// final dynamic symbol order, and the checked write of a table with its size entries.
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"
#include "core/uninitialized_allocator.hpp"
#include "elf/builder/part_store.hpp"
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

// The relocations of each table, sorted out in one pass over the Binary's list: the record
// tables' members in list order, the compact tables' counts. A large library holds hundreds
// of thousands of relocations, each its own object, and every further pass over them all
// costs a cache miss per relocation.
using RelocationList = UninitializedVector<Relocation*>;
struct RelocationMembers {
  RelocationList dynamic;
  std::vector<Relocation*> plt;
  uint64_t relr = 0;
  uint64_t android = 0;
  // The relative relocations (of the machine's RELR type) that lead the dynamic table.
  uint64_t leading_relative = 0;
};
RelocationMembers sort_into_tables(const Binary& binary);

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

// Gives every member the index of its symbol among the dynamic symbols as written (as
// table_records does), on several threads when the table is large, without a word of log.
// False when a member needs the one-thread way: its symbol is not a dynamic symbol, or its
// addend is read from the file.
bool number_table_records(std::span<Relocation* const> members, const SymbolIndexes& indexes, bool rela);

// Bytes [begin, end) of the numbered members' table followed by zeros (Rela or Rel records in
// the writer's byte order), at `out`.
template <class ELF>
void encode_numbered_part(std::span<Relocation* const> members, const RelocationRecordWriter<ELF>& writer,
                          bool rela, uint64_t begin, uint64_t end, uint8_t* out);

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

// One relocation table ready to be written: its bytes (the table, then any filler up to the
// old table's end), the table's own size, and the entries that place it. A table the build
// does not write has no entries.
struct PreparedTable {
  PreparedTable() = default;
  PreparedTable(std::vector<uint8_t> table, std::vector<TableEntries> entries, const char* table_name)
      : bytes(std::move(table)), size(bytes.size()), where(std::move(entries)), name(table_name) {}

  // How many bytes are written: those held, or the encoded ones.
  uint64_t written_size() const { return encode_part ? encoded_size : bytes.size(); }

  std::vector<uint8_t> bytes;
  uint64_t size = 0;
  std::vector<TableEntries> where;
  const char* name = "";
  // A record table is not held whole (a large library's runs to megabytes): when this is set,
  // `encoded_size` bytes (the records, then zero filler) are encoded as they are written.
  PartEncoder encode_part;
  uint64_t encoded_size = 0;
};

// The table of the members at the entries, numbered: encoded as it is written when every
// member can be numbered without a word of log (see number_table_records), else encoded here
// one record after another, which logs the first one that cannot be encoded and fails with
// BUILD_FAILED. The members must outlive the table.
template <class ELF>
Result<PreparedTable> prepare_record_table(Binary& binary, std::span<Relocation* const> members,
                                           const SymbolIndexes& indexes, bool rela, TableEntries where,
                                           const char* name);

// The four tables, in the order their writers run.
enum RelocationTableKind : size_t {
  RELOCATION_TABLE_RELR,
  RELOCATION_TABLE_ANDROID,
  RELOCATION_TABLE_DYNAMIC,
  RELOCATION_TABLE_PLT,
  RELOCATION_TABLE_COUNT,
};

// BUILD_FAILED (logged) when the bytes cannot be written whole at an address the entries name.
Status check_table_fits(const Binary& binary, const PreparedTable& table);
// Every size entry the table has becomes its size.
void set_table_sizes(Binary& binary, const PreparedTable& table);
// Writes the held bytes at every address the entries name; the caller checked that they fit.
void write_prepared_table(Binary& binary, const PreparedTable& table);

}  // namespace morv
