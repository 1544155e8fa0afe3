#pragma once
// The nodes of a PE resource directory: inner directories and data leaves, three levels
// deep below the root (type, resource, language).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object.hpp"

namespace morv::pe {

enum class ResourceNodeKind : uint32_t {
  RESOURCE_NONE = 0,
  RESOURCE_DATA = 1,
  RESOURCE_DIRECTORY = 2,
};

class ResourceNode : public Object {
 public:
  using children_t = std::vector<std::unique_ptr<ResourceNode>>;

  // Bit 31 of an id marks a named entry; the name then holds the entry's string.
  static constexpr uint32_t NAMED_ID = 0x80000000u;

  ~ResourceNode() override;
  ResourceNode& operator=(const ResourceNode&) = delete;

  void accept(Visitor& visitor) const override;
  // An owned deep copy of the node and everything below it.
  virtual std::unique_ptr<ResourceNode> clone() const = 0;

  ResourceNodeKind kind() const { return kind_; }
  bool is_data() const { return kind_ == ResourceNodeKind::RESOURCE_DATA; }
  bool is_directory() const { return kind_ == ResourceNodeKind::RESOURCE_DIRECTORY; }

  uint32_t id() const { return id_; }
  void set_id(uint32_t id) { id_ = id; }
  bool has_name() const { return (id_ & NAMED_ID) != 0; }
  const std::u16string& name() const { return name_; }
  void set_name(std::u16string name) { name_ = std::move(name); }

  const children_t& children() const { return children_; }
  // The child at `index`, or the shared empty node when there is none.
  const ResourceNode& child(uint32_t index) const;
  // Takes the child over and returns it; a null child is refused with null, so the list
  // never holds an empty slot.
  ResourceNode* add_child(std::unique_ptr<ResourceNode> child);

  // Level of the node below the root of its tree (root 0, type 1, resource 2, language 3);
  // kept up to date by add_child.
  uint32_t depth() const { return depth_; }

 protected:
  ResourceNode(ResourceNodeKind kind, uint32_t id) : kind_(kind), id_(id) {}
  // Copies the children deeply, through their clone.
  ResourceNode(const ResourceNode& other);

 private:
  void set_depth(uint32_t depth);

  ResourceNodeKind kind_;
  uint32_t id_ = 0;
  std::u16string name_;
  children_t children_;
  uint32_t depth_ = 0;
};

// The node handed out for a child index beyond the children; one instance, shared.
class ResourceNodeEmpty final : public ResourceNode {
 public:
  ResourceNodeEmpty() : ResourceNode(ResourceNodeKind::RESOURCE_NONE, 0) {}
  ~ResourceNodeEmpty() override;

  // The empty node is never copied: its clone is empty.
  std::unique_ptr<ResourceNode> clone() const override { return nullptr; }

  static const ResourceNodeEmpty& instance();
};

// A language-level leaf: the resource's bytes and the code page of its data entry.
class ResourceNodeData final : public ResourceNode {
 public:
  explicit ResourceNodeData(uint32_t id = 0, std::vector<uint8_t> content = {}, uint32_t code_page = 0)
      : ResourceNode(ResourceNodeKind::RESOURCE_DATA, id), content_(std::move(content)), code_page_(code_page) {}
  ResourceNodeData(const ResourceNodeData&) = default;
  ~ResourceNodeData() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<ResourceNode> clone() const override;

  const std::vector<uint8_t>& content() const { return content_; }
  void set_content(std::vector<uint8_t> content) { content_ = std::move(content); }
  uint32_t code_page() const { return code_page_; }
  void set_code_page(uint32_t code_page) { code_page_ = code_page; }

 private:
  std::vector<uint8_t> content_;
  uint32_t code_page_ = 0;
};

// An inner node with the fields of its resource directory table.
class ResourceNodeDirectory final : public ResourceNode {
 public:
  explicit ResourceNodeDirectory(uint32_t id = 0) : ResourceNode(ResourceNodeKind::RESOURCE_DIRECTORY, id) {}
  ResourceNodeDirectory(const ResourceNodeDirectory&) = default;
  ~ResourceNodeDirectory() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<ResourceNode> clone() const override;

  uint32_t characteristics() const { return characteristics_; }
  void set_characteristics(uint32_t value) { characteristics_ = value; }
  uint32_t time_stamp() const { return time_stamp_; }
  void set_time_stamp(uint32_t value) { time_stamp_ = value; }
  uint16_t major_version() const { return major_version_; }
  void set_major_version(uint16_t value) { major_version_ = value; }
  uint16_t minor_version() const { return minor_version_; }
  void set_minor_version(uint16_t value) { minor_version_ = value; }
  uint16_t number_of_named_entries() const { return number_of_named_entries_; }
  void set_number_of_named_entries(uint16_t value) { number_of_named_entries_ = value; }
  uint16_t number_of_id_entries() const { return number_of_id_entries_; }
  void set_number_of_id_entries(uint16_t value) { number_of_id_entries_ = value; }

 private:
  uint32_t characteristics_ = 0;
  uint32_t time_stamp_ = 0;
  uint16_t major_version_ = 0;
  uint16_t minor_version_ = 0;
  uint16_t number_of_named_entries_ = 0;
  uint16_t number_of_id_entries_ = 0;
};

}  // namespace morv::pe
