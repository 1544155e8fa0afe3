#pragma once
// The layout of an executable, shared library or core file. A non-empty byte vector holds the
// finished encoding of its table; a set move flag or a non-zero new size means the table is
// placed in new space, a false flag or a zero size that it stays where it is.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "elf/builder/hash_table_writer.hpp"
#include "elf/builder/layout.hpp"
#include "elf/builder/relocation_tables.hpp"
#include "elf/builder/note_writer.hpp"
#include "elf/builder/string_offsets.hpp"
#include "elf/builder/symbol_order.hpp"

namespace morv {

class Note;
class Relocation;
class Section;
class Segment;
class Symbol;
class SymbolVersionDefinition;

// The section that keeps covering a dynamic table start-up code reads where it was linked.
inline constexpr const char* LINKED_DYNAMIC_SECTION = ".linked_dynamic";

class ExeLayout : public Layout {
 public:
  using name_list_t = std::vector<std::string>;
  using name_lists_t = std::set<name_list_t>;

  using Layout::Layout;

  std::vector<uint8_t>& raw_section_names() override { return raw_section_names_; }

  // Sizing steps, each filling its cache on the first call.
  uint64_t dynstr_size();
  // The name offset of every dynamic symbol in the new dynamic string table, in the symbols'
  // current order (they may have moved since the table was planned; nothing renames them). A
  // symbol whose name the table lacks fails the lookup.
  Result<std::span<const uint32_t>> dynsym_name_offsets();
  uint64_t notes_size();
  // The GNU hash table, built (and the hashed symbols regrouped) on the first call; 0 without
  // a parsed table or a DT_GNU_HASH entry.
  Result<uint64_t> gnu_hash_size();
  // The relocations of each table, sorted out on the first call: no build step adds or drops
  // a relocation or changes the table it belongs to.
  const RelocationMembers& relocation_members();
  template <class ELF>
  uint64_t dynamic_relocations_size();
  template <class ELF>
  uint64_t plt_relocations_size();
  // The compact tables: a cached encoding is returned unless `force` asks for a new one.
  template <class ELF>
  uint64_t relr_size(bool force = false);
  template <class ELF>
  uint64_t android_relocations_size(bool force = false);

  // True when placement will add a loadable segment: some table moves into new space.
  bool needs_new_segment() const;

  // Before placement and before the program headers get room: a PT_LOAD that an earlier edit
  // made for tables that all move again goes.
  template <class ELF>
  void drop_vacated_loads();

  // Before the table's room is decided: when nothing else keeps the program headers where
  // they are, the read-only tables behind them are chosen to move and their bytes become room.
  template <class ELF>
  void note_table_as_read();
  template <class ELF>
  void claim_header_room();
  // The bytes the new read-only segment holds for those tables, and their move into it once it
  // exists (`address`: where its own tables end).
  uint64_t header_room_reserve() const;
  template <class ELF>
  Status move_header_room(uint64_t address);

  // Placement: gives every table that must move its new space and re-points its references.
  template <class ELF>
  Status relocate();

  // True when the dynamic table moves but start-up code still reads the one the file was
  // linked with (a static-pie's, through _DYNAMIC): a section must go on covering that one, or
  // strip zeroes it. Sizing asks, so that the section's name is in the section-name table.
  bool keeps_linked_dynamic() const;

  // --- Members, in the order of their use.
  // The names of the dynamic entries and of the versions; keyed by views of raw_dynstr.
  StringOffsets dynstr_offsets;
  std::unordered_map<const Note*, uint64_t> note_offsets;
  name_lists_t verdef_name_lists;
  std::unordered_map<const SymbolVersionDefinition*, const name_list_t*> verdef_list_of;
  std::unordered_map<const name_list_t*, uint64_t> verdaux_offsets;

  std::vector<uint8_t> raw_notes;
  bool move_notes = false;
  // The notes of each PT_NOTE segment, where they lie in raw_notes.
  std::vector<NoteGroup> note_groups;

  std::vector<uint8_t> raw_dynstr;
  bool move_dynstr = false;
  bool move_section_names = false;
  bool move_strtab = false;

  std::vector<uint8_t> raw_gnu_hash;
  bool move_gnu_hash = false;

  std::vector<uint8_t> raw_relr;
  bool move_relr = false;

  std::vector<uint8_t> raw_android_relocations;
  bool move_android_relocations = false;

  uint64_t new_sysv_hash_size = 0;
  uint64_t new_dynamic_size = 0;
  uint64_t new_dynsym_size = 0;
  uint64_t new_plt_relocations_size = 0;
  uint64_t new_dynamic_relocations_size = 0;
  uint64_t new_versym_size = 0;
  uint64_t new_verdef_size = 0;
  uint64_t new_verneed_size = 0;
  uint64_t new_preinit_array_size = 0;
  uint64_t new_init_array_size = 0;
  uint64_t new_fini_array_size = 0;
  uint64_t new_interpreter_size = 0;
  bool cover_linked_dynamic = false;

  uint32_t sysv_nchain = 0;
  uint64_t sysv_word_size = 4;  // 8 on 64-bit s390 and Alpha
  // The SysV table's words, worked out while the other tables are sized.
  std::unique_ptr<SysvHashBeside> sysv_beside;
  uint64_t new_symtab_size = 0;
  std::unordered_map<uint64_t, Relocation*> relocations_by_address;

  // The relocation tables as they will be written, encoded once placement is done, with the
  // symbol indexes of the final order that all of them share.
  SymbolIndexes final_symbol_indexes;
  std::array<PreparedTable, RELOCATION_TABLE_COUNT> relocation_tables;

 // The block of tables behind the program headers that moves: the PT_LOAD that holds it,
  // file offsets of the table's end, of its bytes and of the room up to the first content
  // that stays, and its address before the move.
  struct HeaderRoom {
    const Segment* holder = nullptr;
    std::vector<Section*> sections;
    uint64_t table_end = 0;
    uint64_t start = 0;
    uint64_t data_end = 0;
    uint64_t room_end = 0;
    uint64_t alignment = 8;
    uint64_t address = 0;
  };

 private:
  std::optional<RelocationMembers> relocation_members_;
  HeaderRoom header_room_;
  uint64_t table_end_as_read_ = 0;
  void clear_stale_entries(uint64_t table_end);
  std::vector<std::string_view> dynamic_string_names();
  std::string_view dynstr_view(uint32_t offset, size_t size) const;
  Status follow_dynsym_order();
  // The dynamic symbols in the order the string table was planned for, with their names'
  // offsets.
  SymbolOrder planned_dynsyms_;
  std::vector<uint32_t> dynsym_name_offsets_;
  template <class ELF>
  void repoint_old_dynamic_table(uint64_t moved_by);
};

}  // namespace morv
