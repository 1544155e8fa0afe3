/*
 * Forwards field access to the library's segment. One made by create() is deleted with its
 * wrapper, even after ELF_Binary::add_segment() has stored a copy.
 */
#include "facade/elf_segment.hpp"

#include "elf/segment.hpp"

namespace morv {

ELF_Segment ELF_Segment::create() { return ELF_Segment(new Segment(), true); }

uint32_t ELF_Segment::flags() const { return segment_->flags(); }

void ELF_Segment::set_flags(uint32_t flags) { segment_->set_flags(flags); }

void ELF_Segment::set_type(uint64_t type) { segment_->set_type(static_cast<SegmentType>(type)); }

void ELF_Segment::set_alignment(uint64_t alignment) { segment_->set_alignment(alignment); }

}  // namespace morv
