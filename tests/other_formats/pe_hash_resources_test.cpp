// The PE structural hash over the resource model: nodes, the tree's queries, version
// resources, icons and dialogs.
#include <gtest/gtest.h>

#include <cstring>

#include "core/hash.hpp"
#include "other_formats/pe/dialog_parser.hpp"
#include "other_formats/pe/dialog_template.hpp"
#include "other_formats/pe/icon_entry.hpp"
#include "other_formats/pe/resource_node.hpp"
#include "other_formats/pe/resource_tree.hpp"
#include "other_formats/pe/version_resource.hpp"
#include "other_formats/pe_hash.hpp"
#include "parser/log_capture.hpp"
#include "support/hash_changes.hpp"

namespace morv::pe {
namespace {

// The hash-change tables and leaf folds.
using namespace test;

// Hashes one object with the PE visitor, giving a number that can be compared with a Hash fed by
// hand.
uint32_t pe_value(const Object& object) { return test::value_of<PeHash>(object); }

// The name counts only when the id carries the NAMED_ID bit. The first half changes one member at
// a time, and the second half rebuilds the exact feed to fix its order.
TEST(PeHashResources, NodeNameEntersOnlyForNamedIds) {
  // A builder and not a shared node, so each row of the change table can start from an unmodified
  // directory.
  auto named = [] {
    auto node = std::make_unique<ResourceNodeDirectory>(ResourceNode::NAMED_ID | 1);
    node->set_name(u"ICONS");
    return node;
  };
  expect_each_change_differs<ResourceNodeDirectory>(
      named, {{"name", [](auto& n) { n.set_name(u"OTHER"); }},
              {"id", [](auto& n) { n.set_id(ResourceNode::NAMED_ID | 2); }},
              {"child", [](auto& n) { n.add_child(std::make_unique<ResourceNodeData>(1)); }},
              {"characteristics", [](auto& n) { n.set_characteristics(1); }},
              {"time_stamp", [](auto& n) { n.set_time_stamp(1); }},
              {"major_version", [](auto& n) { n.set_major_version(1); }},
              {"minor_version", [](auto& n) { n.set_minor_version(1); }},
              {"named entries", [](auto& n) { n.set_number_of_named_entries(1); }},
              {"id entries", [](auto& n) { n.set_number_of_id_entries(1); }}});
  // Id 5 lacks the NAMED_ID bit, so the name set here must leave the hash alone even though the
  // node stores one.
  auto numbered = [] {
    auto node = std::make_unique<ResourceNodeDirectory>(5);
    node->set_name(u"ICONS");
    return node;
  };
  expect_each_change_ignored<ResourceNodeDirectory>(numbered,
                                                    {{"name", [](auto& n) { n.set_name(u"OTHER"); }}});

  // The stamp 9 and the count 2 differ from the zeros around them, which makes their positions in
  // the feed visible.
  ResourceNodeDirectory directory(ResourceNode::NAMED_ID | 1);
  directory.set_name(u"ICONS");
  directory.set_time_stamp(9);
  directory.set_number_of_id_entries(2);
  // The directory takes ownership of the leaf, and the returned pointer is used below to hash that
  // leaf on its own.
  ResourceNode* child =
      directory.add_child(std::make_unique<ResourceNodeData>(0x409, std::vector<uint8_t>{1, 2}, 1252));
  Hash data_expected = folded({0x409});
  // A data leaf feeds its id, then the 1252 given as third constructor argument, then its bytes,
  // which is not the order of the constructor arguments.
  data_expected.process(size_t{1252}).process(std::vector<uint8_t>{1, 2});
  EXPECT_EQ(pe_value(*child), data_expected.value());
  Hash expected = folded({ResourceNode::NAMED_ID | 1});
  expected.process(std::u16string(u"ICONS")).process(*child);
  // The directory's own numbers follow its children: characteristics, time stamp 9, major and
  // minor version, named entries, id entries 2. One child was added after the count was set to 2,
  // so the expected 2 also shows that add_child leaves the stored count alone.
  for (size_t v : {0, 9, 0, 0, 0, 2}) expected.process(v);
  EXPECT_EQ(pe_value(directory), expected.value());
}

// Builds a table with a single key and value under a fixed type and table key, so callers vary
// just the strings that should matter.
VersionStringTable string_table(std::u16string key, std::u16string value) {
  VersionStringTable table;
  table.set_type(1);
  table.set_key(u"040904B0");
  table.add_entry({std::move(key), std::move(value)});
  return table;
}

// Grows one version resource in two steps: first with the fixed info alone, then with both string
// and variable info, continuing the same expected hash.
TEST(PeHashResources, VersionResourceRows) {
  VersionResource version;
  version.set_type(0);
  version.set_key(u"VS_VERSION_INFO");
  FixedFileInfo info;
  info.dwSignature = FixedFileInfo::SIGNATURE;
  info.dwFileVersionMS = 0x10002;
  info.dwFileDateLS = 7;
  version.set_fixed_file_info(info);
  Hash expected = folded({0});
  expected.process(std::u16string(u"VS_VERSION_INFO"));
  // The thirteen fixed-info fields in structure order, from the signature to the low date word 7.
  // The third is the high file version word, where 0x10002 stands for version 1.2.
  for (size_t v : {FixedFileInfo::SIGNATURE, 0u, 0x10002u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 7u})
    expected.process(v);
  EXPECT_EQ(pe_value(version), expected.value());

  StringFileInfo strings;
  strings.set_type(1);
  strings.set_key(u"StringFileInfo");
  strings.add_table(string_table(u"CompanyName", u"Acme"));
  VarFileInfo vars;
  vars.set_type(1);
  vars.set_key(u"VarFileInfo");
  vars.add_var({0, u"Translation", {0x04B00409}});
  version.set_string_file_info(strings);
  version.set_var_file_info(vars);
  // Both parts come after the fixed info, strings before variables. The earlier expectation held
  // without them, so an absent part adds nothing, not even a zero.
  expected.process(strings).process(vars);
  EXPECT_EQ(pe_value(version), expected.value());

  Hash strings_expected = folded({1});
  strings_expected.process(std::u16string(u"StringFileInfo"));
  // The table's type 1 and key 040904B0 are missing from this feed: after the type and key of the
  // enclosing block come the entry's key and value directly.
  strings_expected.process(std::u16string(u"CompanyName")).process(std::u16string(u"Acme"));
  EXPECT_EQ(pe_value(strings), strings_expected.value());
  Hash vars_expected = folded({1});
  // As with string tables, a variable contributes its values only, so the 0 and the name
  // Translation given to add_var do not appear.
  vars_expected.process(std::u16string(u"VarFileInfo")).process(size_t{0x04B00409});
  EXPECT_EQ(pe_value(vars), vars_expected.value());

  // Only the strings of a table enter, never its own type and key.
  VersionStringTable other_key = string_table(u"CompanyName", u"Acme");
  other_key.set_key(u"041104B0");
  other_key.set_type(0);
  EXPECT_EQ(pe_value(other_key), pe_value(string_table(u"CompanyName", u"Acme")));
  // Guards against a hash that ignores tables altogether, which would also satisfy the equality
  // before it.
  EXPECT_NE(pe_value(string_table(u"CompanyName", u"Other")), pe_value(other_key));
  StringFileInfo strings_other_key;
  strings_other_key.set_type(1);
  strings_other_key.set_key(u"StringFileInfo");
  strings_other_key.add_table(other_key);
  // Repeats the check one level up, so a table's key cannot enter through the enclosing block
  // either.
  EXPECT_EQ(pe_value(strings_other_key), pe_value(strings));
  VarFileInfo vars_other_key;
  vars_other_key.set_type(1);
  vars_other_key.set_key(u"VarFileInfo");
  vars_other_key.add_var({1, u"Other", {0x04B00409}});
  EXPECT_EQ(pe_value(vars_other_key), pe_value(vars));
}

// The expected order is id, language, sublanguage, width, height, colour count, reserved byte,
// planes, bit count and then pixels. The size 0x100 from the record is not fed, and it need not
// match the single pixel byte set here.
TEST(PeHashResources, IconEntryFeedsItsIdFirst) {
  // GRPICONDIRENTRY: 16x32, 4 colours, planes 1, 8 bits, 0x100 bytes, nID 1.
  const IconEntry::record_t record{16, 32, 4, 0, 1, 0, 8, 0, 0x00, 0x01, 0, 0, 1, 0};
  IconEntry icon(record);
  icon.set_language(9);
  icon.set_sublanguage(1);
  icon.set_pixels({0xFF});
  // The id is the last little-endian word of the record, bytes 1 and 0, giving 1. The check comes
  // first because the expected feed starts with it.
  ASSERT_EQ(icon.id(), 1u);
  Hash expected = folded({1, 9, 1, 16, 32, 4, 0, 1, 8});
  expected.process(std::vector<uint8_t>{0xFF});
  EXPECT_EQ(pe_value(icon), expected.value());
}

// A menu, class or title can be given by ordinal or by name, and both slots are always fed,
// ordinal first. A missing ordinal gives 0 and a missing name gives an empty string, so the feed
// keeps its shape.
TEST(PeHashResources, DialogsFeedZeroForAMissingOrdinal) {
  DialogTemplateEx dialog;
  dialog.set_help_id(3);
  dialog.set_style(0x80C800C0);
  dialog.set_geometry(-1, 2, 100, 50);
  dialog.set_font(8, 400, true, 1, u"MS Shell Dlg");
  dialog.menu().name = u"MENU";
  DialogItemEx item;
  item.set_help_id(4);
  item.set_id(-1);
  item.window_class().ordinal = uint16_t{0x80};
  item.title().name = u"OK";
  item.set_creation_data({9});
  dialog.add_item(item);

  // Help id, style, extended style, position, size and point size. The x of -1 enters widened with
  // its sign, hence the cast to size_t.
  Hash expected = folded({3, 0x80C800C0, 0, static_cast<size_t>(-1), 2, 100, 50, 8});
  expected.process(std::u16string(u"MS Shell Dlg"));
  // The two ones are the italic flag and the character set, followed by weight 400. The closing 0
  // is the ordinal the menu does not have, just before its name.
  for (size_t v : {1, 1, 400, 0}) expected.process(v);
  expected.process(std::u16string(u"MENU"));
  // Item help id 4 and id -1 come first, then six zeros for both styles and the untouched
  // geometry, then class ordinal 0x80. The empty class name, title ordinal 0 and title name follow
  // below.
  for (size_t v : {size_t{4}, static_cast<size_t>(-1), size_t{0}, size_t{0}, size_t{0}, size_t{0}, size_t{0},
                   size_t{0}, size_t{0x80}})
    expected.process(v);
  expected.process(std::u16string()).process(size_t{0}).process(std::u16string(u"OK"));
  expected.process(std::vector<uint8_t>{9});
  EXPECT_EQ(pe_value(dialog), expected.value());

  DialogTemplateRegular regular;
  regular.set_style(1);
  regular.set_geometry(1, 2, 3, 4);
  regular.set_font(9, u"Tahoma");
  regular.menu().ordinal = uint16_t{7};
  DialogItemRegular control;
  control.set_id(5);
  control.set_creation_data({});
  regular.add_item(control);
  // The regular form has no help id, and its font adds just the point size 9 and the typeface. The
  // menu is the reverse of the case above: ordinal 7, then an empty name.
  expected = folded({1, 0, 1, 2, 3, 4, 9});
  expected.process(std::u16string(u"Tahoma")).process(size_t{7}).process(std::u16string());
  // Id 5, two styles, four geometry values and a class ordinal of 0. An empty creation data vector
  // is still fed at the end of the item.
  for (size_t v : {5, 0, 0, 0, 0, 0, 0, 0}) expected.process(v);
  expected.process(std::u16string())
      .process(size_t{0})
      .process(std::u16string())
      .process(std::vector<uint8_t>{});
  EXPECT_EQ(pe_value(regular), expected.value());

  // The template's own class and title are not fed.
  expect_each_change_ignored<DialogTemplateRegular>(test::copies_of(regular),
                                                    {{"class", [](auto& d) { d.window_class().name = u"X"; }},
                                                     {"title", [](auto& d) { d.set_title(u"T"); }}});
}

// A type node holding one resource with one language leaf.
std::unique_ptr<ResourceNode> resource_type(uint32_t type, std::vector<uint8_t> bytes) {
  // Builds the usual three levels: type, then resource id 1, then language 0x409 holding the
  // bytes. Children are moved into their parents, so the returned node owns the whole branch.
  auto node = std::make_unique<ResourceNodeDirectory>(type);
  auto resource = std::make_unique<ResourceNodeDirectory>(1);
  resource->add_child(std::make_unique<ResourceNodeData>(0x409, std::move(bytes)));
  node->add_child(std::move(resource));
  return node;
}

// The tree adds no feed for its raw nodes, only for what its queries return. One root grows step
// by step while the expected hash is extended alongside.
TEST(PeHashResources, TreeFeedsWhatItsQueriesFind) {
  ResourceNodeDirectory root;
  // The tree refers to root by pointer, so branches added later are seen through the same tree
  // object, and root has to outlive it.
  const ResourceTree tree(&root);
  EXPECT_EQ(pe_value(tree), 0u);

  // A group-icon type without an icon type: the icons query is not run, so nothing is logged.
  root.add_child(resource_type(14, {0, 0, 1, 0, 0, 0}));
  // Type 14 is the Windows group-icon type, and the icon images themselves would sit under type 3,
  // which this root lacks.
  test::LogCapture log;
  EXPECT_EQ(pe_value(tree), 0u);
  EXPECT_TRUE(log.lines().empty());

  // Type 24 is the manifest type. Its bytes enter as one string, not as a byte vector.
  root.add_child(resource_type(24, {'<', 'a', '/', '>'}));
  Hash expected;
  expected.process(std::string("<a/>"));
  EXPECT_EQ(pe_value(tree), expected.value());

  // DLGTEMPLATE without a font: style, extended style, no items, geometry, no menu, class or title.
  std::vector<uint8_t> dialog(24, 0);
  // Byte 14 is the low byte of the width, after two 4-byte styles, the 2-byte item count and the
  // 2-byte x and y, so the width is 100. The zero style has no font flag, and the 24 bytes end
  // with three empty words for menu, class and title.
  dialog[14] = 100;
  root.add_child(resource_type(5, dialog));
  // resource_type received its own copy of the bytes, so the local vector can still be parsed here
  // to get the object the tree is expected to feed.
  const auto parsed = parse_dialogs(dialog.data(), dialog.size());
  ASSERT_EQ(parsed.size(), 1u);
  // The dialog comes after the manifest in the feed although its type number 5 is lower than 24:
  // the order is that of the queries, not of the ids.
  expected.process(*parsed[0]);
  EXPECT_EQ(pe_value(tree), expected.value());
}

}  // namespace
}  // namespace morv::pe
