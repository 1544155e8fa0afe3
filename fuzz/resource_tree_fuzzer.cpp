// libFuzzer target: builds a resource tree from the input and runs every query over it.
//
// The input describes the tree, depth first (u16 little-endian, a count taken modulo a
// small bound so every walk stays short):
//   tree     := count:u8 (mod 8) type*
//   type     := id:u8 node          id 0-249 picks 3, 5, 14, 16 or 24; 250-254 gives 0-4;
//                                   255 a named entry
//   resource := id:u16 node
//   language := id:u16 node
//   node     := shape:u8 then, when shape bit 0 is set, a data leaf: length:u16 bytes
//               (cut at the input's end); else a directory of (shape >> 1) mod 4 children
//               of the next level (languages have none).
// Bytes past the end of the input read as 0.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_logging.hpp"
#include "other_formats/pe/resource_tree.hpp"

namespace {

using morv::pe::ResourceNode;
using morv::pe::ResourceNodeData;
using morv::pe::ResourceNodeDirectory;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  std::vector<uint8_t> bytes(size_t n) {
    const size_t take = std::min(n, size_ - at_);
    std::vector<uint8_t> out(data_ + at_, data_ + at_ + take);
    at_ += take;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

constexpr uint32_t kTypes[] = {3, 5, 14, 16, 24};
constexpr int kLanguageLevel = 3;

uint32_t type_id(uint8_t byte) {
  if (byte < 250) {
    return kTypes[byte % 5];
  }
  return byte == 255 ? (ResourceNode::NAMED_ID | 3) : byte - 250u;
}

std::unique_ptr<ResourceNode> read_node(Input& in, uint32_t id, int level) {
  const uint8_t shape = in.u8();
  if ((shape & 1) != 0) {
    return std::make_unique<ResourceNodeData>(id, in.bytes(in.u16()), shape >> 1);
  }
  auto node = std::make_unique<ResourceNodeDirectory>(id);
  if (id == (ResourceNode::NAMED_ID | 3)) {
    node->set_name(u"NAMED");
  }
  const int children = level < kLanguageLevel ? (shape >> 1) % 4 : 0;
  for (int i = 0; i < children; ++i) {
    const uint32_t child_id = in.u16();
    node->add_child(read_node(in, child_id, level + 1));
  }
  return node;
}

std::unique_ptr<ResourceNode> read_tree(Input& in) {
  auto root = std::make_unique<ResourceNodeDirectory>(0);
  const int types = in.u8() % 8;
  for (int i = 0; i < types; ++i) {
    const uint32_t id = type_id(in.u8());
    root->add_child(read_node(in, id, 1));
  }
  return root;
}

void run_queries(const morv::pe::ResourceTree& tree, size_t size) {
  for (uint32_t type : kTypes) {
    static_cast<void>(tree.has_type(type));
  }
  morv::fuzz::require(tree.manifest().size() <= size, "the manifest comes from the input");
  for (const auto& version : tree.versions()) {
    static_cast<void>(version.key().size());
  }
  for (const auto& icon : tree.icons()) {
    morv::fuzz::require(icon.pixels().size() <= size, "icon pixels come from the input");
  }
  const size_t dialogs = tree.dialogs().size();
  for (const auto& dialog : tree.dialogs()) {
    static_cast<void>(dialog->to_string());
  }
  morv::fuzz::require(tree.dialogs().size() == dialogs, "every dialogs() call gives the same dialogs");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  morv::fuzz::silence_library_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const std::unique_ptr<ResourceNode> root = read_tree(in);
  const morv::pe::ResourceTree tree(root.get());
  run_queries(tree, size);
  // A deep copy answers the same.
  const std::unique_ptr<ResourceNode> copy = root->clone();
  const morv::pe::ResourceTree copied(copy.get());
  morv::fuzz::require(copied.manifest() == tree.manifest(), "a copied tree has the same manifest");
  morv::fuzz::require(copied.icons().size() == tree.icons().size(), "a copied tree has the same icons");
  return 0;
}
