/*
 * Builds, copies and tears down resource trees in which each node owns its children. A deep copy
 * runs through clone, which calls the copy constructor, which clones each child in turn. add_child
 * takes a node over and renumbers the depths of its whole subtree, while child answers an index
 * past the end with a shared empty node.
 */
#include "other_formats/pe/resource_node.hpp"

#include "core/visitor.hpp"

namespace morv::pe {

ResourceNode::ResourceNode(const ResourceNode& other)
    : Object(other), kind_(other.kind_), id_(other.id_), name_(other.name_), depth_(other.depth_) {
  children_.reserve(other.children_.size());
  for (const auto& child : other.children_) {
    // An empty node's clone is null, so it is dropped and the copied list gets no null slot.
    if (std::unique_ptr<ResourceNode> copy = child->clone()) {
      children_.push_back(std::move(copy));
    }
  }
}

// Children go in list order, before the list itself.
ResourceNode::~ResourceNode() {
  for (auto& child : children_) {
    child.reset();
  }
}

void ResourceNode::accept(Visitor& visitor) const { visitor.visit(*this); }

const ResourceNode& ResourceNode::child(uint32_t index) const {
  if (index >= children_.size()) {
    return ResourceNodeEmpty::instance();
  }
  return *children_[index];
}

ResourceNode* ResourceNode::add_child(std::unique_ptr<ResourceNode> child) {
  if (child == nullptr) {
    return nullptr;
  }
  // The depths are set before the move, which leaves `child` null. A subtree numbered 0 and 1,
  // added under a node of depth 1, becomes 2 and 3.
  child->set_depth(depth_ + 1);
  children_.push_back(std::move(child));
  return children_.back().get();
}

void ResourceNode::set_depth(uint32_t depth) {
  depth_ = depth;
  for (auto& child : children_) {
    child->set_depth(depth + 1);
  }
}

ResourceNodeEmpty::~ResourceNodeEmpty() = default;

// A function-local static: built once under the language's thread-safe guard on first use,
// destroyed at exit.
const ResourceNodeEmpty& ResourceNodeEmpty::instance() {
  static const ResourceNodeEmpty empty;
  return empty;
}

ResourceNodeData::~ResourceNodeData() = default;

void ResourceNodeData::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<ResourceNode> ResourceNodeData::clone() const {
  return std::make_unique<ResourceNodeData>(*this);
}

ResourceNodeDirectory::~ResourceNodeDirectory() = default;

void ResourceNodeDirectory::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<ResourceNode> ResourceNodeDirectory::clone() const {
  return std::make_unique<ResourceNodeDirectory>(*this);
}

}  // namespace morv::pe
