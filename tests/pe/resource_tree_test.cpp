/*
 * Builds resource trees in memory and checks what ResourceTree finds in them: manifest, versions,
 * icons and dialogs. Trees are nested as root, type, resource, language, with dir() for the inner
 * levels and data() for the leaves, while icon_group() and dialog() supply leaf bytes.
 * ResourceTree is given a raw pointer, so the NodePtr that owns the root must outlive each query.
 * Malformed shapes are tested together with the log lines they cause, and an empty log is an
 * expected result as well. The last test checks which visit each class's accept reaches.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/visitor.hpp"
#include "other_formats/pe/resource_tree.hpp"
#include "pe/pe_bytes.hpp"
#include "pe/resource_log.hpp"

namespace morv::pe {
namespace {

using test::PeBytes;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using NodePtr = std::unique_ptr<ResourceNode>;

// Takes the children by value and moves them in, so the returned node owns the whole subtree. The
// fold adds them from left to right, and several tests depend on that order because the first
// match or first language wins.
template <class... C>
NodePtr dir(uint32_t id, C... children) {
  auto node = std::make_unique<ResourceNodeDirectory>(id);
  (node->add_child(std::move(children)), ...);
  return node;
}

NodePtr data(uint32_t id, Bytes content = {}) { return std::make_unique<ResourceNodeData>(id, std::move(content)); }

// GRPICONDIR with its entries: (width, id) each, the other fields derived from the width.
Bytes icon_group(const std::vector<std::pair<uint8_t, uint16_t>>& entries, uint16_t type = 1, int count = -1) {
  PeBytes b;
  b.u16(0).u16(type).u16(static_cast<uint16_t>(count < 0 ? entries.size() : count));
  for (const auto& [width, id] : entries) {
    // Height is width + 1, so swapped fields would show. The size 0x1234 matches none of the test
    // images: pixels are expected from the image node, whatever this field says.
    b.u8(width).u8(width + 1).u8(16).u8(0).u16(1).u16(32).u32(0x1234).u16(id);
  }
  return b;
}

// A DLGTEMPLATE without controls whose title tells the dialogs apart.
Bytes dialog(const std::u16string& title) {
  PeBytes b;
  // Style, extended style and count are 0, the position is 1, 2, 3, 4, and the two zero units are
  // an unset menu and class.
  b.u32(0).u32(0).u16(0).u16(1).u16(2).u16(3).u16(4).u16(0).u16(0).str(title);
  return b;
}

// The dialog titles a dialogs() call yields, in order.
std::vector<std::u16string> titles(const ResourceTree& tree) {
  // Titles are copied, so the result stays valid when a later dialogs() call refills the tree's
  // cache.
  std::vector<std::u16string> out;
  for (const auto& d : tree.dialogs()) {
    out.push_back(d->title());
  }
  return out;
}

class ResourceTreeTest : public test::ResourceLogTest {};

TEST_F(ResourceTreeTest, ChildBeyondTheChildrenIsTheSharedEmptyNode) {
  NodePtr one = dir(1, data(7, {1, 2}));
  NodePtr none = dir(2);
  const ResourceNode& empty = one->child(1);
  // Addresses are compared, not contents: one instance serves every failed lookup.
  EXPECT_EQ(&empty, &none->child(0));
  EXPECT_EQ(&empty, &one->child(0xFFFFFFFF));
  // The empty node is its own child, so a chain such as child(0).child(0) can run past the leaves
  // without a check at each step.
  EXPECT_EQ(&empty, &empty.child(0));
  EXPECT_EQ(empty.kind(), ResourceNodeKind::RESOURCE_NONE);
  // An id of 0 does not identify the empty node, since a real root may have it too. The kind does.
  EXPECT_EQ(empty.id(), 0u);
  EXPECT_TRUE(empty.name().empty());
  EXPECT_TRUE(empty.children().empty());
  EXPECT_EQ(empty.depth(), 0u);
  // Cloning yields null here, so code that copies whatever child() returned has to expect it.
  EXPECT_EQ(empty.clone(), nullptr);
  EXPECT_EQ(one->child(0).id(), 7u);
}

TEST_F(ResourceTreeTest, CloneCopiesTheWholeSubtree) {
  auto manifest = std::make_unique<ResourceNodeData>(0x409, Bytes{'x'});
  // Kept before the move below hands the node to the tree. The pointer stays valid as long as root
  // lives.
  ResourceNodeData* original = manifest.get();
  NodePtr root = dir(0, dir(24, dir(1, std::move(manifest))));
  NodePtr copy = root->clone();
  // Changed after the clone: the copy must still say "x" while the original tree says "y".
  original->set_content({'y'});
  const ResourceNode& leaf = copy->child(0).child(0).child(0);
  ASSERT_EQ(leaf.kind(), ResourceNodeKind::RESOURCE_DATA);
  EXPECT_NE(&leaf, original);
  // Depth counts from the root at 0: type 1, resource 2, language 3.
  EXPECT_EQ(leaf.depth(), 3u);
  EXPECT_EQ(ResourceTree(copy.get()).manifest(), "x");
  EXPECT_EQ(ResourceTree(root.get()).manifest(), "y");
}

TEST_F(ResourceTreeTest, HasTypeTakesTheFirstNodeOfThatId) {
  NodePtr bare = dir(0);
  EXPECT_EQ(ResourceTree(bare.get()).has_type(3), nullptr);
  // A null root is allowed and acts like a tree without types.
  EXPECT_EQ(ResourceTree(nullptr).has_type(3), nullptr);

  // NAMED_ID | 3 is a different id from 3, so the first directory is no match. Of the two with id
  // 3, the earlier has one child and the later two, which tells them apart below.
  NodePtr root = dir(0, dir(ResourceNode::NAMED_ID | 3), dir(3, dir(1)), dir(3, dir(2), dir(3)));
  const ResourceNode* type = ResourceTree(root.get()).has_type(3);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type, root->children()[1].get());
  EXPECT_EQ(type->children().size(), 1u);
}

TEST_F(ResourceTreeTest, Manifest) {
  NodePtr none = dir(0, dir(16));
  EXPECT_EQ(ResourceTree(none.get()).manifest(), "");
  // A missing manifest type is silent, while one that is present without children gives a warning.
  EXPECT_EQ(log(), Lines{});

  NodePtr childless = dir(0, dir(24));
  EXPECT_EQ(ResourceTree(childless.get()).manifest(), "");
  EXPECT_EQ(log(), (Lines{"warning: Manifest node seems corrupted"}));

  // The first resource's first language, bytes as they stand, zero bytes included.
  NodePtr root = dir(0, dir(24, dir(1, data(0x409, {'<', 0, 'm', 0}), data(0x407, {'z'})), dir(2, data(0, {'q'}))));
  // The explicit length 4 keeps the zero bytes; a plain literal would end after "<".
  EXPECT_EQ(ResourceTree(root.get()).manifest(), std::string("<\0m\0", 4));
}

TEST_F(ResourceTreeTest, VersionsReadEveryLanguageOfEveryResourceDirectory) {
  PeBytes version;
  version.u16(0).u16(0).u16(0).str(u"VS_VERSION_INFO").align(4).raw({0, 0, 0, 0, 0, 0, 0, 0});
  // The first unit holds the total length, known only now: 6 bytes of units, 32 of text, 2 of
  // padding and 8 zeros make 48.
  version.patch16(0, static_cast<uint16_t>(version.size()));
  // Here the version data sits directly under the type, without a resource directory between, and
  // is passed over without a message.
  NodePtr leaves = dir(0, dir(16, data(1, version)));
  EXPECT_TRUE(ResourceTree(leaves.get()).versions().empty());
  EXPECT_EQ(log(), Lines{});

  // A language that is no version resource is dropped; a directory in its place is skipped.
  NodePtr root = dir(0, dir(16, dir(1, data(0x409, version), data(0x407, {1, 2, 3, 4, 5, 6}), dir(5)),
                            data(2, version), dir(3, data(0, version))));
  // The two are language 0x409 of resource 1 and language 0 of resource 3. Resource 2 is itself a
  // leaf, so its valid bytes do not count.
  EXPECT_EQ(ResourceTree(root.get()).versions().size(), 2u);
}

TEST_F(ResourceTreeTest, IconsNeedBothTypes) {
  struct Case {
    const char* what;
    NodePtr root;
    // The type named in the one error line. With both types absent only ICON is reported, so the
    // image type is checked first.
    const char* missing;
  };
  Case cases[] = {
      {"images only", dir(0, dir(3, dir(1, data(0, {1})))), "GROUP_ICON"},
      {"neither", dir(0, dir(24)), "ICON"},
      {"groups only", dir(0, dir(14, dir(1, data(0, icon_group({{16, 1}}))))), "ICON"},
  };
  for (const Case& c : cases) {
    clear_log();
    EXPECT_EQ(ResourceTree(c.root.get()).icons().size(), 0u) << c.what;
    EXPECT_EQ(log(), Lines{std::string("error: Missing '") + c.missing + "' entry"}) << c.what;
  }
  clear_log();
  // Both types exist but are empty, which is a valid tree without icons and not an error.
  NodePtr childless = dir(0, dir(3), dir(14));
  EXPECT_EQ(ResourceTree(childless.get()).icons().size(), 0u);
  EXPECT_EQ(log(), Lines{});
}

TEST_F(ResourceTreeTest, IconsJoinGroupEntriesWithTheirImages) {
  // Image 2 has two languages: the first gives the pixels, whatever the group's language.
  NodePtr root = dir(0, dir(3, dir(1, data(0x407, {0xA1})), dir(2, data(0x809, {0xB1}), data(0x409, {0xB2}))),
                     dir(14, dir(1, data(0x0409, icon_group({{16, 2}, {32, 1}})))));
  // The order is that of the group entries, so image 2 comes before image 1. The iterator is still
  // used after the temporary ResourceTree is gone.
  IconEntryIterator icons = ResourceTree(root.get()).icons();
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(log(), Lines{});
  EXPECT_EQ(icons.index(), 0u);
  const IconEntry& first = *icons;
  EXPECT_EQ(first.width(), 16);
  EXPECT_EQ(first.height(), 17);
  EXPECT_EQ(first.color_count(), 16);
  EXPECT_EQ(first.reserved(), 0);
  EXPECT_EQ(first.planes(), 1);
  EXPECT_EQ(first.bit_count(), 32);
  EXPECT_EQ(first.id(), 2u);
  // The language id 0x0409 splits into its low 10 bits, 9, and the rest, 0x409 >> 10 = 1. It is
  // the id of the group's node, not of the image's.
  EXPECT_EQ(first.language(), 9u);
  EXPECT_EQ(first.sublanguage(), 1u);
  // 0xB1 belongs to image language 0x809, although 0x409, the group's own language, is there as
  // well.
  EXPECT_EQ(first.pixels(), Bytes{0xB1});
  ++icons;
  EXPECT_EQ(icons->id(), 1u);
  EXPECT_EQ(icons->pixels(), Bytes{0xA1});
  ++icons;
  EXPECT_TRUE(icons.at_end());
}

TEST_F(ResourceTreeTest, IconGroupsThatCannotBeRead) {
  struct Case {
    const char* what;
    NodePtr group;  // the icon-group resource node
    size_t icons;
    Lines log;
  };
  // idCount says 3 with two entries present, so reading fails at index 2 and the first two are
  // kept.
  Bytes two_of_three = icon_group({{16, 1}, {32, 1}}, 1, 3);
  Case cases[] = {
      {"no entries", dir(1, data(0x409, icon_group({}))), 0, {}},
      {"3 bytes", dir(1, data(0x409, {0, 0, 1})), 0, {"warning: Can't read GRPICONDIR for resource node id: 1033"}},
      {"empty", dir(1, data(0x409)), 0, {"info: Group icon is empty"}},
      {"not data", dir(1, dir(0x409)), 0, {"warning: Expecting a data node for node id: 1033"}},
      {"idCount past the data", dir(1, data(0, two_of_three)), 2, {"warning: Can't read GRPICONDIR.idEntries[2]"}},
      {"no image of that id", dir(1, data(0, icon_group({{16, 7}, {16, 1}}))), 1,
       {"warning: Unable to find the icon associated with id: 7"}},
      {"image without language", dir(1, data(0, icon_group({{16, 4}}))), 0,
       {"warning: Resources nodes looks corrupted"}},
      {"image language not data", dir(1, data(0, icon_group({{16, 5}}))), 0,
       {"warning: Expecting a Data node for node id: 77"}},
  };
  // Not const, because each group node is moved into its tree below. Each case can therefore run
  // only once.
  for (Case& c : cases) {
    clear_log();
    // Every case shares these images: 1 is usable, 4 has no language, and 5 starts with a
    // directory. The data node 78 after that directory is not tried, since just the first language
    // counts.
    NodePtr root = dir(0, dir(3, dir(1, data(0, {1})), dir(4), dir(5, dir(77), data(78, {2}))),
                       dir(14, std::move(c.group)));
    EXPECT_EQ(ResourceTree(root.get()).icons().size(), c.icons) << c.what;
    EXPECT_EQ(log(), c.log) << c.what;
  }
}

TEST_F(ResourceTreeTest, GroupOfAnotherTypeEndsTheQuery) {
  // The third group has 3 bytes and would cause a GRPICONDIR warning if it were read. The single
  // log line below shows that the query stopped at the second group.
  NodePtr root = dir(0, dir(3, dir(1, data(0, {1}))),
                     dir(14, dir(1, data(0, icon_group({{16, 1}}))), dir(2, data(0, icon_group({{32, 1}}, 2))),
                         dir(3, data(0, {1, 2, 3}))));
  IconEntryIterator icons = ResourceTree(root.get()).icons();
  // Icons collected before the bad group are still returned.
  ASSERT_EQ(icons.size(), 1u);
  EXPECT_EQ(icons->width(), 16);
  EXPECT_EQ(log(), (Lines{"error: Group icon type should be equal to 1 (vs 2)"}));
}

// One image named by many entries is copied into each of them, up to a bound on the copies.
TEST_F(ResourceTreeTest, IconCopiesAreBounded) {
  // Five identical entries, each (16, 1), so the 100-byte image is copied five times for this
  // group and once more for the next.
  const std::vector<std::pair<uint8_t, uint16_t>> entries(5, {16, 1});
  NodePtr root = dir(0, dir(3, dir(1, data(0, Bytes(100, 0xAA)))),
                     dir(14, dir(1, data(0, icon_group(entries))), dir(2, data(0, icon_group({{32, 1}})))));
  const ResourceTree tree(root.get());
  // Six copies make exactly 600 bytes: reaching the bound is allowed, only passing it is not.
  EXPECT_EQ(tree.icons(600).size(), 6u);
  EXPECT_EQ(log(), Lines{});
  // Four copies make 400 bytes and a fifth would make 500, over 450. The skip also covers the
  // second group, and the warning comes once.
  EXPECT_EQ(tree.icons(450).size(), 4u);
  EXPECT_EQ(log(), (Lines{"warning: Icon images pass 450 bytes: the remaining icons are skipped"}));
  EXPECT_EQ(tree.icons().size(), 6u);
}

TEST_F(ResourceTreeTest, DialogsRefillTheCacheOnEveryCall) {
  NodePtr root = dir(0, dir(5, dir(1, data(0x409, dialog(u"one")), dir(0x407), data(0x407, dialog(u"two"))),
                            data(2, dialog(u"leaf")), dir(3), dir(4, data(0))));
  ResourceTree tree(root.get());
  const std::vector<std::u16string> expected = {u"one", u"two"};
  EXPECT_EQ(titles(tree), expected);
  // Child #0->1 is the directory 0x407 among the languages of the first resource. The leaf
  // resource, the childless one and the empty data node are passed over without a line.
  EXPECT_EQ(log(), (Lines{"info: Expecting a Data node for child #0->1"}));
  // Still two titles: a call that appended to the cache instead of refilling it would give four.
  EXPECT_EQ(titles(tree), expected);
  DialogTemplateIterator it = tree.dialogs();
  EXPECT_EQ(it.size(), 2u);
  EXPECT_EQ(it->kind(), DialogKind::DIALOG_REGULAR);
  ++it;
  ++it;
  EXPECT_TRUE(it.at_end());

  clear_log();
  // The type node itself is a data node, so there are no resources to walk and the message
  // differs.
  NodePtr leaf = dir(0, data(5, dialog(u"x")));
  EXPECT_TRUE(titles(ResourceTree(leaf.get())).empty());
  EXPECT_EQ(log(), (Lines{"info: Expecting a Directory node for the Dialog Node"}));
}

// Records the visit each class's accept reaches.
class VisitRecorder : public Visitor {
 public:
  using Visitor::visit;
  // Overloads are chosen by the static type inside each accept, so a class that inherited its
  // base's accept would record the base's name or none.
  void visit(const ResourceNode&) override { seen = "ResourceNode"; }
  void visit(const ResourceNodeData&) override { seen = "ResourceNodeData"; }
  void visit(const ResourceNodeDirectory&) override { seen = "ResourceNodeDirectory"; }
  void visit(const ResourceTree&) override { seen = "ResourceTree"; }
  void visit(const VersionResource&) override { seen = "VersionResource"; }
  void visit(const StringFileInfo&) override { seen = "StringFileInfo"; }
  void visit(const VarFileInfo&) override { seen = "VarFileInfo"; }
  void visit(const VersionStringTable&) override { seen = "VersionStringTable"; }
  void visit(const IconEntry&) override { seen = "IconEntry"; }
  void visit(const DialogTemplateEx&) override { seen = "DialogTemplateEx"; }
  void visit(const DialogTemplateRegular&) override { seen = "DialogTemplateRegular"; }
  // Stays empty if accept reaches none of the overrides above.
  std::string seen;
};

TEST_F(ResourceTreeTest, EachClassAcceptsWithItsOwnVisit) {
  const ResourceNodeData leaf;
  const ResourceNodeDirectory directory;
  const ResourceTree tree(nullptr);
  const VersionResource version;
  const StringFileInfo strings;
  const VarFileInfo vars;
  const VersionStringTable table;
  const IconEntry icon;
  const DialogTemplateEx extended;
  const DialogTemplateRegular regular;
  // Held as Object pointers, so accept has to dispatch virtually. The empty node is expected under
  // the plain ResourceNode visit, having no overload of its own here.
  const std::pair<const Object*, const char*> cases[] = {
      {&ResourceNodeEmpty::instance(), "ResourceNode"},
      {&leaf, "ResourceNodeData"},
      {&directory, "ResourceNodeDirectory"},
      {&tree, "ResourceTree"},
      {&version, "VersionResource"},
      {&strings, "StringFileInfo"},
      {&vars, "VarFileInfo"},
      {&table, "VersionStringTable"},
      {&icon, "IconEntry"},
      {&extended, "DialogTemplateEx"},
      {&regular, "DialogTemplateRegular"},
  };
  for (const auto& [object, name] : cases) {
    // A new recorder for each object, so that a name left by the previous one cannot make a silent
    // accept pass.
    VisitRecorder recorder;
    object->accept(recorder);
    EXPECT_EQ(recorder.seen, name);
  }
}

}  // namespace
}  // namespace morv::pe
