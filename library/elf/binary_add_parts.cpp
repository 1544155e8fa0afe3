// Adding segments and sections: the new part's bytes go into the image at once, what lies
// behind them moves, and the Binary keeps a copy attached to the inserted bytes.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/file_type.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {

namespace {


uint64_t align_up(uint64_t value, uint64_t alignment) {
  if (alignment == 0 || value % alignment == 0) {
    return value;
  }
  return value + (alignment - value % alignment);
}

uint64_t align_down(uint64_t value, uint64_t alignment) {
  return alignment == 0 ? value : value - value % alignment;
}

uint64_t highest_memory_end(const Binary& binary) {
  uint64_t end = 0;
  for (const auto& segment : binary.segments()) {
    end = std::max(end, segment->virtual_address() + segment->virtual_size());
  }
  return end;
}

// The smallest power of two not below the highest memory end, in the class's word. Each edit
// that leaves a new segment behind doubles that end, so past half the 32-bit address space, and
// past 4 GiB in a 64-bit file, the end itself serves and the segment lies right above the image:
// base 0 would put it at its file offset, below the image and the lowest address Linux maps,
// and further powers of two would soon leave the address space of machines whose programs get
// only 39 bits of it (RISC-V Sv39, some AArch64 kernels).
uint64_t base_above_segments(const Binary& binary) {
  if (binary.segments().empty()) {
    return 0;
  }
  const uint64_t end = highest_memory_end(binary);
  if (binary.elf_class() == ElfClass::ELF64) {
    return end > (uint64_t{1} << 32) ? end : std::bit_ceil(end);
  }
  if (binary.elf_class() == ElfClass::ELF32) {
    return end > 0x80000000 ? end : std::bit_ceil(end);
  }
  return 0;
}

// Whether [address, address + size) lies in the class's address space.
bool fits_address_space(const Binary& binary, uint64_t address, uint64_t size) {
  const uint64_t limit = binary.elf_class() == ElfClass::ELF32 ? uint64_t{1} << 32 : UINT64_MAX;
  return address <= limit && size <= limit - address;
}

uint64_t segments_file_end(const Binary& binary) {
  uint64_t end = 0;
  for (const auto& segment : binary.segments()) {
    end = std::max(end, segment->file_offset() + segment->physical_size());
  }
  return end;
}

// Where new bytes go behind the segments' file content. A segment's file size can reach into a
// section no load holds (lld counts the .relro_padding of PT_GNU_RELRO in its file size, and
// .symtab follows the last load): the bytes then go behind that section instead of splitting it.
uint64_t insertion_behind_segments(const Binary& binary) {
  uint64_t end = segments_file_end(binary);
  std::vector<const Section*> sections;
  for (const auto& section : binary.sections()) {
    if (!section->content_disabled() && section->type() != SectionType::NOBITS && section->size() != 0) {
      sections.push_back(section.get());
    }
  }
  std::sort(sections.begin(), sections.end(),
            [](const Section* a, const Section* b) { return a->offset() < b->offset(); });
  for (const Section* section : sections) {
    if (section->offset() < end && end - section->offset() < section->size()) {
      end = section->offset() + section->size();
    }
  }
  return end;
}

// SHT_NOBITS sections have no bytes in the file: a large .bss must not push new content out.
uint64_t sections_file_end(const Binary& binary) {
  uint64_t end = 0;
  for (const auto& section : binary.sections()) {
    if (!section->content_disabled() && section->type() != SectionType::NOBITS) {
      end = std::max(end, section->offset() + section->size());
    }
  }
  return end;
}

uint64_t default_alignment(const Binary& binary, SegmentType type) {
  switch (type) {
    case SegmentType::NOTE:
    case SegmentType::GNU_EH_FRAME:
      return 4;
    case SegmentType::GNU_STACK:
      return 16;
    case SegmentType::GNU_RELRO:
      return 1;
    default:
      break;
  }
  switch (binary.elf_class()) {
    case ElfClass::ELF32:
      return 4;
    case ElfClass::ELF64:
      return 8;
    default:
      return 0;
  }
}

// A new PT_LOAD is aligned to the page size, never below the file's own PT_LOAD alignment,
// so that its offset and address stay congruent for the loader.
uint64_t alignment_for(Binary& binary, const Segment& segment) {
  if (segment.type() == SegmentType::LOAD) {
    const uint64_t page = binary.page_size();
    return page != 0 ? page : binary.load_alignment();
  }
  return segment.alignment() != 0 ? segment.alignment() : default_alignment(binary, segment.type());
}

// The loader maps whole pages: a new PT_LOAD must not share a page with an existing one.
bool overlaps_a_load(const Binary& binary, uint64_t address, uint64_t size, uint64_t page) {
  if (size == 0) {
    return false;
  }
  const uint64_t start = align_down(address, page);
  const uint64_t end = align_up(address + size, page);
  return std::any_of(binary.segments().begin(), binary.segments().end(), [&](const auto& load) {
    if (load->type() != SegmentType::LOAD || load->virtual_size() == 0) {
      return false;
    }
    const uint64_t load_start = align_down(load->virtual_address(), page);
    const uint64_t load_end = align_up(load->virtual_address() + load->virtual_size(), page);
    return start < load_end && load_start < end;
  });
}

// Whether a new segment can take [address, address + size): inside the class's address space
// and, for a PT_LOAD, clear of the other loads. Logs why not.
bool segment_fits(const Binary& binary, uint64_t address, uint64_t size, bool load, uint64_t page) {
  if (!fits_address_space(binary, address, size)) {
    log_error("The new segment at 0x{:x} would lie beyond the address space", address);
    return false;
  }
  if (load && overlaps_a_load(binary, address, size, page)) {
    log_error("The new segment at 0x{:x} would overlap an existing segment in memory", address);
    return false;
  }
  return true;
}

bool take_header_slot(Binary& binary) {
  if (binary.relocate_phdr_table() == 0) {
    log_error("We can't relocate the PHDR table for this binary.");
    return false;
  }
  if (binary.phdr_free_slots() == 0 && binary.relocate_phdr_table_further() == 0) {
    log_error("The segment table is full. We can't add segment");
    return false;
  }
  return true;
}

// The bytes a new segment gets: its own while it has no data handler, which stay where they
// are; a copy of those of a segment of a data handler, since making room may move them.
struct NewContent {
  explicit NewContent(const Segment& segment) {
    if (segment.data_handler() != nullptr) {
      const std::span<const uint8_t> content = segment.content();
      copied.assign(content.begin(), content.end());
      bytes = copied;
    } else {
      bytes = segment.content();
    }
  }
  std::vector<uint8_t> copied;
  std::span<const uint8_t> bytes;
};

bool all_zero(std::span<const uint8_t> bytes) {
  return bytes.empty() || (bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0);
}

// Ties the copy to a node of (offset, size), a hole of zeros, and writes its bytes there unless
// they are zeros too. The node is created under the triple the copy looks for, then resized
// through the copy so that both agree.
void attach(Segment& copy, DataHandler& handler, uint64_t offset, uint64_t size, std::span<const uint8_t> bytes) {
  copy.store_file_offset(offset);
  copy.store_physical_size(size);
  copy.set_virtual_size(size);
  const uint64_t looked_up = copy.node_size() != 0 ? copy.node_size() : size;
  handler.create_node(offset, looked_up, DataNodeKind::NODE_SEGMENT);
  copy.set_data_handler(&handler);
  copy.set_physical_size(size);
  if (!all_zero(bytes)) {
    copy.set_content({bytes.begin(), bytes.end()});
  }
}

void attach(Section& copy, DataHandler& handler, uint64_t offset, uint64_t size) {
  copy.set_offset(offset);
  copy.set_size(size);
  handler.create_node(offset, size, DataNodeKind::NODE_SECTION);
  copy.set_data_handler(&handler);
}

// Behind the last segment of the same type; a PT_LOAD goes before the first PT_LOAD of a
// higher address, since the loader wants them sorted.
Segment* place_segment(Binary::segments_t& segments, std::unique_ptr<Segment> segment) {
  auto position = segments.end();
  for (auto it = segments.begin(); it != segments.end(); ++it) {
    if ((*it)->type() == segment->type()) {
      if (segment->type() == SegmentType::LOAD && (*it)->virtual_address() > segment->virtual_address()) {
        position = it;
        break;
      }
      position = it + 1;
    }
  }
  Segment* placed = segment.get();
  segments.insert(position, std::move(segment));
  return placed;
}

}  // namespace

