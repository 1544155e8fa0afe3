#include "elf/elf_hash.hpp"

#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "elf/gnu_hash.hpp"
#include "elf/header.hpp"
#include "elf/note.hpp"
#include "elf/notes/note_android_ident.hpp"
#include "elf/notes/note_core_auxv.hpp"
#include "elf/notes/note_core_file.hpp"
#include "elf/notes/note_core_prpsinfo.hpp"
#include "elf/notes/note_core_prstatus.hpp"
#include "elf/notes/note_core_siginfo.hpp"
#include "elf/notes/note_gnu_abi_tag.hpp"
#include "elf/notes/note_gnu_property_type0.hpp"
#include "elf/notes/note_qnx_stack.hpp"
#include "elf/relocation.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux.hpp"
#include "elf/symbol_version_aux_requirement.hpp"
#include "elf/symbol_version_definition.hpp"
#include "elf/symbol_version_requirement.hpp"
#include "elf/sysv_hash.hpp"

namespace morv {

ElfHash::~ElfHash() = default;

// Symbol versions, version records, the data handler, the overlay and the page size stay
// out: two models of the same loaded image compare equal whatever else they carry. A hash
// table counts only while the dynamic table still points at one.
void ElfHash::visit(const Binary& binary) {
  process(binary.header());
  for (const auto& section : binary.sections()) {
    process(*section);
  }
  for (const auto& segment : binary.segments()) {
    process(*segment);
  }
  for (const auto& entry : binary.dynamic_entries()) {
    process(*entry);
  }
  for (const auto& symbol : binary.dynamic_symbols()) {
    process(*symbol);
  }
  for (const auto& symbol : binary.symtab_symbols()) {
    process(*symbol);
  }
  for (const auto& relocation : binary.relocations()) {
    process(*relocation);
  }
  for (const auto& note : binary.notes()) {
    process(*note);
  }
  if (binary.gnu_hash() != nullptr && binary.get_dynamic_entry(DynamicTag::GNU_HASH) != nullptr) {
    process(*binary.gnu_hash());
  }
  if (binary.sysv_hash() != nullptr && binary.get_dynamic_entry(DynamicTag::HASH) != nullptr) {
    process(*binary.sysv_hash());
  }
  if (binary.get_segment(SegmentType::INTERP) != nullptr) {
    process(binary.interpreter());
  }
}

// e_machine and e_version stay out: two headers that differ only there compare equal.
void ElfHash::visit(const Header& header) {
  fold(header.file_type());
  fold(header.entrypoint());
  fold(header.program_headers_offset());
  fold(header.section_headers_offset());
  fold(header.processor_flags());
  fold(header.header_size());
  fold(header.program_header_size());
  fold(header.numberof_segments());
  fold(header.section_header_size());
  fold(header.numberof_sections());
  fold(header.section_name_table_idx());
  process_byte_array(header.identity());
}

// Flags, the parsed size and the segment links stay out. The size enters twice, as the
// layout of the fold is fixed.
void ElfHash::visit(const Section& section) {
  process(section.name());
  fold(section.size());
  process(section.content());
  fold(section.virtual_address());
  fold(section.offset());
  fold(section.type());
  fold(section.size());
  fold(section.alignment());
  fold(section.information());
  fold(section.entry_size());
  fold(section.link());
}

// The sections a segment holds stay out; its bytes cover them anyway.
void ElfHash::visit(const Segment& segment) {
  fold(segment.type());
  fold(segment.flags());
  fold(segment.file_offset());
  fold(segment.virtual_address());
  fold(segment.physical_address());
  fold(segment.physical_size());
  fold(segment.virtual_size());
  fold(segment.alignment());
  process(segment.content());
}

void ElfHash::visit(const DynamicEntry& entry) {
  fold(entry.tag());
  fold(entry.value());
}

void ElfHash::visit(const DynamicEntryArray& entry) {
  visit(static_cast<const DynamicEntry&>(entry));
  for (uint64_t element : entry.array()) {
    fold(element);
  }
}

void ElfHash::visit(const DynamicEntryLibrary& entry) {
  visit(static_cast<const DynamicEntry&>(entry));
  process(entry.name());
}

void ElfHash::visit(const DynamicSharedObject& entry) {
  visit(static_cast<const DynamicEntry&>(entry));
  process(entry.name());
}

void ElfHash::visit(const DynamicEntryRunPath& entry) {
  visit(static_cast<const DynamicEntry&>(entry));
  process(entry.runpath());
}

void ElfHash::visit(const DynamicEntryRpath& entry) {
  visit(static_cast<const DynamicEntry&>(entry));
  process(entry.rpath());
}

void ElfHash::visit(const DynamicEntryFlags& entry) {
  visit(static_cast<const DynamicEntry&>(entry));
  for (DynamicFlag flag : entry.flags()) {
    fold(static_cast<uint32_t>(static_cast<uint64_t>(flag)));
  }
}

// The section link and e_machine stay out; value and st_other enter twice, as the layout
// of the fold is fixed.
void ElfHash::visit(const Symbol& symbol) {
  process(symbol.name());
  fold(symbol.value());
  fold(symbol.size());
  fold(symbol.type());
  fold(symbol.binding());
  fold(symbol.information());
  fold(symbol.other());
  fold(symbol.shndx());
  fold(symbol.other());
  fold(symbol.value());
  if (symbol.symbol_version() != nullptr) {
    process(*symbol.symbol_version());
  }
}

// The encoding stays out: the same relocation read as REL or as RELA is one relocation. So do
// the sections, the raw symbol index and the owning Binary.
void ElfHash::visit(const Relocation& relocation) {
  fold(relocation.address());
  fold(relocation.size());
  fold(relocation.addend());
  fold(relocation.type());
  fold(relocation.machine());
  fold(relocation.purpose());
  if (relocation.symbol() != nullptr) {
    process(*relocation.symbol());
  }
}

void ElfHash::visit(const SymbolVersion& version) {
  fold(version.value());
  if (version.auxiliary() != nullptr) {
    process(*version.auxiliary());
  }
}

void ElfHash::visit(const SymbolVersionRequirement& requirement) {
  fold(requirement.version());
  process(requirement.file_name());
  for (const auto& aux : requirement.auxiliary_requirements()) {
    process(*aux);
  }
}

// The names of a definition stay out of its hash.
void ElfHash::visit(const SymbolVersionDefinition& definition) {
  fold(definition.version());
  fold(definition.flags());
  fold(definition.ndx());
  fold(definition.hash());
}

void ElfHash::visit(const SymbolVersionAux& aux) { process(aux.name()); }

void ElfHash::visit(const SymbolVersionAuxRequirement& aux) {
  visit(static_cast<const SymbolVersionAux&>(aux));
  fold(aux.hash());
  fold(aux.flags());
  fold(aux.other());
}

// The section name stays out: the same note read from a segment and from a section is one note.
void ElfHash::visit(const Note& note) {
  process(note.name());
  fold(note.type());
  fold(note.raw_type());
  process(std::span<const uint8_t>(note.description()));
}

// A typed note hashes as its plain note: what it decodes from the description is no new data.
void ElfHash::visit(const NoteAndroidIdent& note) { visit(static_cast<const Note&>(note)); }
void ElfHash::visit(const NoteQnxStack& note) { visit(static_cast<const Note&>(note)); }
void ElfHash::visit(const NoteGnuAbiTag& note) { visit(static_cast<const Note&>(note)); }
void ElfHash::visit(const NoteGnuPropertyType0& note) { visit(static_cast<const Note&>(note)); }
void ElfHash::visit(const NoteCorePrpsinfo& note) { visit(static_cast<const Note&>(note)); }
void ElfHash::visit(const NoteCorePrstatus& note) { visit(static_cast<const Note&>(note)); }
void ElfHash::visit(const NoteCoreAuxv& note) { visit(static_cast<const Note&>(note)); }
void ElfHash::visit(const NoteCoreSiginfo& note) { visit(static_cast<const Note&>(note)); }
void ElfHash::visit(const NoteCoreFile& note) { visit(static_cast<const Note&>(note)); }

// The Bloom word width stays out; ELF32 words sit widened in their slots anyway.
void ElfHash::visit(const GnuHash& table) {
  fold(table.nb_buckets());
  fold(table.symbol_index());
  fold(table.shift2());
  fold(table.maskwords());
  for (uint64_t word : table.bloom_filters()) {
    fold(word);
  }
  for (uint32_t bucket : table.buckets()) {
    fold(bucket);
  }
  for (uint32_t value : table.hash_values()) {
    fold(value);
  }
}

void ElfHash::visit(const SysvHash& table) {
  fold(table.nbucket());
  fold(table.nchain());
  for (uint32_t bucket : table.buckets()) {
    fold(bucket);
  }
  for (uint32_t chain : table.chains()) {
    fold(chain);
  }
}

}  // namespace morv
