#pragma once
// A view over one PE resource tree that answers the typed queries: whether a type is
// present, the manifest, the version resources, the icons and the dialogs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/object.hpp"
#include "other_formats/pe/dialog_template.hpp"
#include "other_formats/pe/icon_entry.hpp"
#include "other_formats/pe/resource_node.hpp"
#include "other_formats/pe/version_resource.hpp"

namespace morv::pe {

// Resource types of the PE format that the queries read.
enum class ResourceType : uint32_t {
  ICON = 3,
  DIALOG = 5,
  GROUP_ICON = 14,
  VERSION = 16,
  MANIFEST = 24,
};

// What the dialogs query returns: a view of the tree's dialog cache, valid only until the
// next dialogs() call on the same tree or the tree's end.
class DialogTemplateIterator {
 public:
  using cache_t = std::vector<std::unique_ptr<DialogTemplate>>;

  explicit DialogTemplateIterator(const cache_t* cache) : cache_(cache) {}

  // The current dialog; only valid while !at_end().
  const DialogTemplate& operator*() const { return *(*cache_)[index_]; }
  const DialogTemplate* operator->() const { return (*cache_)[index_].get(); }
  DialogTemplateIterator& operator++() {
    if (index_ < size()) {
      ++index_;
    }
    return *this;
  }

  size_t index() const { return index_; }
  bool at_end() const { return index_ >= size(); }
  size_t size() const { return cache_ == nullptr ? 0 : cache_->size(); }

  // Range-for over every dialog of the cache, as unique pointers.
  cache_t::const_iterator begin() const { return cache_->begin(); }
  cache_t::const_iterator end() const { return cache_->end(); }

 private:
  const cache_t* cache_;
  size_t index_ = 0;
};

class ResourceTree : public Object {
 public:
  // The tree does not own its root, which must outlive it.
  explicit ResourceTree(const ResourceNode* root) : root_(root) {}
  ResourceTree(const ResourceTree&) = delete;
  ResourceTree& operator=(const ResourceTree&) = delete;
  ~ResourceTree() override;

  void accept(Visitor& visitor) const override;

  const ResourceNode* root() const { return root_; }

  // The first type node of that id, or null.
  const ResourceNode* has_type(uint32_t type) const;
  const ResourceNode* has_type(ResourceType type) const { return has_type(static_cast<uint32_t>(type)); }

  // The bytes of the first manifest, unconverted; empty when there is none.
  std::string manifest() const;
  // Every version resource that could be read, in tree order.
  std::vector<VersionResource> versions() const;
  // Each icon carries a copy of its image's bytes, and one image may be named by thousands of
  // group entries: the query stops gathering once the copies would pass this many bytes.
  static constexpr uint64_t MAX_ICON_BYTES = uint64_t{256} << 20;

  // The icons of every icon group, each with the bytes of its image.
  IconEntryIterator icons() const { return icons(MAX_ICON_BYTES); }
  IconEntryIterator icons(uint64_t max_icon_bytes) const;
  // Refills the dialog cache, so it rewrites the tree: not for two threads at once, and a
  // previous call's iterator and dialogs are gone afterwards.
  DialogTemplateIterator dialogs() const;

 private:
  // Reads the icons of one group's language node into `icons`; false when the whole
  // query has to stop.
  bool read_icon_group(const ResourceNode& language, const ResourceNode& images, uint64_t max_icon_bytes,
                       std::vector<IconEntry>& icons, uint64_t& icon_bytes) const;

  const ResourceNode* root_;
  mutable DialogTemplateIterator::cache_t dialogs_;
};

}  // namespace morv::pe
