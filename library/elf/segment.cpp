/*
 * Gives a program header access to the bytes it covers, in one of two states chosen by
 * data_handler_. A detached segment works on its own vector; an attached one looks up its node on
 * demand and works on the handler's byte array at the node's offset. The lookup key comes from the
 * segment's own offset and size fields, so the setters that move or resize the node change those
 * fields in the same call; otherwise the next lookup would miss. A failed lookup is logged and
 * gives an empty view, a zero or an unwritten value instead of an exception.
 */
#include "elf/segment.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <fmt/format.h>
#include <utility>

#include "core/bounds.hpp"
#include "core/logger.hpp"
#include "core/visitor.hpp"
#include "elf/data_handler.hpp"

namespace morv {
namespace {


}  // namespace

// Both record classes carry the same fields; only their widths differ.
template <class Phdr>
Segment::Segment(const Phdr& header, uint32_t e_machine, uint8_t ei_osabi, FromRecord)
    : type_(segment_type_from_raw(header.p_type, e_machine, ei_osabi)),
      machine_(e_machine),
      flags_(header.p_flags),
      file_offset_(header.p_offset),
      virtual_address_(header.p_vaddr),
      physical_address_(header.p_paddr),
      physical_size_(header.p_filesz),
      virtual_size_(header.p_memsz),
      alignment_(header.p_align),
      node_size_(header.p_filesz) {}

// The FromRecord tag selects the private template, which tags p_type by machine and OS ABI and
// starts node_size_ at p_filesz.
Segment::Segment(const details::Elf32_Phdr& header, uint32_t e_machine, uint8_t ei_osabi)
    : Segment(header, e_machine, ei_osabi, FromRecord{}) {}

Segment::Segment(const details::Elf64_Phdr& header, uint32_t e_machine, uint8_t ei_osabi)
    : Segment(header, e_machine, ei_osabi, FromRecord{}) {}

// The copy of an attached segment does not pick up the handler's bytes; just the vector content_
// is duplicated.
Segment::Segment(const Segment& other) : Segment(other, FieldsOnly{}) { content_ = other.content_; }

// Members absent from this list (sections_, data_handler_, content_) keep their defaults.
// node_size_ is carried over so that a copy attached later asks for the same node size as the
// source.
Segment::Segment(const Segment& other, FieldsOnly)
    : Object(other),
      type_(other.type_),
      machine_(other.machine_),
      flags_(other.flags_),
      file_offset_(other.file_offset_),
      virtual_address_(other.virtual_address_),
      physical_address_(other.physical_address_),
      physical_size_(other.physical_size_),
      virtual_size_(other.virtual_size_),
      alignment_(other.alignment_),
      node_size_(other.node_size_) {}

Segment::~Segment() = default;

void Segment::accept(Visitor& visitor) const { visitor.visit(*this); }

DataNode* Segment::find_node() const {
  if (data_handler_ == nullptr) {
    return nullptr;
  }
  // A node clipped to the file is smaller than p_filesz: with p_filesz 0x500 and node_size_ 0x300,
  // the lookup must ask for 0x300 to match.
  const uint64_t size = node_size_ != 0 ? node_size_ : physical_size_;
  auto node = data_handler_->get_node(file_offset_, size, DataNodeKind::NODE_SEGMENT);
  return node ? *node : nullptr;
}

std::span<uint8_t> Segment::content() {
  if (data_handler_ == nullptr) {
    return content_;
  }
  const DataNode* node = find_node();
  if (node == nullptr) {
    log_error("Can't find the node. The segment's content can't be accessed");
    return {};
  }
  const std::span<uint8_t> bytes = data_handler_->bytes();
  const uint64_t offset = node->offset();
  const uint64_t size = node->size();
  // An offset equal to the array size is refused too, so an empty node at the very end gives an
  // empty view and an error line.
  if (offset >= bytes.size()) {
    log_error("Can't access content of segment {}:0x{:x}", segment_type_name(type_), virtual_address_);
    return {};
  }
  if (size > UINT64_MAX - offset) {
    return {};
  }
  // The subtraction cannot wrap, because offset was found to be below bytes.size() above.
  if (size > bytes.size() - offset) {
    log_error("Can't access content of segment {}:0x{:x}", segment_type_name(type_), virtual_address_);
    return {};
  }
  return {bytes.data() + offset, static_cast<size_t>(size)};
}

std::span<const uint8_t> Segment::content() const {
  // The view does not change the segment; only the writable form does the work.
  return const_cast<Segment*>(this)->content();
}

// Reports the node's size without comparing it to the handler's bytes, so it can be non-zero where
// content() returns an empty view.
uint64_t Segment::content_size() const {
  if (data_handler_ == nullptr) {
    return content_.size();
  }
  const DataNode* node = find_node();
  if (node == nullptr) {
    log_error("Can't find the node");
    return 0;
  }
  return node->size();
}

void Segment::set_physical_size(uint64_t size) {
  if (data_handler_ != nullptr) {
    DataNode* node = find_node();
    if (node != nullptr) {
      // The node and node_size_ change together because the size is part of the lookup key. A size
      // of 0 still matches: find_node then falls back to physical_size_, which becomes 0 below.
      node->set_size(size);
      node_size_ = size;
    } else {
      log_error("Can't find the node. The physical size can't be updated");
    }
  }
  physical_size_ = size;
}

void Segment::set_file_offset(uint64_t offset) {
  if (data_handler_ != nullptr) {
    // The lookup needs the old file_offset_, so the field is stored after the node has moved.
    // Without a node the field stays as it was.
    DataNode* node = find_node();
    if (node == nullptr) {
      log_error("Can't find the node. The file offset can't be updated");
      return;
    }
    node->set_offset(offset);
  }
  file_offset_ = offset;
}

// A longer content grows the node (and the physical size) before it is written, so the
// bytes never land in the range of whatever follows the node without the node covering it.
void Segment::set_content(std::vector<uint8_t> content) {
  if (data_handler_ == nullptr) {
    // Reads the size before the move below empties the parameter.
    set_physical_size(content.size());
    content_ = std::move(content);
    return;
  }
  const DataNode* node = find_node();
  if (node == nullptr) {
    log_error("Can't find the node for updating content");
    return;
  }
  const uint64_t node_offset = node->offset();
  const uint64_t node_size = node->size();
  (void)data_handler_->reserve(node_offset, content.size());
  if (node_size < content.size()) {
    log_info("You inserted 0x{:x} bytes in the segment {}@0x{:x} which is 0x{:x} wide", content.size(),
             segment_type_name(type_), virtual_size_, node_size);
  }
  // Fetched after the reserve; this bounds check, not the reserve's result, decides whether the
  // write goes ahead.
  const std::span<uint8_t> bytes = data_handler_->bytes();
  if (!range_in_bounds(node_offset, content.size(), bytes.size())) {
    log_error("Write out of range");
    return;
  }
  // Shorter content does not shrink the node: 0x40 bytes put into a 0x100-byte node leave the size
  // at 0x100 and bytes 0x40 to 0xff unchanged.
  set_physical_size(std::max<uint64_t>(node_size, content.size()));
  // An empty vector may return a null data(), which memcpy must not be given even for zero bytes.
  if (!content.empty()) {
    std::memcpy(bytes.data() + node_offset, content.data(), content.size());
  }
}

bool Segment::read_bytes(uint64_t offset, void* out, size_t width) const {
  if (data_handler_ == nullptr) {
    if (!range_in_bounds(offset, width, content_.size())) {
      return false;
    }
    std::memcpy(out, content_.data() + offset, width);
    return true;
  }
  const DataNode* node = find_node();
  if (node == nullptr) {
    log_error("Can't find the node associated with this segment");
    return false;
  }
  // The value must lie inside the node and inside the bytes; a node that runs past the end
  // of the bytes still reads what it holds, as the typed write below writes it.
  const std::span<const uint8_t> bytes = std::as_const(*data_handler_).bytes();
  // The node's offset is compared with the array size first, so that the subtraction in the last
  // test cannot wrap.
  if (!range_in_bounds(offset, width, node->size()) || node->offset() > bytes.size() ||
      !range_in_bounds(offset, width, bytes.size() - node->offset())) {
    return false;
  }
  std::memcpy(out, bytes.data() + node->offset() + offset, width);
  return true;
}

void Segment::write_bytes(uint64_t offset, const void* in, size_t width) {
  if (data_handler_ == nullptr) {
    // Writing past the end grows the vector and zero-fills the gap: 4 bytes at offset 8 of a
    // 4-byte content make it 12 long, with bytes 4 to 7 zero. The sum cannot wrap, since
    // set_content_value passes a 32-bit offset.
    if (content_.size() < offset + width) {
      try {
        content_.resize(offset + width, 0);
      } catch (const std::bad_alloc&) {
        log_error("Write out of range");
        return;
      }
      physical_size_ = offset + width;
    }
    std::memcpy(content_.data() + offset, in, width);
    return;
  }
  const DataNode* node = find_node();
  if (node == nullptr) {
    log_error("Can't find the node associated with this segment. The content can't be updated");
    return;
  }
  // A value that does not fit inside the node would overwrite the bytes behind it.
  if (!range_in_bounds(offset, width, node->size())) {
    log_error("Write out of range");
    return;
  }
  const uint64_t node_offset = node->offset();
  // The node may run past the end of the handler's bytes, so room is reserved just when the value
  // would not fit in them.
  if (!range_in_bounds(node_offset, offset + width, data_handler_->size()) &&
      !data_handler_->reserve(node_offset, offset + width).ok()) {
    return;
  }
  // Brings physical_size_ and node_size_ in line with the node, from which physical_size_ may
  // differ after clipping or store_physical_size.
  set_physical_size(node->size());
  // Taken after the reserve, which may have moved the bytes.
  std::memcpy(data_handler_->bytes().data() + node_offset + offset, in, width);
}

std::ostream& Segment::print(std::ostream& os, const Segment& segment) {
  const char* name = segment_type_name(segment.type());
  // A type without a row is printed as its raw 32-bit number, without the architecture group.
  const std::string type = std::string_view(name) == "UNKNOWN"
                               ? fmt::format("UNKNOWN[0x{:08x}]", segment_type_to_raw(segment.type()))
                               : std::string(name);
  const uint32_t flags = segment.flags();
  // Flags of 5 (PF_R | PF_X) give "r-x".
  const std::string rwx = {(flags & PF_R) != 0 ? 'r' : '-', (flags & PF_W) != 0 ? 'w' : '-',
                           (flags & PF_X) != 0 ? 'x' : '-'};
  os << fmt::format("{} 0x{:08x}/0x{:06x} 0x{:06x} 0x{:04x}/0x{:04x} {} {}", type,
                    segment.virtual_address(), segment.file_offset(), segment.physical_address(),
                    segment.physical_size(), segment.virtual_size(), segment.alignment(), rwx);
  return os;
}

}  // namespace morv
