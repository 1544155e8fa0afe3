// The parsed model in the normal form.
#include <fmt/format.h>

#include "dump/normal_form.hpp"
#include "dump/readelf_names.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_entry_string.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv::test {
namespace {

// Section and segment types are 32-bit fields in an ELF file; the mask cuts off whatever higher
// bits the model's enum value carries, so the raw number is left.
constexpr uint64_t RAW_MASK = 0xffffffff;

// Writes one entry per header field. The identity bytes become hex text and the machine its
// readelf name; the other fields go in as numbers.
void add_header(NormalForm& form, const Header& h) {
  std::string ident;
  for (uint8_t byte : h.identity()) {
    // Each byte gives two hex digits and a space, so 0x7f 0x45 becomes "7f 45 ".
    ident += fmt::format("{:02x} ", byte);
  }
  // Drops the space after the last byte. The identity must not be empty, since pop_back on an
  // empty string is undefined.
  ident.pop_back();
  form.add("header.ident", ident);
  form.add_number("header.type", static_cast<uint32_t>(h.file_type()));
  form.add("header.machine", readelf_machine_name(static_cast<uint32_t>(h.machine_type())));
  form.add_number("header.version", h.object_file_version());
  form.add_number("header.entry", h.entrypoint());
  form.add_number("header.phoff", h.program_headers_offset());
  form.add_number("header.shoff", h.section_headers_offset());
  form.add_number("header.flags", h.processor_flags());
  form.add_number("header.ehsize", h.header_size());
  form.add_number("header.phentsize", h.program_header_size());
  form.add_number("header.phnum", h.numberof_segments());
  form.add_number("header.shentsize", h.section_header_size());
  form.add_number("header.shnum", h.numberof_sections());
  form.add_number("header.shstrndx", h.section_name_table_idx());
}

void add_sections(NormalForm& form, const Binary& binary) {
  // Some section flag bits mean different things per processor and OS ABI, so both are passed
  // along when the flags are turned into text.
  const uint32_t machine = static_cast<uint32_t>(binary.header().machine_type());
  form.add_number("section.count", binary.sections().size());
  size_t i = 0;
  for (const auto& section : binary.sections()) {
    // Sections are keyed by position, such as "section.0.name", because names may repeat or be
    // empty. The counter moves on here, once per section.
    const std::string key = fmt::format("section.{}.", i++);
    form.add(key + "name", section->name());
    form.add_number(key + "type", static_cast<uint64_t>(section->type()) & RAW_MASK);
    form.add(key + "flags", readelf_section_flags(section->flags(), machine, binary.header().os_abi()));
    form.add_number(key + "addr", section->virtual_address());
    form.add_number(key + "offset", section->offset());
    form.add_number(key + "size", section->size());
    form.add_number(key + "link", section->link());
    form.add_number(key + "info", section->information());
  }
}

// Tests the ELF permission bits 4, 2 and 1 for read, write and execute: 5 gives "RE" and 0 gives
// an empty string. Other bits do not show up in the text.
std::string segment_flags(uint32_t flags) {
  std::string out;
  out += (flags & 4) != 0 ? "R" : "";
  out += (flags & 2) != 0 ? "W" : "";
  out += (flags & 1) != 0 ? "E" : "";
  return out;
}

void add_segments(NormalForm& form, const Binary& binary) {
  form.add_number("segment.count", binary.segments().size());
  size_t i = 0;
  for (const auto& segment : binary.segments()) {
    const std::string key = fmt::format("segment.{}.", i++);
    form.add_number(key + "type", static_cast<uint64_t>(segment->type()) & RAW_MASK);
    form.add(key + "flags", segment_flags(segment->flags()));
    form.add_number(key + "offset", segment->file_offset());
    form.add_number(key + "vaddr", segment->virtual_address());
    // The model's physical and virtual sizes are the file and memory sizes of the program header,
    // and go in under the ELF names.
    form.add_number(key + "filesz", segment->physical_size());
    form.add_number(key + "memsz", segment->virtual_size());
  }
  // The entry is left out when there is no INTERP segment, which keeps that case apart from an
  // interpreter with an empty path.
  if (binary.get_segment(SegmentType::INTERP) != nullptr) {
    form.add("interpreter", binary.interpreter());
  }
}

void add_dynamic(NormalForm& form, const Binary& binary) {
  // Dynamic tags are 32 bits wide in ELF32 and 64 bits in ELF64, so only ELF32 tags are cut; the
  // full mask leaves the others unchanged.
  const uint64_t tag_mask = binary.elf_class() == ElfClass::ELF32 ? RAW_MASK : ~uint64_t{0};
  form.add_number("dynamic.count", binary.dynamic_entries().size());
  size_t i = 0;
  for (const auto& entry : binary.dynamic_entries()) {
    const std::string key = fmt::format("dynamic.{}.", i++);
    // tag_to_value turns the model's tag back into a number before the mask is applied.
    form.add_number(key + "tag", DynamicEntry::tag_to_value(entry->tag()) & tag_mask);
    form.add_number(key + "value", entry->value());
    // The first cast that succeeds decides the key, so an entry gets at most one text line besides
    // its tag and value. Entries that match none of the classes have just those two. A new, more
    // specific class must be tested before a class it derives from.
    if (const auto* library = dynamic_cast<const DynamicEntryLibrary*>(entry.get())) {
      form.add(key + "needed", library->name());
    } else if (const auto* soname = dynamic_cast<const DynamicSharedObject*>(entry.get())) {
      form.add(key + "soname", soname->name());
    } else if (const auto* rpath = dynamic_cast<const DynamicEntryRpath*>(entry.get())) {
      form.add(key + "rpath", rpath->rpath());
    } else if (const auto* runpath = dynamic_cast<const DynamicEntryRunPath*>(entry.get())) {
      form.add(key + "runpath", runpath->runpath());
    } else if (const auto* text = dynamic_cast<const DynamicEntryString*>(entry.get())) {
      form.add(key + "text", text->text());
    }
  }
}

}  // namespace

// Builds the form from a const binary in a fixed order: header, sections, segments, dynamic
// entries. The helpers append to the same form, and their key prefixes keep the groups apart.
NormalForm model_form(const Binary& binary) {
  NormalForm form;
  add_header(form, binary.header());
  add_sections(form, binary);
  add_segments(form, binary);
  add_dynamic(form, binary);
  return form;
}

}  // namespace morv::test
