// Address translation of the Binary, the sections and segments at an address or offset, and
// reading and patching bytes by address.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "core/byte_buffer.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/data_handler.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {

namespace {

// start <= x < start + size, without letting start + size wrap.
bool in_range(uint64_t x, uint64_t start, uint64_t size) { return x >= start && x - start < size; }

bool in_memory(const Segment& segment, uint64_t address) {
  return in_range(address, segment.virtual_address(), segment.virtual_size());
}

bool in_file(const Segment& segment, uint64_t offset) {
  return in_range(offset, segment.file_offset(), segment.physical_size());
}

// The section's bytes stay in the DataHandler's buffer (or the section's own vector), which the
// Binary owns writable; the section only hands out a read-only view of them.
std::span<uint8_t> writable(std::span<const uint8_t> view) {
  return {const_cast<uint8_t*>(view.data()), view.size()};
}

}  // namespace

Result<uint64_t> Binary::virtual_address_to_offset(uint64_t address) const {
  for (const auto& segment : segments_) {
    if (segment->type() == SegmentType::LOAD && in_memory(*segment, address)) {
      return address - segment->virtual_address() + segment->file_offset();
    }
  }
  return ErrorCode::CONVERSION_FAILED;
}

Result<uint64_t> Binary::offset_to_virtual_address(uint64_t offset, uint64_t slide) const {
  bool has_load = false;
  for (const auto& segment : segments_) {
    if (segment->type() != SegmentType::LOAD) {
      continue;
    }
    has_load = true;
    if (in_file(*segment, offset)) {
      const uint64_t address = offset + segment->virtual_address() - segment->file_offset();
      return slide == 0 ? address : address - imagebase() + slide;
    }
  }
  if (slide != 0) {
    return offset + slide;
  }
  // Without a PT_LOAD there is no image base to add.
  if (!has_load) {
    return ErrorCode::CONVERSION_FAILED;
  }
  return offset + imagebase();
}

const Segment* Binary::segment_from_virtual_address(uint64_t address) const {
  for (const auto& segment : segments_) {
    if (in_memory(*segment, address)) {
      return segment.get();
    }
  }
  return nullptr;
}

Segment* Binary::segment_from_virtual_address(uint64_t address) {
  return const_cast<Segment*>(std::as_const(*this).segment_from_virtual_address(address));
}

const Section* Binary::section_from_offset(uint64_t offset, bool skip_nobits) const {
  for (const auto& section : sections_) {
    if (skip_nobits && section->type() == SectionType::NOBITS) {
      continue;
    }
    if (in_range(offset, section->offset(), section->size())) {
      return section.get();
    }
  }
  return nullptr;
}

Section* Binary::section_from_offset(uint64_t offset, bool skip_nobits) {
  return const_cast<Section*>(std::as_const(*this).section_from_offset(offset, skip_nobits));
}

const Section* Binary::section_from_virtual_address(uint64_t address, bool skip_nobits) const {
  for (const auto& section : sections_) {
    if (skip_nobits && section->type() == SectionType::NOBITS) {
      continue;
    }
    if (section->virtual_address() != 0 &&
        in_range(address, section->virtual_address(), section->size())) {
      return section.get();
    }
  }
  return nullptr;
}

Section* Binary::section_from_virtual_address(uint64_t address, bool skip_nobits) {
  return const_cast<Section*>(std::as_const(*this).section_from_virtual_address(address, skip_nobits));
}

std::span<const uint8_t> Binary::get_content_from_virtual_address(uint64_t address, uint64_t size) const {
  const Segment* segment = segment_from_virtual_address(address);
  if (segment == nullptr) {
    return {};
  }
  const std::span<const uint8_t> content = segment->content();
  const uint64_t position = address - segment->virtual_address();
  if (position >= content.size()) {
    return {};
  }
  return content.subspan(position, std::min<uint64_t>(size, content.size() - position));
}

