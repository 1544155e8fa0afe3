#pragma once
// One program header with the bytes it covers. An attached segment (data handler
// set) finds its bytes through the DataNode whose triple is (file offset, node size
// or, when that is 0, physical size, NODE_SEGMENT); a detached one keeps its own.
#include <cstdint>
#include <ostream>
#include <span>
#include <type_traits>
#include <vector>

#include "core/elf_records.hpp"
#include "core/object.hpp"
#include "elf/segment_type.hpp"

namespace morv {

// The p_flags bits.
constexpr uint32_t PF_X = 0x1;
constexpr uint32_t PF_W = 0x2;
constexpr uint32_t PF_R = 0x4;

class DataHandler;
class DataNode;
class Section;

class Segment : public Object {
 public:
  Segment() = default;
  // The record must already be in host byte order.
  Segment(const details::Elf32_Phdr& header, uint32_t e_machine, uint8_t ei_osabi);
  Segment(const details::Elf64_Phdr& header, uint32_t e_machine, uint8_t ei_osabi);
  // Copies the fields and the own bytes; the copy is detached and holds no sections.
  Segment(const Segment& other);
  // The same without the own bytes, for a copy that is attached to a file's bytes at once.
  struct FieldsOnly {};
  Segment(const Segment& other, FieldsOnly);
  Segment& operator=(const Segment&) = delete;
  ~Segment() override;

  void accept(Visitor& visitor) const override;

  // A view of the bytes, valid until the handler's bytes change size or move.
  std::span<uint8_t> content();
  std::span<const uint8_t> content() const;
  uint64_t content_size() const;
  // Replaces the bytes; the physical size and the node grow to a longer content.
  void set_content(std::vector<uint8_t> content);

  // Store the field and move the node with it.
  void set_physical_size(uint64_t size);
  void set_file_offset(uint64_t offset);

  // Typed reads and writes inside the segment's bytes, in host byte order.
  template <class T>
  T get_content_value(uint32_t offset) const;
  template <class T>
  void set_content_value(uint32_t offset, T value);

  void add_flag(uint32_t bit) { flags_ |= bit; }

  // One line, without a line end.
  static std::ostream& print(std::ostream& os, const Segment& segment);

  SegmentType type() const { return type_; }
  void set_type(SegmentType type) { type_ = type; }
  uint32_t machine() const { return machine_; }
  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t flags) { flags_ = flags; }
  uint64_t file_offset() const { return file_offset_; }
  uint64_t virtual_address() const { return virtual_address_; }
  void set_virtual_address(uint64_t address) { virtual_address_ = address; }
  uint64_t physical_address() const { return physical_address_; }
  void set_physical_address(uint64_t address) { physical_address_ = address; }
  uint64_t physical_size() const { return physical_size_; }
  uint64_t virtual_size() const { return virtual_size_; }
  void set_virtual_size(uint64_t size) { virtual_size_ = size; }
  uint64_t alignment() const { return alignment_; }
  void set_alignment(uint64_t alignment) { alignment_ = alignment; }
  uint64_t node_size() const { return node_size_; }
  // The size of the registered node when it differs from p_filesz (content clipped to the file).
  void set_node_size(uint64_t size) { node_size_ = size; }

  // Store p_filesz or p_offset alone, leaving the node where it is registered.
  void store_physical_size(uint64_t size) { physical_size_ = size; }
  void store_file_offset(uint64_t offset) { file_offset_ = offset; }

  std::vector<Section*>& sections() { return sections_; }
  const std::vector<Section*>& sections() const { return sections_; }

  // Attaching needs a node of the segment's triple in the handler.
  DataHandler* data_handler() const { return data_handler_; }
  void set_data_handler(DataHandler* handler) { data_handler_ = handler; }

 private:
  struct FromRecord {};
  template <class Phdr>
  Segment(const Phdr& header, uint32_t e_machine, uint8_t ei_osabi, FromRecord);
  DataNode* find_node() const;
  bool read_bytes(uint64_t offset, void* out, size_t width) const;
  void write_bytes(uint64_t offset, const void* in, size_t width);

  SegmentType type_ = SegmentType::PT_NULL_;
  uint32_t machine_ = 0;
  uint32_t flags_ = 0;
  uint64_t file_offset_ = 0;
  uint64_t virtual_address_ = 0;
  uint64_t physical_address_ = 0;
  uint64_t physical_size_ = 0;
  uint64_t virtual_size_ = 0;
  uint64_t alignment_ = 0;
  uint64_t node_size_ = 0;
  std::vector<Section*> sections_;
  DataHandler* data_handler_ = nullptr;
  std::vector<uint8_t> content_;
};

template <class T>
T Segment::get_content_value(uint32_t offset) const {
  static_assert(std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
                std::is_same_v<T, uint64_t>);
  T value = 0;
  return read_bytes(offset, &value, sizeof(T)) ? value : T{0};
}

template <class T>
void Segment::set_content_value(uint32_t offset, T value) {
  static_assert(std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
                std::is_same_v<T, uint64_t>);
  write_bytes(offset, &value, sizeof(T));
}

}  // namespace morv
