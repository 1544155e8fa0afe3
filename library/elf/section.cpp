/*
 * Keeps a section's header fields and gives access to its bytes, which live either in the
 * section's own vector or, when a data handler is attached, in the handler's shared buffer. In the
 * attached case each access first looks up a node by the section's current offset and size, so the
 * setters must update the node before their own field. Content writes pass a common check, then
 * either replace the vector or go through the attached path, which reserves room, checks the
 * range, resizes and copies. Disabled content reads as empty and ignores writes.
 */
#include "elf/section.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/bounds.hpp"
#include "core/logger.hpp"
#include "core/visitor.hpp"
#include "elf/data_handler.hpp"
#include "elf/machine_type.hpp"

namespace morv {
namespace {

// Sections larger than this are never viewed in place.
constexpr uint64_t MAX_VIEW_SIZE = 0x80000000;

// Section flags carry a processor group above bit 31, and this strips it. For example, 0x210000000
// splits into bits 0x10000000 and group 2.
constexpr uint64_t low_word(uint64_t value) { return value & 0xffffffffULL; }

// The machine a grouped processor flag belongs to; 0 for an unknown group.
uint32_t flag_group_machine(uint64_t group) {
  // This numbering is separate from RelocationGroup: X86_64 is 2 here and 1 there.
  switch (group) {
    case 1: return static_cast<uint32_t>(MachineType::XCORE);
    case 2: return static_cast<uint32_t>(MachineType::X86_64);
    case 3: return static_cast<uint32_t>(MachineType::HEXAGON);
    case 4: return static_cast<uint32_t>(MachineType::MIPS);
    case 5: return static_cast<uint32_t>(MachineType::ARM);
    default: return 0;
  }
}

}  // namespace

// Both record classes carry the same fields; only their widths differ.
template <class Shdr>
Section::Section(const Shdr& header, uint32_t e_machine, FromRecord)
    : machine_(e_machine),
      type_(section_type_from_raw(header.sh_type, e_machine)),
      flags_(header.sh_flags),
      parsed_size_(header.sh_size),
      link_(header.sh_link),
      info_(header.sh_info),
      alignment_(header.sh_addralign),
      entry_size_(header.sh_entsize) {
  // set_size later changes size_ alone and leaves parsed_size_ at the header's value.
  size_ = header.sh_size;
  virtual_address_ = header.sh_addr;
  offset_ = header.sh_offset;
}

// The tag selects the template constructor. Delegating without it would pick this same overload
// again and recurse without end.
Section::Section(const details::Elf32_Shdr& header, uint32_t e_machine)
    : Section(header, e_machine, FromRecord{}) {}

Section::Section(const details::Elf64_Shdr& header, uint32_t e_machine)
    : Section(header, e_machine, FromRecord{}) {}

Section::Section(std::string name, SectionType type) : type_(type) { name_ = std::move(name); }

// The list is written by hand, so a field added to the class must be added here too, or copies get
// its default value.
Section::Section(const Section& other)
    : AbstractSection(other),
      machine_(other.machine_),
      type_(other.type_),
      flags_(other.flags_),
      parsed_size_(other.parsed_size_),
      link_(other.link_),
      info_(other.info_),
      alignment_(other.alignment_),
      entry_size_(other.entry_size_),
      content_disabled_(other.content_disabled_),
      content_(other.content_) {}

Section::~Section() = default;

void Section::accept(Visitor& visitor) const { visitor.visit(*this); }

// The search key is the present offset and size, so call this before changing either field.
DataNode* Section::find_node() const {
  if (data_handler_ == nullptr) {
    return nullptr;
  }
  // The parser caps a node at what the handler can hold, so a larger section is found by the
  // capped size.
  const uint64_t node_size = std::min(size(), DataHandler::MAX_END);
  auto node = data_handler_->get_node(offset(), node_size, DataNodeKind::NODE_SECTION);
  return node ? *node : nullptr;
}

// The view points into content_ or the handler's buffer and owns nothing. Don't hold it across
// set_content, which can free or overwrite the bytes behind it.
std::span<const uint8_t> Section::content() const {
  if (size() == 0 || content_disabled_) {
    return {};
  }
  if (data_handler_ == nullptr) {
    return content_;
  }
  // The limit applies to attached sections only, as owned content has already been returned. A
  // size of exactly 0x80000000 still passes.
  if (size() > MAX_VIEW_SIZE) {
    return {};
  }
  const DataNode* node = find_node();
  if (node == nullptr) {
    // A NOBITS section occupies no bytes in the file, so a missing node is expected there and
    // stays quiet.
    if (type_ != SectionType::NOBITS) {
      log_warn("Section '{}' does not have content", name());
    }
    return {};
  }
  const std::span<const uint8_t> bytes = std::as_const(*data_handler_).bytes();
  if (node->size() == 0 || !range_in_bounds(node->offset(), node->size(), bytes.size())) {
    return {};
  }
  // The length is the node's, which can be below size() because find_node caps the size it
  // searches for.
  return {bytes.data() + node->offset(), static_cast<size_t>(node->size())};
}

std::span<const uint8_t> Section::content_or_empty() const {
  if (content_disabled_) {
    return {};
  }
  return content();
}

// The node is resized first, because the lookup needs the old size_. If the node is missing, the
// size stays unchanged, except for NOBITS or disabled content, where only the field is set.
void Section::set_size(uint64_t size) {
  if (data_handler_ != nullptr && !content_disabled_) {
    DataNode* node = find_node();
    if (node != nullptr) {
      node->set_size(size);
    } else if (type_ != SectionType::NOBITS) {
      library_logger().backend().error("Node not found. Can't resize the section {}", name());
      return;
    }
  }
  size_ = size;
}

// The node is found by the old offset, so offset_ is assigned last. Unlike set_size, a missing
// node only causes a warning and the new offset is still stored.
void Section::set_offset(uint64_t offset) {
  if (data_handler_ != nullptr && !content_disabled_) {
    DataNode* node = find_node();
    if (node != nullptr) {
      node->set_offset(offset);
    } else if (type_ != SectionType::NOBITS) {
      log_warn("Node not found. Can't change the offset of the section {}", name());
    }
  }
  offset_ = offset;
}

// Steps shared by both forms before the bytes go anywhere; false when nothing is written.
bool Section::begin_content_write(size_t count) const {
  if (content_disabled_) {
    return false;
  }
  // This is only a notice; the write goes ahead.
  if (count > 0 && type_ == SectionType::NOBITS) {
    log_info("You inserted 0x{:x} bytes in section '{}' which has SHT_NOBITS type", count, name());
  }
  return true;
}

// Writes the bytes over the section's node, which follows their length. The range
// is checked before the node is resized, so a refused write changes nothing.
bool Section::write_attached(std::span<const uint8_t> bytes) {
  DataNode* node = find_node();
  if (node == nullptr) {
    log_error("Can't find the node. The section's content can't be updated");
    return false;
  }
  const uint64_t node_offset = node->offset();
  const uint64_t node_size = node->size();
  (void)data_handler_->reserve(node_offset, bytes.size());
  if (node_size < bytes.size()) {
    log_info("You inserted 0x{:x} bytes in the section '{}' which is 0x{:x} wide", bytes.size(),
             name(), node_size);
  }
  // The span is taken after the reserve, since growing the storage may move it. The reserve's
  // result is ignored because the range check below decides: 0x20 bytes at 0xff0 end at 0x1010 and
  // don't fit a 0x1000-byte buffer.
  const std::span<uint8_t> buffer = data_handler_->bytes();
  if (!range_in_bounds(node_offset, bytes.size(), buffer.size())) {
    log_error("Write out of range");
    return false;
  }
  // Shorter content shrinks the section too: 0x10 bytes written over a 0x40-byte section leave it
  // 0x10 wide, and this method doesn't touch the 0x30 old bytes behind them.
  set_size(bytes.size());
  // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) {
    std::memcpy(buffer.data() + node_offset, bytes.data(), bytes.size());
  }
  return true;
}

