#pragma once
// Makes a Binary by hand, ELF32 or ELF64 of either byte order, with its parts built from
// on-disk records and tied to a DataHandler exactly as the parser ties them: one node per
// section (offset, size, NODE_SECTION) and per segment (offset, p_filesz, NODE_SEGMENT), and
// each segment listing the sections inside it.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/file_type.hpp"
#include "elf/machine_type.hpp"
#include "elf/relocation.hpp"
#include "elf/symbol_type.hpp"

namespace morv {
class Note;
class Section;
class Segment;
class Symbol;
class SymbolVersion;
class SymbolVersionAux;
class SymbolVersionDefinition;
class SymbolVersionRequirement;
}  // namespace morv

namespace morv::test {

struct SectionDesc {
  std::string name;
  SectionType type = SectionType::PROGBITS;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t address = 0;
  uint64_t flags = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint64_t alignment = 1;
  uint64_t entry_size = 0;
};

struct SegmentDesc {
  SegmentType type = SegmentType::LOAD;
  uint64_t offset = 0;
  uint64_t file_size = 0;
  uint64_t address = 0;
  // 0 means as large as the file size.
  uint64_t memory_size = 0;
  uint32_t flags = 4;  // PF_R
  uint64_t alignment = 0x1000;
};

struct SymbolDesc {
  std::string name;
  SymbolType type = SymbolType::FUNC;
  SymbolBinding binding = SymbolBinding::GLOBAL;
  uint64_t value = 0;
  uint64_t size = 0;
  uint16_t shndx = 0;
  uint8_t other = 0;
};

class BinaryFactory {
 public:
  // Header with magic, class, byte order, EV_CURRENT and the record sizes of the class; the
  // program-header table right behind the ELF header, the section-header table at 0 until set.
  BinaryFactory(ElfClass elf_class, bool big_endian, FileType type = FileType::DYN,
                MachineType machine = MachineType::X86_64);

  Binary& binary() { return *binary_; }
  std::unique_ptr<Binary> release() { return std::move(binary_); }
  std::vector<uint8_t>& bytes();

  bool is64() const { return elf_class_ == ElfClass::ELF64; }
  bool big_endian() const { return big_endian_; }

  // Grows the file with zeros to at least this size.
  BinaryFactory& reserve(uint64_t size);
  // Copies bytes into the file, growing it when needed.
  BinaryFactory& write_bytes(uint64_t offset, const std::vector<uint8_t>& bytes);

  // Sections keep their index in the order they are added; a section added after segments is
  // linked into the segments that hold it, as if it had been read first. The file grows to
  // cover each section and segment added, SHT_NOBITS sections excepted.
  Section& add_section(const SectionDesc& desc);
  Segment& add_segment(const SegmentDesc& desc);
  // A PT_INTERP segment holding the path and its NUL, and the Binary's interpreter text.
  Segment& add_interpreter(const std::string& path, uint64_t offset, uint64_t address);

  DynamicEntry& add_dynamic_entry(std::unique_ptr<DynamicEntry> entry);
  // The entry kind DynamicEntry::create makes for the tag.
  DynamicEntry& add_dynamic_entry(DynamicTag tag, uint64_t value);

  Symbol& add_dynamic_symbol(const SymbolDesc& desc);
  Symbol& add_symtab_symbol(const SymbolDesc& desc);
  // A DT_VERSYM entry for the symbol, kept in the Binary's list and attached to the symbol.
  SymbolVersion& add_symbol_version(Symbol& symbol, uint16_t value, SymbolVersionAux* aux = nullptr);

  // One requirement on a library with (version name, vna_other) auxiliary records.
  SymbolVersionRequirement& add_version_requirement(
      const std::string& file, const std::vector<std::pair<std::string, uint16_t>>& versions);
  SymbolVersionDefinition& add_version_definition(uint16_t ndx, const std::vector<std::string>& names);

  // A relocation read from a Rela (or, for REL encoding, Rel) record of this class; the symbol's
  // dynamic index goes into r_info when it is a dynamic symbol.
  Relocation& add_relocation(uint64_t address, uint32_t raw_type, RelocationPurpose purpose,
                             RelocationEncoding encoding = RelocationEncoding::RELA, Symbol* symbol = nullptr,
                             int64_t addend = 0);

  Note& add_note(std::unique_ptr<Note> note);

 private:
  void link_section_to_segments(Section& section);
  Symbol& make_symbol(const SymbolDesc& desc, Binary::symbols_t& list);

  ElfClass elf_class_;
  bool big_endian_;
  std::unique_ptr<Binary> binary_;
};

}  // namespace morv::test
