/*
 * Answers typed queries over a resource tree, each starting from has_type, which finds the type's
 * node directly below the root. From there the queries go down through resource and language nodes
 * to the data leaves and hand the bytes to a parser or copy them out. Missing types and misshapen
 * nodes give empty or shorter results, not errors to the caller. The icon query joins two types,
 * groups and images; the dialog query alone changes state, refilling the cache that its result
 * points into.
 */
#include "other_formats/pe/resource_tree.hpp"

#include "core/binary_stream.hpp"
#include "core/logger.hpp"
#include "core/visitor.hpp"
#include "other_formats/pe/dialog_parser.hpp"
#include "other_formats/pe/version_resource_parser.hpp"

namespace morv::pe {
namespace {

constexpr uint64_t kGroupIconDirSize = 6;
constexpr uint16_t kGroupIconType = 1;

// The node as a data leaf, or null for any other kind of node.
const ResourceNodeData* data_of(const ResourceNode& node) {
  return node.is_data() ? dynamic_cast<const ResourceNodeData*>(&node) : nullptr;
}

// The first child of `node` with that id, or null. Named entries (bit 31) never match a
// small number.
const ResourceNode* first_child_with_id(const ResourceNode& node, uint32_t id) {
  for (const auto& child : node.children()) {
    if (child->id() == id) {
      return child.get();
    }
  }
  return nullptr;
}

}  // namespace

ResourceTree::~ResourceTree() = default;

void ResourceTree::accept(Visitor& visitor) const { visitor.visit(*this); }

const ResourceNode* ResourceTree::has_type(uint32_t type) const {
  // A tree without a root answers like one without the type, which spares the queries a root check
  // of their own.
  return root_ == nullptr ? nullptr : first_child_with_id(*root_, type);
}

std::string ResourceTree::manifest() const {
  const ResourceNode* type = has_type(ResourceType::MANIFEST);
  if (type == nullptr) {
    return {};
  }
  // Only the first language of the first resource is read. A missing level yields the shared empty
  // node, whose child is again the empty node, so the chain needs no checks and data_of turns the
  // outcome into null.
  const ResourceNodeData* language = data_of(type->child(0).child(0));
  if (language == nullptr) {
    log_warn("Manifest node seems corrupted");
    return {};
  }
  const std::vector<uint8_t>& content = language->content();
  return std::string(content.begin(), content.end());
}

std::vector<VersionResource> ResourceTree::versions() const {
  std::vector<VersionResource> out;
  const ResourceNode* type = has_type(ResourceType::VERSION);
  if (type == nullptr) {
    return out;
  }
  for (const auto& resource : type->children()) {
    if (!resource->is_directory()) {
      continue;
    }
    for (const auto& language : resource->children()) {
      const ResourceNodeData* data = data_of(*language);
      if (data == nullptr) {
        continue;
      }
      Result<VersionResource> version = parse_version_resource(*data);
      // A version resource that fails to parse is left out, and the remaining ones are still
      // tried.
      if (version) {
        out.push_back(std::move(*version));
      }
    }
  }
  return out;
}

IconEntryIterator ResourceTree::icons(uint64_t max_icon_bytes) const {
  const ResourceNode* images = has_type(ResourceType::ICON);
  const ResourceNode* groups = has_type(ResourceType::GROUP_ICON);
  if (groups == nullptr) {
    log_error("Missing '{}' entry", images != nullptr ? "GROUP_ICON" : "ICON");
    return IconEntryIterator();
  }
  if (images == nullptr) {
    log_error("Missing '{}' entry", "ICON");
    return IconEntryIterator();
  }
  std::vector<IconEntry> icons;
  uint64_t icon_bytes = 0;
  for (const auto& resource : groups->children()) {
    for (const auto& language : resource->children()) {
      if (!read_icon_group(*language, *images, max_icon_bytes, icons, icon_bytes)) {
        // A stop keeps the icons gathered so far, including those of the group that was cut short.
        return IconEntryIterator(std::move(icons));
      }
    }
  }
  return IconEntryIterator(std::move(icons));
}

bool ResourceTree::read_icon_group(const ResourceNode& language, const ResourceNode& images,
                                   uint64_t max_icon_bytes, std::vector<IconEntry>& icons,
                                   uint64_t& icon_bytes) const {
  // True also covers a group that is skipped or cut off, so the next one is still read; false
  // comes from a wrong group type or a spent byte budget. `icon_bytes` is the running total across
  // the groups of one query.
  const ResourceNodeData* data = data_of(language);
  if (data == nullptr) {
    log_warn("Expecting a data node for node id: {}", language.id());
    return true;
  }
  const uint32_t lang = language.id();
  const std::vector<uint8_t>& content = data->content();
  if (content.empty()) {
    log_info("Group icon is empty");
    return true;
  }
  SpanStream stream(content.data(), content.size());
  if (stream.size() < kGroupIconDirSize) {
    log_warn("Can't read GRPICONDIR for resource node id: {}", lang);
    return true;
  }
  // The 6 bytes of GRPICONDIR are there: idReserved (ignored), idType, idCount.
  stream.set_position(2);
  const uint16_t type = *stream.read_value<uint16_t>();
  const uint16_t count = *stream.read_value<uint16_t>();
  if (type != kGroupIconType) {
    log_error("Group icon type should be equal to 1 (vs {})", type);
    return false;
  }
  // The count is bounded by 16 bits, and each entry is read from the data before it is kept.
  for (uint32_t j = 0; j < count; ++j) {
    IconEntry::record_t record;
    if (!stream.copy_at(record.data(), stream.position(), record.size())) {
      log_warn("Can't read GRPICONDIR.idEntries[{}]", j);
      return true;
    }
    stream.set_position(stream.position() + record.size());
    IconEntry entry(record);
    // The low 10 bits of the id are the primary language and the bits above them the sublanguage:
    // 0x0409 gives 9 and 1.
    entry.set_language(lang & 0x3FF);
    entry.set_sublanguage(lang >> 10);
    const ResourceNode* image = first_child_with_id(images, entry.id());
    if (image == nullptr) {
      log_warn("Unable to find the icon associated with id: {:d}", entry.id());
      continue;
    }
    if (image->children().empty()) {
      log_warn("Resources nodes looks corrupted");
      continue;
    }
    // An image may exist in several languages; the first one is taken, whatever the language of
    // the group.
    const ResourceNode& first = *image->children().front();
    const ResourceNodeData* pixels = data_of(first);
    if (pixels == nullptr) {
      log_warn("Expecting a Data node for node id: {}", first.id());
      continue;
    }
    // The running total never passes the limit, so the subtraction cannot wrap. With a limit of
    // 100 and 90 bytes held, an image of 10 still fits and one of 11 ends the query.
    if (pixels->content().size() > max_icon_bytes - icon_bytes) {
      log_warn("Icon images pass {} bytes: the remaining icons are skipped", max_icon_bytes);
      return false;
    }
    icon_bytes += pixels->content().size();
    entry.set_pixels(pixels->content());
    icons.push_back(std::move(entry));
  }
  return true;
}

DialogTemplateIterator ResourceTree::dialogs() const {
  // The cache is emptied before any lookup, so a tree without dialogs returns an empty view and
  // not the previous call's dialogs.
  for (auto& dialog : dialogs_) {
    dialog.reset();
  }
  dialogs_.clear();
  const ResourceNode* type = has_type(ResourceType::DIALOG);
  if (type == nullptr) {
    return DialogTemplateIterator(&dialogs_);
  }
  if (!type->is_directory()) {
    log_info("Expecting a Directory node for the Dialog Node");
    return DialogTemplateIterator(&dialogs_);
  }
  const ResourceNode::children_t& resources = type->children();
  for (size_t i = 0; i < resources.size(); ++i) {
    const ResourceNode& resource = *resources[i];
    if (!resource.is_directory()) {
      continue;
    }
    const ResourceNode::children_t& languages = resource.children();
    for (size_t j = 0; j < languages.size(); ++j) {
      const ResourceNodeData* data = data_of(*languages[j]);
      if (data == nullptr) {
        log_info("Expecting a Data node for child #{}->{}", i, j);
        continue;
      }
      // One data leaf can give several dialogs, and the cache takes over each of them.
      for (auto& dialog : parse_dialogs(*data)) {
        dialogs_.push_back(std::move(dialog));
      }
    }
  }
  return DialogTemplateIterator(&dialogs_);
}

}  // namespace morv::pe
