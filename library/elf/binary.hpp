#pragma once
// The model of one ELF file and the owner of every part read from it.
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/abstract_binary.hpp"
#include "core/filter_iterator.hpp"
#include "core/result.hpp"
#include "elf/builder/builder_config.hpp"
#include "elf/dynamic_tag.hpp"
#include "elf/elf_class.hpp"
#include "elf/header.hpp"
#include "elf/parsed_table_sizes.hpp"
#include "elf/section_insert_position.hpp"
#include "elf/section_type.hpp"
#include "elf/segment_type.hpp"

namespace morv {

class DataHandler;
class DynamicEntry;
class DynamicEntryLibrary;
class GnuHash;
class Note;
class Relocation;
class Section;
class Segment;
class Symbol;
class SymbolVersion;
class SymbolVersionDefinition;
class SymbolVersionRequirement;
class SysvHash;
class Parser;
class Builder;

class Binary : public AbstractBinary {
  friend class Parser;
  friend class Builder;

 public:
  using sections_t = std::vector<std::unique_ptr<Section>>;
  using segments_t = std::vector<std::unique_ptr<Segment>>;
  using dynamic_entries_t = std::vector<std::unique_ptr<DynamicEntry>>;
  using symbols_t = std::vector<std::unique_ptr<Symbol>>;
  using relocations_t = std::vector<std::unique_ptr<Relocation>>;
  using symbol_versions_t = std::vector<std::unique_ptr<SymbolVersion>>;
  using version_requirements_t = std::vector<std::unique_ptr<SymbolVersionRequirement>>;
  using version_definitions_t = std::vector<std::unique_ptr<SymbolVersionDefinition>>;
  using notes_t = std::vector<std::unique_ptr<Note>>;

  // Relocations of one purpose, iterated over the Binary's own list.
  using it_relocations = FilterIterator<relocations_t&>;
  using it_const_relocations = FilterIterator<const relocations_t&>;

  Binary();
  Binary(const Binary&) = delete;
  Binary& operator=(const Binary&) = delete;
  ~Binary() override;

  void accept(Visitor& visitor) const override;

  // --- Overrides of the format-independent interface, in slot order.
  void remove_section_by_name(const std::string& name, bool clear) override;
  uint64_t entrypoint() const override;
  Result<uint64_t> get_function_address(const std::string& name) const override;
  void patch_address(uint64_t address, const std::vector<uint8_t>& bytes,
                     AddressKind kind = AddressKind::ADDRESS_AUTO) override;
  void patch_address_integer(uint64_t address, uint64_t value, size_t size) override;
  std::span<const uint8_t> get_content_from_virtual_address(uint64_t address,
                                                            uint64_t size) const override;
  bool is_pie() const override;
  bool has_nx() const override;
  uint64_t imagebase() const override;
  std::vector<Function> get_ctor_functions() const override;
  Result<uint64_t> offset_to_virtual_address(uint64_t offset, uint64_t slide = 0) const override;
  std::ostream& print(std::ostream& os) const override;
  uint64_t page_size() const override;
  AbstractHeader get_abstract_header() const override;
  std::vector<AbstractSymbol*> get_abstract_symbols() override;
  std::vector<AbstractSection*> get_abstract_sections() override;
  std::vector<AbstractRelocation*> get_abstract_relocations() override;
  std::vector<Function> get_exported_functions() const override;
  std::vector<Function> get_imported_functions() const override;
  std::vector<std::string> get_imported_libraries() const override;

  // --- Lookups: the first match in list order, or null / -1.
  Section* get_section(const std::string& name);
  const Section* get_section(const std::string& name) const;
  Section* get_section_by_type(SectionType type);
  const Section* get_section_by_type(SectionType type) const;
  Section* get_dynamic_section();
  const Section* get_dynamic_section() const;
  Section* get_symtab_section();
  const Section* get_symtab_section() const;
  Segment* get_segment(SegmentType type);
  const Segment* get_segment(SegmentType type) const;
  DynamicEntry* get_dynamic_entry(DynamicTag tag);
  const DynamicEntry* get_dynamic_entry(DynamicTag tag) const;
  DynamicEntryLibrary* get_library(const std::string& name);
  const DynamicEntryLibrary* get_library(const std::string& name) const;
  Symbol* get_dynamic_symbol(const std::string& name);
  const Symbol* get_dynamic_symbol(const std::string& name) const;
  SymbolVersionRequirement* find_version_requirement(const std::string& library);
  const SymbolVersionRequirement* find_version_requirement(const std::string& library) const;

