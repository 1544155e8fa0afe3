#pragma once
// Reads one ELF file, of either class and byte order, into a new Binary. The parse runs in
// fixed phases; a phase that meets damaged data logs it and the next phase runs, so a broken
// file still gives a Binary with everything that could be read.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/abstract_parser.hpp"
#include "core/binary_stream.hpp"
#include "core/elf_records.hpp"
#include "core/result.hpp"
#include "elf/dynamic_tag.hpp"
#include "elf/elf_class.hpp"
#include "elf/elf_data.hpp"
#include "elf/parser/name_reader.hpp"
#include "elf/parser/parser_config.hpp"

namespace morv {

class Binary;
class DynamicEntry;
class Section;
class Segment;

// The byte order of the image from its e_machine (machines of one fixed order win over
// EI_DATA) or else from EI_DATA. The stream's position and swap flag are kept.
ElfData guess_endianness(BinaryStream& stream);

// The ELF class from EI_CLASS and e_machine, and e_machine widened to 32 bits; read in the
// stream's byte order. The position is kept.
std::pair<ElfClass, uint32_t> guess_elf_class(BinaryStream& stream);

class Parser : public AbstractParser {
 public:
  // The Binary of an ELF file, or null when the path does not open or lacks the ELF magic.
  static std::unique_ptr<Binary> parse(const std::string& path,
                                       const ParserConfig& config = ParserConfig{});

  Parser(const std::string& path, const ParserConfig& config);
  ~Parser() override;

  // The checks before the phases, then the phases of the file's record layout.
  Status run();

  // Hands the Binary out; the parser no longer owns it.
  std::unique_ptr<Binary> take_binary();

 private:
  // --- The phases, written once over the ELF32 / ELF64 records.
  template <class ELF_T>
  Status parse_layout();
  template <class ELF_T>
  Status parse_header();
  template <class ELF_T>
  Status parse_section_table();
  template <class ELF_T>
  Status parse_program_headers();
  template <class ELF_T>
  Status parse_dynamic_segment(const Segment& dynamic);
  template <class ELF_T>
  Status parse_dynamic_table(BinaryStream& stream);
  template <class ELF_T>
  Status parse_dynamic_tables();
  template <class ELF_T>
  void parse_dynamic_relocation_tables();
  template <class ELF_T>
  bool plt_relocations_are_rela() const;
  // The file offset of the table at the entry's address; a warning naming the entry when no
  // loadable segment maps it.
  Result<uint64_t> table_offset(const DynamicEntry& entry, const char* name) const;

  // Phase steps of the driver that choose the tables of the later readers.
  template <class ELF_T>
  void parse_static_symbols_phase();
  template <class ELF_T>
  void parse_hash_tables_phase();
  void parse_notes_phase();
  template <class ELF_T>
  void parse_section_relocations_phase();
  void attach_symbol_versions();

  // --- Steps of the section, segment and dynamic-table phases.
  void name_sections(const std::vector<uint32_t>& name_indices);
  Status read_interpreter(uint64_t offset, uint64_t size);
  void read_dynamic_texts(size_t first, const StringTable& table);
  template <class ELF_T>
  void read_dynamic_arrays();
  template <class ELF_T>
  void read_array_values(DynamicTag array_tag, DynamicTag size_tag, uint64_t& recorded_size,
                         const char* missing_message);

  // --- The dynamic string table. dynamic_string_table_offset leaves every stream it reads
  // at its position.
  template <class ELF_T>
  Result<uint64_t> dynamic_string_table_offset(BinaryStream* stream);
  template <class ELF_T>
  Result<uint64_t> find_strtab_record(BinaryStream& stream, uint64_t count, bool log_unreadable);
  uint64_t dynstr_section_offset() const;
  // Where the dynamic names are read from: the offset as above (the .dynstr section's when the
  // DT_STRTAB address does not convert), bounded by DT_STRSZ or by that section's size. At
  // offset 0 (no string table found) names are read at their index in the whole file.
  template <class ELF_T>
  StringTable dynamic_string_table(BinaryStream* stream);
  StringTable dynamic_string_bounds(uint64_t offset, bool from_section) const;

  // --- Readers of the tables that the dynamic entries and sections point to.
  template <class ELF_T>
  Status parse_symtab_symbols(uint64_t offset, uint32_t count, const Section& string_section);
  template <class ELF_T>
  Status parse_dynsym_symbols(uint64_t offset);
  template <class ELF_T, class REL_T>
  Status parse_dt_relocations(uint64_t offset, uint64_t size);
  template <class ELF_T>
  Status parse_relr_relocations(uint64_t offset, uint64_t size);
  template <class ELF_T>
  Status parse_packed_relocations(uint64_t offset, uint64_t size);
  template <class ELF_T, class REL_T>
  Status parse_plt_relocations(uint64_t offset, uint64_t size);
  template <class ELF_T>
  Status parse_version_indices(uint64_t offset);
  template <class ELF_T>
  Status parse_version_requirements(uint64_t offset, uint32_t count);
  template <class ELF_T>
  Status parse_version_definitions(uint64_t offset, uint32_t count);
  Status parse_sysv_hash_table(uint64_t offset);
  template <class ELF_T>
  Status parse_gnu_hash_table(uint64_t offset);
  Status parse_overlay();

  uint32_t e_machine() const;

  std::unique_ptr<BinaryStream> stream_;
  std::unique_ptr<Binary> binary_;
  ParserConfig config_;
  std::unordered_map<uint32_t, Section*> section_index_;
  NameReader names_;
  bool plt_table_read_ = false;
};

}  // namespace morv