void Section::set_content(const std::vector<uint8_t>& content) {
  if (!begin_content_write(content.size())) {
    return;
  }
  if (data_handler_ == nullptr) {
    content_ = content;
    set_size(content_.size());
    return;
  }
  write_attached(content);
}

void Section::set_content(std::vector<uint8_t>&& content) {
  if (!begin_content_write(content.size())) {
    return;
  }
  if (data_handler_ == nullptr) {
    content_ = std::move(content);
    // The length is read from content_, since the argument has just been moved from.
    set_size(content_.size());
    return;
  }
  write_attached(content);
}

Section& Section::clear(uint8_t value) {
  if (content_disabled_) {
    return *this;
  }
  if (data_handler_ == nullptr) {
    std::fill(content_.begin(), content_.end(), value);
    return *this;
  }
  const DataNode* node = find_node();
  if (node == nullptr) {
    log_error("Can't find the node. The section's content can't be cleared");
    return *this;
  }
  // Only the part of the range that lies inside the buffer is cleared.
  const std::span<uint8_t> bytes = data_handler_->bytes();
  // This test keeps the subtraction below from wrapping. With a node at 0x100, a 0x180-byte buffer
  // and a size of 0x200, 0x80 bytes are filled.
  if (node->offset() < bytes.size()) {
    const uint64_t count = std::min<uint64_t>(size(), bytes.size() - node->offset());
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(node->offset()), count, value);
  }
  return *this;
}

bool Section::has(SectionFlag flag) const {
  const uint64_t bits = low_word(static_cast<uint64_t>(flag));
  const uint64_t group = static_cast<uint64_t>(flag) >> 32;
  const uint64_t flags = low_word(flags_);
  // Without processor bits in the flags, the generic and low MIPS bits test alone.
  if ((flags & 0xf0000000) == 0) {
    return (bits & flags & 0x0fffffff) != 0;
  }
  // The same processor bit can mean different things on different machines, so a grouped flag
  // can't be decided without one.
  if (group != 0 && machine_ == 0) {
    log_warn("Missing architecture. Can't determine whether the flag is present");
    return false;
  }
  // An unknown group maps to 0, which never matches here because machine_ is nonzero by now.
  if (group != 0 && flag_group_machine(group) != machine_) {
    return false;
  }
  // One common bit is enough, so a flag made of several bits matches even when only some are set.
  return (bits & flags) != 0;
}

// The group is dropped and the machine isn't checked, so has() can still deny a flag added for
// another machine.
void Section::add(SectionFlag flag) { flags_ |= low_word(static_cast<uint64_t>(flag)); }

std::ostream& Section::print(std::ostream& os, const Section& section) {
  std::vector<const char*> flags;
  // Going through has() leaves out names that belong to other machines even where their bits
  // coincide.
  for (const SectionFlagName& row : section_flag_names()) {
    if (section.has(row.value)) {
      flags.push_back(row.name);
    }
  }
  os << fmt::format("{} ({}) 0x{:08x}/0x{:08x} 0x{:04x} {} [{}]", section.name(),
                    section_type_name(section.type()), section.virtual_address(), section.offset(),
                    section.size(), section.entropy(), fmt::join(flags, ", "));
  return os;
}

}  // namespace morv
