#include "elf/builder/note_writer.hpp"

#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/bounds.hpp"
#include "core/elf_records.hpp"
#include "core/endian.hpp"
#include "core/logger.hpp"
#include "core/output_stream.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/builder/held_zeros.hpp"
#include "elf/note.hpp"
#include "elf/note_type.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {
namespace {

uint64_t align_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// A name read from the file already holds its NUL (and whatever padding n_namesz counted);
// only a name without one gets a NUL, so a record keeps its n_namesz through every rewrite.
uint64_t name_size(const Note& note) {
  const std::string& name = note.name();
  return !name.empty() && name.back() == '\0' ? name.size() : name.size() + 1;
}

// The description in the target's byte order: the note's bytes as they are when the orders
// agree, else each 4-byte word reversed. A trailing group of 1 to 3 bytes is no word and
// stays as it is, so its bytes keep their place inside descsz.
void write_description(const Note& note, bool big_endian, OutputStream& out) {
  const std::vector<uint8_t>& bytes = note.description();
  if (note.is_big_endian() == big_endian) {
    out.write(bytes.data(), bytes.size());
    return;
  }
  const size_t whole = bytes.size() / 4 * 4;
  for (size_t i = 0; i < whole; i += 4) {
    const uint8_t word[4] = {bytes[i + 3], bytes[i + 2], bytes[i + 1], bytes[i]};
    out.write(word, sizeof(word));
  }
  out.write(bytes.data() + whole, bytes.size() - whole);
}

}  // namespace

uint64_t note_record_size(const Note& note, uint64_t alignment) {
  return align_up(align_up(12 + name_size(note), alignment) + note.description().size(), alignment);
}

void encode_note(const Note& note, bool big_endian, uint64_t alignment, OutputStream& out) {
  const auto namesz = static_cast<uint32_t>(name_size(note));
  out.write_value(namesz).write_value(static_cast<uint32_t>(note.description().size())).write_value(note.raw_type());
  const std::string& name = note.name();
  out.write(name.data(), name.size());
  if (namesz > name.size()) {
    out.write_value(uint8_t{0});
  }
  out.align_to(alignment);
  write_description(note, big_endian, out);
  out.align_to(alignment);
}

std::vector<uint8_t> encode_notes(std::span<const Note* const> notes, bool big_endian, uint64_t alignment,
                                  std::unordered_map<const Note*, uint64_t>& offsets) {
  OutputStream out;
  out.set_swap(big_endian);
  uint64_t total = 0;
  for (const Note* note : notes) {
    total += note_record_size(*note, alignment);
  }
  out.reserve(total);
  for (const Note* note : notes) {
    offsets[note] = out.size();
    encode_note(*note, big_endian, alignment, out);
  }
  return out.take();
}

namespace {

// The PT_NOTE segment whose file range holds the whole section, or null.
Segment* segment_of(const Section& section, const std::vector<Segment*>& segments) {
  for (Segment* segment : segments) {
    const uint64_t start = segment->file_offset();
    if (section.offset() >= start && section.offset() - start <= segment->physical_size() &&
        section.size() <= segment->physical_size() - (section.offset() - start)) {
      return segment;
    }
  }
  return nullptr;
}

const Section* note_section(const Binary& binary, const std::string& name) {
  for (const auto& section : binary.sections()) {
    if (section->type() == SectionType::NOTE && section->name() == name) {
      return section.get();
    }
  }
  return nullptr;
}

// The old records of a segment against the notes the model holds for it, in order: a record
// that was not read, or a description kept only in part, would be lost by a rewrite. Notes the
// model holds beyond the old records were added.
bool notes_read_whole(const NoteGroup& group, bool big_endian) {
  const std::span<const uint8_t> bytes = std::as_const(*group.segment).content();
  const auto word = [&](uint64_t at) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof(value));
    if (big_endian != HOST_IS_BIG_ENDIAN) {
      swap_endian(value);
    }
    return uint64_t{value};
  };
  uint64_t at = 0;
  for (size_t k = 0; range_in_bounds(at, 12, bytes.size()); ++k) {
    const uint64_t namesz = word(at);
    const uint64_t descsz = word(at + 4);
    if (namesz == 0 && descsz == 0 && word(at + 8) == 0) {
      break;  // zeros behind the last record
    }
    if (k >= group.notes.size() || namesz != name_size(*group.notes[k]) ||
        descsz != group.notes[k]->description().size()) {
      return false;
    }
    at += align_up(align_up(12 + namesz, group.alignment) + descsz, group.alignment);
  }
  return true;
}

}  // namespace

Result<std::vector<NoteGroup>> group_notes_by_segment(Binary& binary) {
  std::vector<Segment*> segments;
  std::vector<NoteGroup> groups;
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::NOTE) {
      segments.push_back(segment.get());
      groups.push_back({segment.get(), segment->alignment() >= 8 ? 8u : 4u, {}, 0, 0});
    }
  }
  for (const auto& note : binary.notes()) {
    const Section* section = note->section_name().empty() ? nullptr : note_section(binary, note->section_name());
    Segment* segment = nullptr;
    if (section != nullptr) {
      segment = segment_of(*section, segments);
    } else if (segments.size() == 1) {
      segment = segments.front();
    } else {
      log_error("Can't tell which of the {} PT_NOTE segments holds the note '{}'", segments.size(),
                note_type_name(note->type()));
      return ErrorCode::BUILD_FAILED;
    }
    for (NoteGroup& group : groups) {
      if (group.segment == segment) {
        group.notes.push_back(note.get());
      }
    }
  }
  // A segment whose notes were not all read keeps its bytes as they are.
  std::erase_if(groups, [&binary](const NoteGroup& group) {
    if (notes_read_whole(group, binary.is_big_endian())) {
      return false;
    }
    log_warn("The notes of the PT_NOTE segment at 0x{:x} were not all read; it is left as it is",
             group.segment->file_offset());
    return true;
  });
  return groups;
}