Result<Binary::PatchTarget> Binary::find_patch_target(uint64_t address, bool integer_patch) {
  if (header_.file_type() == FileType::REL) {
    // Object files have no segments: the address is a file offset into a section.
    Section* section = section_from_offset(address, true);
    if (section == nullptr) {
      if (integer_patch) {
        log_error("Can't find a section associated with the address 0x{:x}", address);
      } else {
        log_error("Can't find a section associated with the virtual address 0x{:x}", address);
      }
      return ErrorCode::LOOKUP_FAILED;
    }
    return PatchTarget{writable(section->content_or_empty()), address - section->offset()};
  }
  Segment* segment = segment_from_virtual_address(address);
  if (segment == nullptr) {
    log_error("Can't find a segment associated with the virtual address 0x{:x}", address);
    return ErrorCode::LOOKUP_FAILED;
  }
  return PatchTarget{segment->content(), address - segment->virtual_address()};
}

namespace {

bool patch_fits(const std::span<uint8_t>& bytes, uint64_t position, uint64_t count) {
  if (count > bytes.size() || position > bytes.size() - count) {
    log_error("The patch value ({} bytes @0x{:x}) is out of bounds of the segment (limit: 0x{:x})", count,
              position, bytes.size());
    return false;
  }
  return true;
}

// The part of a page that starts `at` (a page of the destination) and ends the bytes.
size_t page_part(const uint8_t* at, size_t left) {
  constexpr uintptr_t PAGE = 4096;
  return std::min<size_t>(left, PAGE - reinterpret_cast<uintptr_t>(at) % PAGE);
}

// Copies only the pages whose bytes change. A rebuilt table often equals the one the file holds,
// and a page of the mapped input that is never written stays the file's own: the save copies it
// file to file (or leaves it alone in place) instead of through memory. Each run of pages that
// change gets its private copies in one go when it lies in the mapped input.
// The zeros a growth added to the mapping are never compared: nothing is kept by it, and reading
// such a page maps the shared zero page, whose entry every processor running one of this
// process's threads must then flush when the page is written, page by page.
void copy_changed_pages(std::span<const uint8_t> bytes, uint8_t* out, ByteBuffer* mapped) {
  const std::less<const uint8_t*> before;
  const auto in_mapping = [&](size_t at, size_t count) {
    return mapped != nullptr && !before(out + at, mapped->data()) &&
           before(out + at + count - 1, mapped->data() + mapped->size());
  };
  const auto unchanged = [&](size_t at, size_t count) {
    if (in_mapping(at, count) && !mapped->shows_file(static_cast<uint64_t>(out + at - mapped->data()), count)) {
      return false;
    }
    return std::memcmp(out + at, bytes.data() + at, count) == 0;
  };
  const size_t size = bytes.size();
  for (size_t done = 0; done < size;) {
    size_t end = done + page_part(out + done, size - done);
    if (unchanged(done, end - done)) {
      done = end;
      continue;
    }
    for (size_t next = 0; end < size; end += next) {
      next = page_part(out + end, size - end);
      if (unchanged(end, next)) {
        break;
      }
    }
    if (in_mapping(done, end - done)) {
      mapped->make_private(static_cast<uint64_t>(out + done - mapped->data()), end - done);
    }
    std::memcpy(out + done, bytes.data() + done, end - done);
    done = end;
  }
}

}  // namespace

void Binary::patch_address(uint64_t address, const std::vector<uint8_t>& bytes, AddressKind) {
  Result<PatchTarget> target = find_patch_target(address, false);
  if (!target || !patch_fits(target->bytes, target->position, bytes.size())) {
    return;
  }
  store_patch(*target, bytes);
}

void Binary::store_patch(const PatchTarget& target, std::span<const uint8_t> bytes) {
  copy_changed_pages(bytes, target.bytes.data() + target.position,
                     data_handler_ != nullptr ? &data_handler_->buffer() : nullptr);
}

void Binary::patch_address_integer(uint64_t address, uint64_t value, size_t size) {
  if (size > sizeof(uint64_t)) {
    log_error("The size of the patch value (0x{:x}) is larger that sizeof(uint64_t) which is not supported",
              size);
    return;
  }
  Result<PatchTarget> target = find_patch_target(address, true);
  if (!target || !patch_fits(target->bytes, target->position, size)) {
    return;
  }
  if (size != 1 && size != 2 && size != 4 && size != 8) {
    log_error("The provided size ({}) does not match the size of an integer", size);
    return;
  }
  // The integer is stored as the loader will read it: in the file's byte order.
  uint8_t* out = target->bytes.data() + target->position;
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<uint8_t>(value >> (8 * i));
    out[big_endian_ ? size - 1 - i : i] = byte;
  }
}

}  // namespace morv
