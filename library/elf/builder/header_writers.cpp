// The last writers of every build: section bytes and headers, segment bytes and the program
// header table, then the ELF header. Every value comes from the model as earlier steps left it.
#include <utility>

#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/layout.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {
namespace {

// Sections and segments keep one model for both ELF classes; the ELF parameter picks the record
// layout and the word width that the casts narrow to. Byte order is not handled here, since the
// output stream swaps the finished record when it is set to.
template <class ELF>
typename ELF::Shdr encode_section(const Section& section, uint32_t name) {
  using uint = typename ELF::uint;
  typename ELF::Shdr record{};
  record.sh_name = name;
  // The field is 32 bits wide, so whatever the enumerator carries above its low 32 bits is dropped
  // and never reaches the file.
  record.sh_type = static_cast<uint32_t>(static_cast<uint64_t>(section.type()));
  record.sh_flags = static_cast<uint>(section.flags());
  record.sh_addr = static_cast<uint>(section.virtual_address());
  record.sh_offset = static_cast<uint>(section.offset());
  record.sh_size = static_cast<uint>(section.size());
  record.sh_link = section.link();
  record.sh_info = section.information();
  record.sh_addralign = static_cast<uint>(section.alignment());
  record.sh_entsize = static_cast<uint>(section.entry_size());
  return record;
}

template <class ELF>
typename ELF::Phdr encode_segment(const Segment& segment) {
  using uint = typename ELF::uint;
  typename ELF::Phdr record{};
  record.p_type = static_cast<uint32_t>(static_cast<uint64_t>(segment.type()));
  // p_flags sits second in the 64-bit record but next to last in the 32-bit one; filling the
  // fields by name serves both layouts.
  record.p_flags = segment.flags();
  record.p_offset = static_cast<uint>(segment.file_offset());
  record.p_vaddr = static_cast<uint>(segment.virtual_address());
  record.p_paddr = static_cast<uint>(segment.physical_address());
  record.p_filesz = static_cast<uint>(segment.physical_size());
  record.p_memsz = static_cast<uint>(segment.virtual_size());
  record.p_align = static_cast<uint>(segment.alignment());
  return record;
}

template <class ELF>
typename ELF::Ehdr encode_header(const Header& header) {
  using uint = typename ELF::uint;
  typename ELF::Ehdr record{};
  std::copy(header.identity().begin(), header.identity().end(), record.e_ident);
  record.e_type = static_cast<uint16_t>(header.file_type());
  record.e_machine = static_cast<uint16_t>(header.machine_type());
  record.e_version = header.object_file_version();
  record.e_entry = static_cast<uint>(header.entrypoint());
  record.e_phoff = static_cast<uint>(header.program_headers_offset());
  record.e_shoff = static_cast<uint>(header.section_headers_offset());
  record.e_flags = header.processor_flags();
  record.e_ehsize = static_cast<uint16_t>(header.header_size());
  record.e_phentsize = static_cast<uint16_t>(header.program_header_size());
  // This count comes from the header object while write_segments sizes the table by the segment
  // list, so earlier steps must keep the two equal. The same holds for e_shnum and the section
  // list.
  record.e_phnum = static_cast<uint16_t>(header.numberof_segments());
  record.e_shentsize = static_cast<uint16_t>(header.section_header_size());
  record.e_shnum = static_cast<uint16_t>(header.numberof_sections());
  record.e_shstrndx = static_cast<uint16_t>(header.section_name_table_idx());
  return record;
}

// The segment writer copies the same bytes of the same handler over this range later, so the
// section's own copy would be written twice.
bool written_by_a_segment(const Section& section) {
  for (const Segment* segment : section.segments()) {
    const uint64_t begin = segment->file_offset();
    const uint64_t size = std::as_const(*segment).content().size();
    // The null check keeps two missing handlers from counting as a match. The order of the range
    // checks keeps the unsigned subtractions from wrapping. With a segment at 0x1000 of size
    // 0x500, a section at 0x1400 of size 0x100 fits (0x400 <= 0x400), while size 0x101 does not
    // (0x400 > 0x3ff).
    if (segment->data_handler() != nullptr && section.data_handler() == segment->data_handler() &&
        section.offset() >= begin && section.size() <= size && section.offset() - begin <= size - section.size()) {
      return true;
    }
  }
  return false;
}

}  // namespace

