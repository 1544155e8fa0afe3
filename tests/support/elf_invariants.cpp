/*
 * Runs a fixed series of layout checks over a Binary model and gathers a line of text for what
 * breaks a rule. elf_invariant_violations hands one list to the check functions in turn; they only
 * append to it and leave the model unchanged, so no check depends on the result of another. The
 * sizes of both header tables are worked out from the section and segment lists, not from the
 * header's counts, which is why those counts are compared with the lists on their own.
 */
#include "support/elf_invariants.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv::test {

namespace {

using Violations = std::vector<std::string>;

// A stretch of file bytes from start up to, but not including, start + size. The description is
// made before sorting, while the section's index in the list is still known.
struct Range {
  uint64_t start;
  uint64_t size;
  std::string what;
};

// Ranges that merely touch do not overlap: 0x100 with size 0x10 ends at 0x110, so one starting at
// 0x110 passes. An empty range overlaps nothing, even when its start lies inside the other.
bool overlap(uint64_t a, uint64_t a_size, uint64_t b, uint64_t b_size) {
  return a_size != 0 && b_size != 0 && a < b + b_size && b < a + a_size;
}

// A NOBITS section carries an offset and a size yet occupies no file space, so its numbers must
// not count as a file range.
bool has_file_bytes(const Section& section) {
  return section.type() != SectionType::NOBITS && section.type() != SectionType::SHT_NULL_ &&
         !section.content_disabled() && section.size() != 0;
}

std::string describe(const Section& section, size_t index) {
  return fmt::format("section {} '{}' [0x{:x}, +0x{:x})", index, section.name(), section.offset(), section.size());
}

std::string describe(const Segment& segment, size_t index) {
  return fmt::format("segment {} {} off 0x{:x} va 0x{:x} filesz 0x{:x} memsz 0x{:x}", index,
                     segment_type_name(segment.type()), segment.file_offset(), segment.virtual_address(),
                     segment.physical_size(), segment.virtual_size());
}

void check_counts(const Binary& binary, Violations& out) {
  if (binary.header().numberof_sections() != binary.sections().size()) {
    out.push_back(fmt::format("e_shnum {} but {} sections", binary.header().numberof_sections(),
                              binary.sections().size()));
  }
  if (binary.header().numberof_segments() != binary.segments().size()) {
    out.push_back(fmt::format("e_phnum {} but {} segments", binary.header().numberof_segments(),
                              binary.segments().size()));
  }
}

void check_nodes(const Binary& binary, Violations& out) {
  const auto& sections = binary.sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& section = *sections[i];
    DataHandler* handler = section.data_handler();
    // A section without a handler is not attached to any bytes, and one without file bytes needs
    // no node, so neither can break this rule.
    if (handler == nullptr || !has_file_bytes(section)) {
      continue;
    }
    if (!handler->get_node(section.offset(), section.size(), DataNodeKind::NODE_SECTION)) {
      out.push_back(describe(section, i) + " finds no node");
    }
  }
  const auto& segments = binary.segments();
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = *segments[i];
    DataHandler* handler = segment.data_handler();
    if (handler == nullptr) {
      continue;
    }
    // A nonzero node_size takes precedence over p_filesz as the size to look up, so the two may
    // differ without a violation.
    const uint64_t size = segment.node_size() != 0 ? segment.node_size() : segment.physical_size();
    if (!handler->get_node(segment.file_offset(), size, DataNodeKind::NODE_SEGMENT)) {
      out.push_back(describe(segment, i) + " finds no node");
    }
  }
}

void check_section_overlaps(const Binary& binary, Violations& out) {
  std::vector<Range> ranges;
  const auto& sections = binary.sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    if (has_file_bytes(*sections[i])) {
      ranges.push_back({sections[i]->offset(), sections[i]->size(), describe(*sections[i], i)});
    }
  }
  // Once sorted by start, comparing neighbours is enough: a range that reaches into a later one
  // also reaches into the next, whose start is no greater. Of [0x0, +0x100), [0x10, +0x8) and
  // [0x40, +0x8) the first pair is reported, while first and third get no line of their own.
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  for (size_t i = 1; i < ranges.size(); ++i) {
    if (overlap(ranges[i - 1].start, ranges[i - 1].size, ranges[i].start, ranges[i].size)) {
      out.push_back(ranges[i - 1].what + " overlaps " + ranges[i].what);
    }
  }
}

