#include "elf/elf_hash.hpp"

#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "elf/header.hpp"

namespace morv {

ElfHash::~ElfHash() = default;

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

}  // namespace morv