std::unique_ptr<Segment> load_segment_for_section(const Section& section) {
  auto segment = std::make_unique<Segment>();
  segment->set_type(SegmentType::LOAD);
  const std::span<const uint8_t> bytes = section.content();
  segment->set_content({bytes.begin(), bytes.end()});
  segment->set_virtual_address(section.virtual_address());
  segment->set_physical_address(section.virtual_address());
  segment->store_physical_size(section.size());
  segment->store_file_offset(section.offset());
  segment->set_alignment(section.alignment());
  uint32_t flags = PF_R;
  if (section.has(SectionFlag::WRITE)) {
    flags |= PF_W;
  }
  if (section.has(SectionFlag::EXECINSTR)) {
    flags |= PF_X;
  }
  segment->set_flags(flags);
  return segment;
}

Segment* Binary::add_segment(const Segment& segment, uint64_t base) {
  if (base == 0) {
    base = base_above_segments(*this);
  }
  switch (header_.file_type()) {
    case FileType::EXEC:
      return add_segment_exec(segment, base);
    case FileType::DYN:
      return add_segment_dyn(segment, base);
    default:
      log_warn("Adding segment for {} is not implemented", file_type_name(header_.file_type()));
      return nullptr;
  }
}

Segment* Binary::add_segment_exec(const Segment& segment, uint64_t base) {
  if (!take_header_slot(*this)) {
    return nullptr;
  }
  const uint64_t page = page_size();
  const bool load = segment.type() == SegmentType::LOAD;
  const NewContent content(segment);
  const uint64_t size = align_up(content.bytes.size(), page);
  uint64_t offset = align_up(std::max(sections_file_end(*this), segments_file_end(*this)), page);
  uint64_t address = segment.virtual_address();
  if (address == 0) {
    address = (load ? align_up(base, page) : base) + offset;
  } else if (load && page != 0) {
    offset += address % page;
  }
  if (!segment_fits(*this, address, size, load, page)) {
    return nullptr;
  }
  if (data_handler_ == nullptr || !data_handler_->make_hole(offset, size).ok()) {
    log_error("Allocation failed");
    return nullptr;
  }
  auto copy = std::make_unique<Segment>(segment, Segment::FieldsOnly{});
  copy->set_virtual_address(address);
  copy->set_physical_address(address);
  copy->set_alignment(alignment_for(*this, segment));
  attach(*copy, *data_handler_, offset, size, content.bytes);
  move_section_table_for_insert(offset, size);
  Segment* added = place_segment(segments_, std::move(copy));
  header_.set_numberof_segments(header_.numberof_segments() + 1);
  --phdr_free_slots_;
  return added;
}