// Compares each PT_LOAD with the PT_LOAD before it in table order, whatever other segments stand
// between them. The first one has no predecessor and is tested for alignment alone.
void check_loads(const Binary& binary, Violations& out) {
  const Segment* previous = nullptr;
  size_t previous_index = 0;
  const auto& segments = binary.segments();
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& load = *segments[i];
    if (load.type() != SegmentType::LOAD) {
      continue;
    }
    const uint64_t align = load.alignment();
    // Offset and address must leave the same remainder, as whole pages are mapped: with 0x1000,
    // offset 0x1e10 and address 0x3e10 both leave 0xe10. An alignment of 0 or 1 demands nothing,
    // and skipping 0 also avoids a division by zero.
    if (align > 1 && load.file_offset() % align != load.virtual_address() % align) {
      out.push_back(describe(load, i) + fmt::format(" is not congruent modulo 0x{:x}", align));
    }
    if (previous != nullptr) {
      if (load.virtual_address() < previous->virtual_address()) {
        out.push_back(describe(load, i) + " is not sorted after " + describe(*previous, previous_index));
      }
      // Memory is compared by p_memsz and the file by p_filesz, so a zero-filled tail counts in
      // memory only. Equal addresses pass the order test above but are caught here when both
      // segments are nonempty.
      if (overlap(previous->virtual_address(), previous->virtual_size(), load.virtual_address(),
                  load.virtual_size())) {
        out.push_back(describe(load, i) + " overlaps in memory " + describe(*previous, previous_index));
      }
      if (overlap(previous->file_offset(), previous->physical_size(), load.file_offset(), load.physical_size())) {
        out.push_back(describe(load, i) + " overlaps in the file " + describe(*previous, previous_index));
      }
    }
    previous = &load;
    previous_index = i;
  }
}

void check_section_table(const Binary& binary, Violations& out) {
  const Header& header = binary.header();
  const bool is32 = binary.elf_class() == ElfClass::ELF32;
  // When the header gives no entry size, the standard one for the class applies. Thirty ELF64
  // sections then make a table of 64 * 30 = 0x780 bytes.
  const uint64_t entry = header.section_header_size() != 0 ? header.section_header_size() : (is32 ? 40 : 64);
  const uint64_t start = header.section_headers_offset();
  const uint64_t size = entry * binary.sections().size();
  // Offset zero means there is no section-header table, so there is nothing to compare.
  if (start == 0 || size == 0) {
    return;
  }
  const auto& sections = binary.sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    if (has_file_bytes(*sections[i]) && overlap(start, size, sections[i]->offset(), sections[i]->size())) {
      out.push_back(fmt::format("section-header table [0x{:x}, +0x{:x}) overlaps ", start, size) +
                    describe(*sections[i], i));
    }
  }
  const auto& segments = binary.segments();
  for (size_t i = 0; i < segments.size(); ++i) {
    if (overlap(start, size, segments[i]->file_offset(), segments[i]->physical_size())) {
      out.push_back(fmt::format("section-header table [0x{:x}, +0x{:x}) overlaps ", start, size) +
                    describe(*segments[i], i));
    }
  }
}

void check_phdr(const Binary& binary, Violations& out) {
  // PT_PHDR is optional; a file without one passes.
  const Segment* phdr = binary.get_segment(SegmentType::PHDR);
  if (phdr == nullptr) {
    return;
  }
  const Header& header = binary.header();
  const bool is32 = binary.elf_class() == ElfClass::ELF32;
  const uint64_t entry = header.program_header_size() != 0 ? header.program_header_size() : (is32 ? 32 : 56);
  const uint64_t table = entry * binary.segments().size();
  const bool relocated = binary.phdr_reloc_offset() != 0;
  if (phdr->file_offset() != header.program_headers_offset()) {
    out.push_back(fmt::format("PT_PHDR at 0x{:x} but e_phoff 0x{:x}", phdr->file_offset(),
                              header.program_headers_offset()));
  }
  // Thirteen ELF64 entries need 56 * 13 = 0x2d8 bytes. Before relocation p_filesz must be exactly
  // that; afterwards it may be larger, since spare entries are covered too, but never smaller.
  if (relocated ? phdr->physical_size() < table : phdr->physical_size() != table) {
    out.push_back(fmt::format("PT_PHDR of 0x{:x} bytes for a table of 0x{:x}", phdr->physical_size(), table));
  }
  // The distance from the segment's start must be the same in the file and in memory: in a PT_LOAD
  // at offset 0 and address 0x400000, a table at offset 0x40 needs address 0x400040. The offset
  // test comes first, so the file distance cannot wrap below zero.
  const auto inside = [phdr](const std::unique_ptr<Segment>& load) {
    return load->type() == SegmentType::LOAD && load->file_offset() <= phdr->file_offset() &&
           phdr->file_offset() + phdr->physical_size() <= load->file_offset() + load->physical_size() &&
           phdr->virtual_address() - load->virtual_address() == phdr->file_offset() - load->file_offset();
  };
  if (std::none_of(binary.segments().begin(), binary.segments().end(), inside)) {
    out.push_back("PT_PHDR lies inside no PT_LOAD");
  }
}

