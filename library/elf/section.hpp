#pragma once
// One entry of the section-header table with the bytes it covers. An attached
// section (data handler set) finds its bytes through the DataNode whose triple is
// (offset, size, NODE_SECTION); a detached one keeps them in its own vector.
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/abstract_section.hpp"
#include "core/elf_records.hpp"
#include "elf/section_flag.hpp"
#include "elf/section_type.hpp"

namespace morv {

class DataHandler;
class DataNode;
class Segment;

class Section : public AbstractSection {
 public:
  // The record must already be in host byte order; the name is set afterwards.
  Section(const details::Elf32_Shdr& header, uint32_t e_machine);
  Section(const details::Elf64_Shdr& header, uint32_t e_machine);
  // A new, detached section (the builder's).
  Section(std::string name, SectionType type);
  // Copies the fields and the own bytes; the copy is detached and in no segment.
  Section(const Section& other);
  Section& operator=(const Section&) = delete;
  ~Section() override;

  void accept(Visitor& visitor) const override;

  std::span<const uint8_t> content() const override;
  void set_size(uint64_t size) override;
  uint64_t size() const override { return size_; }
  uint64_t offset() const override { return offset_; }
  void set_content(const std::vector<uint8_t>& content) override;
  void set_offset(uint64_t offset) override;

  // Same rules as the copying form; the bytes are taken over.
  void set_content(std::vector<uint8_t>&& content);
  // Empty while the content-disabled flag is set.
  std::span<const uint8_t> content_or_empty() const;
  // Fills the section's bytes with the value.
  Section& clear(uint8_t value);

  bool has(SectionFlag flag) const;
  // ORs the flag's raw bit into the low word of the flags.
  void add(SectionFlag flag);

  // One line, without a line end.
  static std::ostream& print(std::ostream& os, const Section& section);

  uint32_t machine() const { return machine_; }
  SectionType type() const { return type_; }
  void set_type(SectionType type) { type_ = type; }
  uint64_t flags() const { return flags_; }
  void set_flags(uint64_t flags) { flags_ = flags; }
  uint64_t parsed_size() const { return parsed_size_; }
  void set_parsed_size(uint64_t size) { parsed_size_ = size; }
  uint32_t link() const { return link_; }
  void set_link(uint32_t link) { link_ = link; }
  uint32_t information() const { return info_; }
  void set_information(uint32_t info) { info_ = info; }
  uint64_t alignment() const { return alignment_; }
  void set_alignment(uint64_t alignment) { alignment_ = alignment; }
  uint64_t entry_size() const { return entry_size_; }
  void set_entry_size(uint64_t entry_size) { entry_size_ = entry_size; }

  std::vector<Segment*>& segments() { return segments_; }
  const std::vector<Segment*>& segments() const { return segments_; }

  // sh_name as read from the file; 0 for a section made in memory.
  uint32_t name_index() const { return name_index_; }
  void set_name_index(uint32_t index) { name_index_ = index; }

  bool content_disabled() const { return content_disabled_; }
  void set_content_disabled(bool disabled) { content_disabled_ = disabled; }

  // Attaching needs a node of the section's (offset, size, NODE_SECTION) in the handler.
  DataHandler* data_handler() const { return data_handler_; }
  void set_data_handler(DataHandler* handler) { data_handler_ = handler; }

 private:
  struct FromRecord {};
  template <class Shdr>
  Section(const Shdr& header, uint32_t e_machine, FromRecord);
  DataNode* find_node() const;
  bool begin_content_write(size_t count) const;
  bool write_attached(std::span<const uint8_t> bytes);

  uint32_t machine_ = 0;
  SectionType type_ = SectionType::SHT_NULL_;
  uint64_t flags_ = 0;
  uint64_t parsed_size_ = 0;
  uint32_t link_ = 0;
  uint32_t info_ = 0;
  uint64_t alignment_ = 0;
  uint64_t entry_size_ = 0;
  std::vector<Segment*> segments_;
  uint32_t name_index_ = 0;
  bool content_disabled_ = false;
  DataHandler* data_handler_ = nullptr;
  std::vector<uint8_t> content_;
};

}  // namespace morv