Segment* Binary::add_segment_dyn(const Segment& segment, uint64_t base) {
  if (!take_header_slot(*this)) {
    return nullptr;
  }
  const uint64_t page = page_size();
  const bool load = segment.type() == SegmentType::LOAD;
  if (base == 0) {
    base = base_above_segments(*this);
    if (elf_class_ != ElfClass::ELF32 && elf_class_ != ElfClass::ELF64) {
      base = highest_memory_end(*this);
    }
    base = align_up(base, page);
  } else if (load) {
    base = align_up(base, page);
  }
  const NewContent content(segment);
  const uint64_t end = insertion_behind_segments(*this);
  const uint64_t offset = align_up(end, 16);
  const uint64_t size = align_up(content.bytes.size(), 16);
  const uint64_t inserted = (offset - end) + size;
  const uint64_t address = base + offset;
  if (!segment_fits(*this, address, size, load, page)) {
    return nullptr;
  }
  if (data_handler_ == nullptr || !data_handler_->make_hole(end, inserted).ok()) {
    log_error("Allocation failed");
    return nullptr;
  }
  // Nothing moves in memory: the bytes behind the segments are not loaded.
  move_section_offsets(end, inserted);
  move_section_table_for_insert(end, inserted);
  auto copy = std::make_unique<Segment>(segment, Segment::FieldsOnly{});
  copy->set_virtual_address(address);
  copy->set_physical_address(address);
  copy->set_alignment(alignment_for(*this, segment));
  attach(*copy, *data_handler_, offset, size, content.bytes);
  Segment* added = place_segment(segments_, std::move(copy));
  header_.set_numberof_segments(header_.numberof_segments() + 1);
  --phdr_free_slots_;
  return added;
}