  int64_t get_dynamic_symbol_index_by_name(const std::string& name) const;
  // The position of this very symbol in the dynamic table (two symbols may share a name,
  // such as two versions of one function); -1 when it is not one of them.
  int64_t get_dynamic_symbol_index(const Symbol& symbol) const;
  int64_t get_symtab_symbol_index_by_name(const std::string& name) const;
  // As get_dynamic_symbol_index, over the static symbols.
  int64_t get_symtab_symbol_index(const Symbol& symbol) const;

  // --- Queries.
  // A PT_INTERP segment exists and the interpreter text is not empty.
  bool has_interpreter() const;
  // End of the file content: the farthest end of the section contents, both header tables
  // and the segments' file content.
  uint64_t eof_offset() const;
  // Name of the section at e_shstrndx, ".shstrtab" when there is none.
  std::string shstrtab_name() const;

  // --- Address translation.
  Result<uint64_t> virtual_address_to_offset(uint64_t address) const;
  Segment* segment_from_virtual_address(uint64_t address);
  const Segment* segment_from_virtual_address(uint64_t address) const;
  Section* section_from_offset(uint64_t offset, bool skip_nobits = true);
  const Section* section_from_offset(uint64_t offset, bool skip_nobits = true) const;
  Section* section_from_virtual_address(uint64_t address, bool skip_nobits = true);
  const Section* section_from_virtual_address(uint64_t address, bool skip_nobits = true) const;

  // --- Views: non-owning pointers, valid until the lists they come from change.
  std::vector<Symbol*> get_symbols();
  std::vector<const Symbol*> get_symbols() const;
  it_relocations get_dynamic_relocations();
  it_const_relocations get_dynamic_relocations() const;
  it_relocations get_pltgot_relocations();
  it_const_relocations get_pltgot_relocations() const;
  it_relocations get_object_relocations();
  it_const_relocations get_object_relocations() const;

  // The non-null entries of the first DT_INIT_ARRAY, DT_FINI_ARRAY or DT_PREINIT_ARRAY entry.
  std::vector<Function> get_array_functions(DynamicTag tag) const;

  // --- Editing the dynamic table, the needed libraries and the version requirements.
  // Stores a copy before the first entry of the same tag or DT_NULL, else at the end.
  DynamicEntry& add_dynamic_entry(const DynamicEntry& entry);
  // Removes and deletes this very entry.
  void remove_dynamic_entry(DynamicEntry* entry);
  void remove_dynamic_entries(DynamicTag tag);
  DynamicEntryLibrary& add_library(std::string name);
  void remove_library(const std::string& name);
  bool remove_version_requirement(const std::string& library);

  // --- Adding and removing sections and segments. An add inserts the part's bytes into the
  // image at once and moves what lies behind them; it returns the Binary's own copy, or null
  // when nothing was added.
  Segment* add_segment(const Segment& segment, uint64_t base = 0);
  Section* add_section(const Section& section, bool loaded = false,
                       SectionInsertPosition position = SectionInsertPosition::POSITION_DEFAULT);
  // Finds this very segment; clear zeroes its bytes first.
  void remove_segment(const Segment& segment, bool clear = false);
  // Finds this very section, else the first structurally equal one; every section index
  // that refers past it is renumbered.
  void remove_section(const Section& section, bool clear = false);

  // --- Writing: builds a new image from the current state and saves it to the path. The
  // path is left untouched when the build fails.
  Status write(const std::string& path, BuilderConfig config = BuilderConfig{});