uint64_t ExeLayout::notes_size() {
  if (!raw_notes.empty()) {
    return raw_notes.size();
  }
  OutputStream out;
  out.set_swap(big_endian_);
  for (NoteGroup& group : note_groups) {
    out.align_to(group.alignment);
    group.begin = out.size();
    for (const Note* note : group.notes) {
      note_offsets[note] = out.size();
      encode_note(*note, big_endian_, group.alignment, out);
    }
    group.size = out.size() - group.begin;
  }
  raw_notes = out.take();
  return raw_notes.size();
}

Status Builder::size_notes() {
  ExeLayout& layout = *exe_layout();
  const bool enabled = binary_.header().file_type() == FileType::CORE ? config_.rebuild_core_notes
                                                                      : config_.rebuild_notes;
  if (!enabled || binary_.get_segment(SegmentType::NOTE) == nullptr) {
    return {};
  }
  Result<std::vector<NoteGroup>> groups = group_notes_by_segment(binary_);
  if (!groups) {
    return groups.error();
  }
  layout.note_groups = std::move(groups).value();
  layout.notes_size();
  for (const NoteGroup& group : layout.note_groups) {
    layout.move_notes = layout.move_notes || group.segment->physical_size() < group.size;
  }
  layout.move_notes = (layout.move_notes || config_.force_relocation) && !layout.note_groups.empty();
  return layout.move_notes ? gather_moving_notes() : Status{};
}

// Notes that move go into new space as one PT_NOTE, which takes the place of the first: the
// other PT_NOTE segments go. Records of 4- and 8-byte alignment can't share one segment.
Status Builder::gather_moving_notes() {
  ExeLayout& layout = *exe_layout();
  std::vector<NoteGroup>& groups = layout.note_groups;
  for (const NoteGroup& group : groups) {
    if (group.alignment != groups.front().alignment) {
      log_error("The notes can't move: PT_NOTE segments of 4- and 8-byte alignment can't be merged");
      return ErrorCode::BUILD_FAILED;
    }
  }
  if (groups.front().segment != binary_.get_segment(SegmentType::NOTE)) {
    log_error("The notes can't move: the first PT_NOTE segment keeps notes that were not all read");
    return ErrorCode::BUILD_FAILED;
  }
  std::unordered_set<const Note*> moving;
  for (const NoteGroup& group : groups) {
    moving.insert(group.notes.begin(), group.notes.end());
  }
  for (size_t i = groups.size(); i-- > 1;) {
    binary_.remove_segment(*groups[i].segment, false);
  }
  groups.resize(1);
  groups.front().notes.clear();
  for (const auto& note : binary_.notes()) {
    if (moving.contains(note.get())) {
      groups.front().notes.push_back(note.get());
    }
  }
  layout.raw_notes.clear();
  layout.note_offsets.clear();
  layout.notes_size();
  return {};
}

template <class ELF>
Status Builder::write_notes() {
  ExeLayout& layout = *exe_layout();
  for (const NoteGroup& group : layout.note_groups) {
    Segment& segment = *group.segment;
    // A shorter encoding leaves no stale record behind it.
    segment.set_content(held_zeros(segment.data_handler(), segment.file_offset(), segment.physical_size()));
    const auto begin = layout.raw_notes.begin() + static_cast<ptrdiff_t>(group.begin);
    segment.set_content(std::vector<uint8_t>(begin, begin + static_cast<ptrdiff_t>(group.size)));
    segment.set_physical_size(group.size);
    // Core files keep notes out of memory (p_memsz 0); a loaded PT_NOTE spans its records.
    if (segment.virtual_size() != 0) {
      segment.set_virtual_size(group.size);
    }
    if (binary_.header().file_type() != FileType::CORE) {
      place_note_sections(group);
    }
  }
  return {};
}

// Each note section covers all the records of its notes, and PT_GNU_PROPERTY the record of
// the property note.
void Builder::place_note_sections(const NoteGroup& group) {
  const ExeLayout& layout = *exe_layout();
  const Segment& segment = *group.segment;
  std::map<std::string, std::pair<uint64_t, uint64_t>> spans;
  for (const Note* note : group.notes) {
    const uint64_t start = layout.note_offsets.at(note) - group.begin;
    const uint64_t end = start + note_record_size(*note, group.alignment);
    if (note->type() == NoteType::GNU_PROPERTY_TYPE_0) {
      if (Segment* property = binary_.get_segment(SegmentType::GNU_PROPERTY); property != nullptr) {
        property->set_file_offset(segment.file_offset() + start);
        property->set_physical_size(end - start);
        property->set_virtual_size(end - start);
        property->set_virtual_address(segment.virtual_address() + start);
        property->set_physical_address(segment.virtual_address() + start);
      }
    }
    if (note->section_name().empty()) {
      continue;
    }
    auto [span, added] = spans.emplace(note->section_name(), std::make_pair(start, end));
    if (!added) {
      span->second.first = std::min(span->second.first, start);
      span->second.second = std::max(span->second.second, end);
    }
  }
  for (const auto& [name, span] : spans) {
    Section* section = binary_.get_section(name);
    if (section == nullptr || section->type() != SectionType::NOTE) {
      continue;
    }
    section->set_offset(segment.file_offset() + span.first);
    section->set_size(span.second - span.first);
    section->set_virtual_address(segment.virtual_address() + span.first);
  }
}

template Status Builder::write_notes<ELF32>();
template Status Builder::write_notes<ELF64>();

}  // namespace morv