Section* Binary::add_section(const Section& section, bool loaded, SectionInsertPosition position) {
  Section* added = nullptr;
  if (section.content_disabled()) {
    sections_.push_back(std::make_unique<Section>(section));
    header_.set_numberof_sections(header_.numberof_sections() + 1);
    added = sections_.back().get();
  } else {
    added = loaded ? add_loaded_section(section, position) : add_unloaded_section(section, position);
  }
  if (added != nullptr) {
    adopt_section_name_table(*added);
  }
  return added;
}

Section* Binary::add_loaded_section(const Section& section, SectionInsertPosition position) {
  if (static_cast<uint32_t>(position) >= 2) {
    log_error("Unsupported position for inserting loaded section");
    return nullptr;
  }
  const std::unique_ptr<Segment> wanted = load_segment_for_section(section);
  Segment* segment = add_segment(*wanted, 0);
  if (segment == nullptr) {
    log_error("Can't add a LOAD segment of the section");
    return nullptr;
  }
  auto copy = std::make_unique<Section>(section);
  copy->set_virtual_address(segment->virtual_address());
  copy->set_parsed_size(segment->physical_size());
  attach(*copy, *data_handler_, segment->file_offset(), segment->physical_size());
  copy->segments().push_back(segment);
  segment->sections().push_back(copy.get());
  header_.set_numberof_sections(header_.numberof_sections() + 1);
  return insert_section(std::move(copy));
}

Section* Binary::add_unloaded_section(const Section& section, SectionInsertPosition position) {
  uint64_t offset = insertion_behind_segments(*this);
  if (position == SectionInsertPosition::POSITION_AFTER_CONTENT) {
    offset = std::max(offset, sections_file_end(*this));
  } else if (position != SectionInsertPosition::POSITION_DEFAULT &&
             position != SectionInsertPosition::POSITION_AFTER_SEGMENTS) {
    // Any other value would put the bytes in front of the file header.
    log_error("Unsupported position for inserting section");
    return nullptr;
  }
  const uint64_t size = section.size();
  const std::span<const uint8_t> content = section.content();
  std::vector<uint8_t> bytes(content.begin(), content.end());
  bytes.resize(size, 0);
  if (data_handler_ == nullptr || !data_handler_->make_hole(offset, size).ok()) {
    log_error("Allocation failed");
    return nullptr;
  }
  move_section_offsets(offset, size);
  move_section_table_for_insert(offset, size);
  auto copy = std::make_unique<Section>(section);
  attach(*copy, *data_handler_, offset, size);
  copy->set_content(std::move(bytes));
  header_.set_numberof_sections(header_.numberof_sections() + 1);
  return insert_section(std::move(copy));
}

}  // namespace morv