  // --- Program-header table relocation: makes room for more program headers once per
  // Binary and returns where it is (0 when no way worked).
  uint64_t relocate_phdr_table();
  // Only the ways that keep the table where it is, as the file's type allows them: room an
  // earlier edit left, the lowered header page, the in-place shift. 0 when none works.
  uint64_t relocate_phdr_table_in_place();
  // When the table's room came from notes moved out of its way and is used up, the table moves
  // on as it would have without them; 0 otherwise, or when that fails.
  uint64_t relocate_phdr_table_further();
  // The p_align all PT_LOADs share, else page_size().
  uint64_t load_alignment() const;

  // --- Moving what lies at or behind a threshold after bytes were inserted there.
  void shift_sections(uint64_t from, uint64_t shift);
  void shift_segments(uint64_t from, uint64_t shift);
  void shift_dynamic_entries(uint64_t from, uint64_t shift);
  void shift_symbols(uint64_t from, uint64_t shift);
  void shift_relocations(uint64_t from, uint64_t shift);
  void shift_got_entries32(uint64_t from, uint64_t shift);
  void shift_got_entries64(uint64_t from, uint64_t shift);

  // --- Members.
  ElfClass elf_class() const { return elf_class_; }
  void set_elf_class(ElfClass elf_class) { elf_class_ = elf_class; }
  Header& header() { return header_; }
  const Header& header() const { return header_; }

  sections_t& sections() { return sections_; }
  const sections_t& sections() const { return sections_; }
  segments_t& segments() { return segments_; }
  const segments_t& segments() const { return segments_; }
  dynamic_entries_t& dynamic_entries() { return dynamic_entries_; }
  const dynamic_entries_t& dynamic_entries() const { return dynamic_entries_; }
  symbols_t& dynamic_symbols() { return dynamic_symbols_; }
  const symbols_t& dynamic_symbols() const { return dynamic_symbols_; }
  symbols_t& symtab_symbols() { return symtab_symbols_; }
  const symbols_t& symtab_symbols() const { return symtab_symbols_; }
  relocations_t& relocations() { return relocations_; }
  const relocations_t& relocations() const { return relocations_; }
  symbol_versions_t& symbol_versions() { return symbol_versions_; }
  const symbol_versions_t& symbol_versions() const { return symbol_versions_; }
  version_requirements_t& symbol_version_requirements() { return version_requirements_; }
  const version_requirements_t& symbol_version_requirements() const { return version_requirements_; }
  version_definitions_t& symbol_version_definitions() { return version_definitions_; }
  const version_definitions_t& symbol_version_definitions() const { return version_definitions_; }
  notes_t& notes() { return notes_; }
  const notes_t& notes() const { return notes_; }

  GnuHash* gnu_hash() const { return gnu_hash_table_.get(); }
  void set_gnu_hash(std::unique_ptr<GnuHash> table);
  SysvHash* sysv_hash() const { return sysv_hash_table_.get(); }
  void set_sysv_hash(std::unique_ptr<SysvHash> table);
  DataHandler* data_handler() const { return data_handler_.get(); }
  void set_data_handler(std::unique_ptr<DataHandler> handler);

  uint64_t phdr_reloc_offset() const { return phdr_reloc_offset_; }
  void set_phdr_reloc_offset(uint64_t offset) { phdr_reloc_offset_ = offset; }
  uint32_t phdr_free_slots() const { return phdr_free_slots_; }
  void set_phdr_free_slots(uint32_t slots) { phdr_free_slots_ = slots; }

  const std::string& interpreter() const { return interpreter_; }
  void set_interpreter(std::string interpreter) { interpreter_ = std::move(interpreter); }
  std::vector<uint8_t>& overlay() { return overlay_; }
  const std::vector<uint8_t>& overlay() const { return overlay_; }
  void set_overlay(std::vector<uint8_t> overlay) { overlay_ = std::move(overlay); }

  ParsedTableSizes& parsed_sizes() { return *parsed_sizes_; }
  const ParsedTableSizes& parsed_sizes() const { return *parsed_sizes_; }