bool is_load(const std::unique_ptr<Segment>& segment) { return segment->type() == SegmentType::LOAD; }

// The loader maps sections through the PT_LOADs only: an allocated section must lie inside
// one in memory and, when it has bytes, at the matching place of that segment's file image.
// A .tbss overlaps what follows it in memory and is placed by PT_TLS instead.
void check_loaded_sections(const Binary& binary, Violations& out) {
  const auto& segments = binary.segments();
  // Without any PT_LOAD, as in a relocatable object, nothing is mapped and the rule does not
  // apply.
  if (std::none_of(segments.begin(), segments.end(), is_load)) {
    return;
  }
  const auto& sections = binary.sections();
  for (size_t i = 0; i < sections.size(); ++i) {
    const Section& section = *sections[i];
    const bool nobits = section.type() == SectionType::NOBITS;
    if (!section.has(SectionFlag::ALLOC) || section.size() == 0 || section.content_disabled() ||
        (nobits && section.has(SectionFlag::TLS))) {
      continue;
    }
    const auto holds = [&](const std::unique_ptr<Segment>& load) {
      const uint64_t address = section.virtual_address();
      // Bounds are tested by subtracting what is already known to fit, not by adding address and
      // size, so huge values cannot wrap around and pass.
      if (!is_load(load) || address < load->virtual_address() ||
          address - load->virtual_address() > load->virtual_size() ||
          section.size() > load->virtual_size() - (address - load->virtual_address())) {
        return false;
      }
      const uint64_t position = address - load->virtual_address();
      // Take a PT_LOAD at offset 0x2000 and address 0x3000 with p_filesz 0x300 and p_memsz 0x500.
      // A section of 0x200 bytes at 0x3100 must have offset 0x2100 and just fits the file image; a
      // NOBITS one at 0x3300 only has to fit in memory.
      return nobits || (section.offset() == load->file_offset() + position &&
                        position <= load->physical_size() && section.size() <= load->physical_size() - position);
    };
    if (std::none_of(segments.begin(), segments.end(), holds)) {
      out.push_back(describe(section, i) + fmt::format(" at 0x{:x} lies inside no PT_LOAD", section.virtual_address()));
    }
  }
}

// Linux before 5.18 and qemu-user pass AT_PHDR as the image base (p_vaddr - p_offset of the
// PT_LOADs) plus e_phoff, so a table that was given room must be loaded at that address.
void check_moved_table(const Binary& binary, Violations& out) {
  // Zero means the table was never given room, and then this rule asks nothing.
  if (binary.phdr_reloc_offset() == 0) {
    return;
  }
  const Header& header = binary.header();
  const uint64_t entry = header.program_header_size() != 0 ? header.program_header_size()
                         : binary.elf_class() == ElfClass::ELF32 ? 32
                                                                 : 56;
  const uint64_t start = header.program_headers_offset();
  const uint64_t size = entry * binary.segments().size();
  const uint64_t base = binary.imagebase();
  // A PT_LOAD at offset 0x5000 and address 0x405000 gives base 0x400000, so a table at offset
  // 0x5000 is found at 0x405000. The size is compared before it is subtracted, which keeps the
  // room left in the segment from wrapping.
  const auto holds = [&](const std::unique_ptr<Segment>& load) {
    return is_load(load) && load->file_offset() <= start && size <= load->physical_size() &&
           start - load->file_offset() <= load->physical_size() - size &&
           load->virtual_address() - load->file_offset() == base;
  };
  if (std::none_of(binary.segments().begin(), binary.segments().end(), holds)) {
    out.push_back(fmt::format("program-header table [0x{:x}, +0x{:x}) lies in no PT_LOAD whose p_vaddr - p_offset "
                              "is the image base 0x{:x}",
                              start, size, base));
  }
}

}  // namespace

// No check stops the others, so one bad edit can produce several lines, in the order of these
// calls.
std::vector<std::string> elf_invariant_violations(const Binary& binary) {
  Violations out;
  check_counts(binary, out);
  check_nodes(binary, out);
  check_section_overlaps(binary, out);
  check_loads(binary, out);
  check_section_table(binary, out);
  check_phdr(binary, out);
  check_loaded_sections(binary, out);
  check_moved_table(binary, out);
  return out;
}

}  // namespace morv::test