template <class ELF>
Status Builder::write_sections() {
  const uint64_t table = binary_.header().section_headers_offset();
  // Without a section header table neither headers nor section bytes are written here, and the
  // build goes on.
  if (table == 0) {
    return {};
  }
  auto& sections = binary_.sections();
  const uint32_t names_index = binary_.header().section_name_table_idx();
  // The new name table has to be in its section before the loop, which writes that section's bytes
  // and then its size. An empty table leaves the old content in place.
  if (names_index < sections.size() && !layout_->raw_section_names().empty()) {
    sections[names_index]->set_content(layout_->raw_section_names());
  }
  const auto& names = layout_->section_name_offsets();
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& section = *sections[i];
    if (section.size() != 0 && section.offset() != 0 && section.type() != SectionType::NOBITS &&
        !written_by_a_segment(section)) {
      const std::span<const uint8_t> bytes = section.content();
      output_.seek(section.offset()).write(bytes.data(), bytes.size());
    }
    uint32_t name = 0;
    // Kept names reuse the offset each section already has. Index 0 says nothing about the name,
    // so such a section goes through the lookup as well.
    if (layout_->section_names_kept() && section.name_index() != 0) {
      name = section.name_index();
    } else if (auto found = names.find(section.name()); found != names.end()) {
      name = found->second;
    } else {
      // A missing name does not fail the build: the header is still written, with sh_name 0.
      log_warn("Can't find string offset for section name '{}'", section.name());
    }
    // The slot follows from the section's position in the list, which is what sh_link and
    // e_shstrndx count by. With 64-byte records and a table at 0x2000, section 3 lands at 0x20c0.
    output_.seek(table + i * sizeof(typename ELF::Shdr)).write_value(encode_section<ELF>(section, name));
  }
  return {};
}

// PT_PHDR describes exactly the table written, so the loader's view of the program headers
// (AT_PHDR, AT_PHNUM) holds nothing but them.
template <class ELF>
Status Builder::write_segments() {
  const uint64_t table_offset = binary_.header().program_headers_offset();
  if (table_offset == 0) {
    log_warn("Segments offset is null");
    return {};
  }
  auto& segments = binary_.segments();
  OutputStream table;
  // Entries are swapped while they are encoded into this side buffer, because the finished bytes
  // later go out as a plain block.
  table.set_swap(output_.should_swap());
  Segment* phdr = binary_.get_segment(SegmentType::PHDR);
  const uint64_t table_size = segments.size() * sizeof(typename ELF::Phdr);
  // The sizes must be set before the loop below encodes the PT_PHDR entry, or the file would keep
  // the larger size that covered the reserved room.
  if (phdr != nullptr) {
    phdr->set_physical_size(table_size);
    phdr->set_virtual_size(table_size);
  }
  for (const auto& segment : segments) {
    table.write_value(encode_segment<ELF>(*segment));
  }
  std::vector<uint8_t> bytes = table.take();
  if (phdr != nullptr) {
    // PT_PHDR's content is written with the other segments, so it gets the new table too.
    phdr->set_content(bytes);
  }
  for (const auto& segment : segments) {
    if (segment->physical_size() != 0) {
      const std::span<const uint8_t> content = std::as_const(*segment).content();
      output_.seek(segment->file_offset()).write(content.data(), content.size());
    }
  }
  // The table goes last because a PT_LOAD that covers it has just written its own copy of that
  // range, which may still hold the old entries.
  output_.seek(table_offset).write(bytes.data(), bytes.size());
  return {};
}

template <class ELF>
Status Builder::write_header() {
  // This must follow write_segments: a PT_LOAD starting at offset 0 writes the header's range as
  // well and would put its older bytes back.
  output_.seek(0).write_value(encode_header<ELF>(binary_.header()));
  return {};
}

// The template bodies live in this source file, so both ELF classes are instantiated here for
// callers elsewhere to link against.
template Status Builder::write_sections<ELF32>();
template Status Builder::write_sections<ELF64>();
template Status Builder::write_segments<ELF32>();
template Status Builder::write_segments<ELF64>();
template Status Builder::write_header<ELF32>();
template Status Builder::write_header<ELF64>();

}  // namespace morv