  // 0 means the format's and machine's default.
  uint64_t configured_page_size() const { return configured_page_size_; }
  void set_configured_page_size(uint64_t size) { configured_page_size_ = size; }
  // Byte order the input was read in; integers patched into the image follow it.
  bool is_big_endian() const { return big_endian_; }
  void set_big_endian(bool big_endian) { big_endian_ = big_endian; }

 protected:
  uint32_t elf_machine() const override;

 private:
  Segment* add_segment_exec(const Segment& segment, uint64_t base);
  Segment* add_segment_dyn(const Segment& segment, uint64_t base);
  Section* add_loaded_section(const Section& section, SectionInsertPosition position);
  Section* add_unloaded_section(const Section& section, SectionInsertPosition position);
  // Places an attached copy in list order by file offset and renumbers the indexes behind it.
  Section* insert_section(std::unique_ptr<Section> section);
  // Keeps every section index in step with a section inserted at, or removed from, index:
  // links, infos that name sections, symbols' st_shndx and e_shstrndx.
  void renumber_section_indexes(uint32_t index, bool inserted);
  // A section added in place of the removed section-name table (an SHT_STRTAB of its name)
  // becomes the name table again.
  void adopt_section_name_table(const Section& section);
  // Moves the file offsets of the sections at or behind inserted bytes that are not loaded
  // there; SHT_NOBITS sections and empty loaded ones right at `from` have no bytes and stay with
  // their segment, and no address moves.
  void move_section_offsets(uint64_t from, uint64_t shift);
  // Moves e_shoff when the section-header table lies at or behind inserted bytes.
  void move_section_table_for_insert(uint64_t offset, uint64_t size);
  // Where a patch at an address lands: the bytes it may touch and the position in them.
  struct PatchTarget {
    std::span<uint8_t> bytes;
    uint64_t position = 0;
  };
  // Logs and fails when nothing holds the address; the two patch forms word it apart.
  Result<PatchTarget> find_patch_target(uint64_t address, bool integer_patch);
  // Stores bytes that fit the target, writing only the pages whose bytes change.
  void store_patch(const PatchTarget& target, std::span<const uint8_t> bytes);
  std::vector<Function> symbol_functions(bool exported) const;
  // Room an earlier edit left behind the table, taken before any strategy runs.
  uint64_t reuse_phdr_table_room();
  uint64_t relocate_phdr_table_by_shift();
  uint64_t relocate_phdr_table_by_lowering();
  uint64_t relocate_phdr_table_by_moving_notes();
  uint64_t relocate_phdr_table_in_new_load();
  uint64_t relocate_phdr_table_in_gap();
  uint64_t relocate_phdr_table_in_bss();
  template <class T>
  void patch_relocation_value(Relocation& relocation, uint64_t from, uint64_t shift);

  ElfClass elf_class_ = ElfClass::NONE;
  Header header_;
  sections_t sections_;
  segments_t segments_;
  dynamic_entries_t dynamic_entries_;
  symbols_t dynamic_symbols_;
  symbols_t symtab_symbols_;
  relocations_t relocations_;
  symbol_versions_t symbol_versions_;
  version_requirements_t version_requirements_;
  version_definitions_t version_definitions_;
  notes_t notes_;
  std::unique_ptr<GnuHash> gnu_hash_table_;
  std::unique_ptr<SysvHash> sysv_hash_table_;
  std::unique_ptr<DataHandler> data_handler_;
  uint64_t phdr_reloc_offset_ = 0;
  uint32_t phdr_free_slots_ = 0;
  bool phdr_room_from_notes_ = false;
  // The name of the section-name table while it is removed and not yet replaced.
  std::optional<std::string> removed_name_table_;
  std::string interpreter_;
  std::vector<uint8_t> overlay_;
  std::unique_ptr<ParsedTableSizes> parsed_sizes_;
  uint64_t configured_page_size_ = 0;
  bool big_endian_ = false;
};

// The PT_LOAD that Binary::add_section makes for a loaded section: its bytes, address, offset
// and alignment, readable always, writable and executable as the section's flags say.
std::unique_ptr<Segment> load_segment_for_section(const Section& section);

}  // namespace morv
