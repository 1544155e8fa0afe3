#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/text.hpp"
#include "other_formats/pe/resource_node.hpp"
#include "other_formats/pe/version_resource_parser.hpp"
#include "pe/pe_bytes.hpp"
#include "pe/resource_log.hpp"

namespace morv::pe {
namespace {

using test::PeBytes;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// One version block: header, key, value and children, each child at a multiple of 4.
// wLength covers everything written unless `length` says otherwise.
Bytes block(const std::u16string& key, uint16_t value_length, const Bytes& value = {},
            const std::vector<Bytes>& children = {}, uint16_t type = 0, int length = -1) {
  PeBytes b;
  b.u16(0).u16(value_length).u16(type).str(key).align(4).append(value);
  for (const Bytes& child : children) {
    b.align(4).append(child);
  }
  b.patch16(0, length < 0 ? static_cast<uint16_t>(b.size()) : static_cast<uint16_t>(length));
  return b;
}

// A String block: its value's length in units and the value text.
Bytes string_block(const std::u16string& key, const std::u16string& value) {
  PeBytes v;
  v.str(value);
  return block(key, static_cast<uint16_t>(value.size() + 1), v, {}, 1);
}

Bytes string_file_info(const std::vector<Bytes>& tables) { return block(u"StringFileInfo", 0, {}, tables, 1); }
Bytes string_table(const std::u16string& key, const std::vector<Bytes>& strings) {
  return block(key, 0, {}, strings, 1);
}

Bytes translation(const std::vector<uint32_t>& values, int value_length = -1) {
  PeBytes v;
  for (uint32_t value : values) {
    v.u32(value);
  }
  const auto n = static_cast<uint16_t>(value_length < 0 ? 4 * values.size() : value_length);
  return block(u"Translation", n, v);
}
Bytes var_file_info(const std::vector<Bytes>& vars) { return block(u"VarFileInfo", 0, {}, vars, 1); }

Bytes fixed_file_info(uint32_t signature = 0xFEEF04BD) {
  PeBytes v;
  v.u32(signature);
  for (uint32_t i = 1; i < 13; ++i) {
    v.u32(0x100 + i);
  }
  return v;
}

Bytes version_info(const std::vector<Bytes>& children, const Bytes& fixed = fixed_file_info()) {
  return block(u"VS_VERSION_INFO", static_cast<uint16_t>(fixed.size()), fixed, children);
}

Result<VersionResource> parse(const Bytes& bytes) { return parse_version_resource(ResourceNodeData(1, bytes)); }

std::string utf8(const std::u16string& text) { return u16_to_utf8(text, false); }

class VersionResourceTest : public test::ResourceLogTest {};

TEST_F(VersionResourceTest, ReadsFixedInfoStringsAndTranslations) {
  const Bytes bytes = version_info(
      {string_file_info({string_table(u"040904b0", {string_block(u"CompanyName", u"Morv"),
                                                    string_block(u"FileVersion", u"1.2.3")})}),
       var_file_info({translation({0x04b00409, 0x04e40409})})});
  Result<VersionResource> version = parse(bytes);
  ASSERT_TRUE(version);
  EXPECT_EQ(log(), Lines{});
  EXPECT_EQ(version->type(), 0);
  EXPECT_EQ(version->key(), u"VS_VERSION_INFO");
  const FixedFileInfo& fixed = version->fixed_file_info();
  EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed.dwStrucVersion, 0x101u);
  EXPECT_EQ(fixed.dwFileDateLS, 0x10cu);

  ASSERT_TRUE(version->string_file_info());
  const StringFileInfo& strings = *version->string_file_info();
  EXPECT_EQ(strings.type(), 1);
  EXPECT_EQ(strings.key(), u"StringFileInfo");
  ASSERT_EQ(strings.tables().size(), 1u);
  const VersionStringTable& table = strings.tables()[0];
  EXPECT_EQ(table.key(), u"040904b0");
  ASSERT_EQ(table.entries().size(), 2u);
  EXPECT_EQ(utf8(table.entries()[0].key), "CompanyName");
  EXPECT_EQ(utf8(table.entries()[0].value), "Morv");
  EXPECT_EQ(utf8(table.entries()[1].key), "FileVersion");
  EXPECT_EQ(utf8(table.entries()[1].value), "1.2.3");

  ASSERT_TRUE(version->var_file_info());
  const VarFileInfo& vars = *version->var_file_info();
  EXPECT_EQ(vars.key(), u"VarFileInfo");
  ASSERT_EQ(vars.vars().size(), 1u);
  EXPECT_EQ(vars.vars()[0].key, u"Translation");
  EXPECT_EQ(vars.vars()[0].values, (std::vector<uint32_t>{0x04b00409, 0x04e40409}));
}

// Faults of the root's own header, key or value fail the whole resource.
TEST_F(VersionResourceTest, RootFaultsFailTheParse) {
  struct Case {
    const char* what;
    Bytes bytes;
    ErrorCode error;
    Lines log;
  };
  Bytes past_end = version_info({});
  past_end.resize(past_end.size() - 4);  // the value claims 52 bytes, 48 are left
  const Case cases[] = {
      {"no bytes", {}, ErrorCode::MALFORMED, {}},
      {"header cut", {0x10, 0x00, 0x00, 0x00}, ErrorCode::READ_FAILED, {}},
      {"wType 2", block(u"VS_VERSION_INFO", 0, {}, {}, 2), ErrorCode::MALFORMED,
       {"warning: VS_VERSIONINFO.wType should be 0 or 1. Got: 2"}},
      {"wrong key", block(u"VS_VERSION_INFX", 0), ErrorCode::MALFORMED,
       {"warning: VS_VERSIONINFO.szKey should be 'VS_VERSION_INFO'. Got: VS_VERSION_INFX"}},
      {"value past the end", past_end, ErrorCode::READ_FAILED, {}},
  };
  for (const Case& c : cases) {
    clear_log();
    Result<VersionResource> version = parse(c.bytes);
    ASSERT_FALSE(version) << c.what;
    EXPECT_EQ(version.error(), c.error) << c.what;
    EXPECT_EQ(log(), c.log) << c.what;
  }
}

TEST_F(VersionResourceTest, FixedFileInfoValue) {
  const Bytes empty = block(u"VS_VERSION_INFO", 0);
  Result<VersionResource> version = parse(empty);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->fixed_file_info().dwSignature, 0u);
  EXPECT_EQ(version->fixed_file_info().dwFileDateLS, 0u);
  // Without children the second child's length cannot be read.
  EXPECT_EQ(log(), (Lines{"warning: Failed to parse 'VS_VERSIONINFO' children"}));

  clear_log();
  Bytes short_value = fixed_file_info();
  short_value.resize(20);
  version = parse(version_info({var_file_info({translation({1})}), var_file_info({translation({2})})}, short_value));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->fixed_file_info().dwSignature, 0u);
  EXPECT_EQ(log(), (Lines{"warning: Failed to parse the 'VS_FIXEDFILEINFO' structure"}));

  clear_log();
  version = parse(version_info({var_file_info({}), var_file_info({})}, fixed_file_info(0x12345678)));
  ASSERT_TRUE(version);
  EXPECT_EQ(version->fixed_file_info().dwSignature, 0x12345678u);
  EXPECT_EQ(version->fixed_file_info().dwFileDateLS, 0x10cu);
  EXPECT_EQ(log(), (Lines{"warning: VS_FIXEDFILEINFO.dwSignature: expecting 0xfeef04bd, got: 0x12345678"}));
}

TEST_F(VersionResourceTest, ChildBlocks) {
  // The bytes end after one child: it stays, and the second one's length cannot be read.
  Result<VersionResource> version = parse(version_info({string_file_info({})}));
  ASSERT_TRUE(version);
  EXPECT_TRUE(version->string_file_info());
  EXPECT_FALSE(version->var_file_info());
  EXPECT_EQ(version->var_file_info().error(), ErrorCode::LOOKUP_FAILED);
  EXPECT_EQ(log(), (Lines{"warning: Failed to parse 'VS_VERSIONINFO' children"}));

  // A first child of length 0 is an empty block, and the same bytes are the second child.
  clear_log();
  const Bytes empty_child = {0, 0, 0, 0, 0, 0, 0, 0};
  version = parse(version_info({empty_child}));
  ASSERT_TRUE(version);
  EXPECT_EQ(log(), (Lines{"warning: Failed to parse the first child", "warning: Failed to parse the second child"}));

  // The second of two VarFileInfo children replaces the first.
  clear_log();
  version = parse(version_info({var_file_info({translation({1})}), var_file_info({translation({2})})}));
  ASSERT_TRUE(version);
  ASSERT_TRUE(version->var_file_info());
  EXPECT_EQ(version->var_file_info()->vars()[0].values, std::vector<uint32_t>{2});
  EXPECT_EQ(log(), Lines{});

  // wType 2 makes a block neither kind; a third child is never read.
  clear_log();
  const Bytes odd = block(u"VarFileInfo", 0, {}, {translation({1})}, 2);
  version = parse(version_info({odd, string_file_info({}), var_file_info({translation({3})})}));
  ASSERT_TRUE(version);
  EXPECT_FALSE(version->var_file_info());
  EXPECT_TRUE(version->string_file_info());
  EXPECT_EQ(log(), (Lines{"warning: Failed to parse the first child"}));

  // A child whose wLength runs past the end of the bytes.
  clear_log();
  Bytes cut = version_info({string_file_info({}), var_file_info({translation({1})})});
  cut.resize(cut.size() - 2);
  version = parse(cut);
  ASSERT_TRUE(version);
  EXPECT_TRUE(version->string_file_info());
  EXPECT_FALSE(version->var_file_info());
  EXPECT_EQ(log(), (Lines{"warning: Failed to parse 'VS_VERSIONINFO' children"}));
}

TEST_F(VersionResourceTest, VarValues) {
  struct Case {
    const char* what;
    Bytes var;
    std::vector<uint32_t> values;
    Lines log;
  };
  // wValueLength 8 with four value bytes: the var's own wLength covers only what is there.
  const Case cases[] = {
      {"wValueLength 6", translation({7, 8}, 6), {7}, {}},
      {"wValueLength 2", translation({7}, 2), {}, {}},
      {"values cut", translation({7}, 8), {7}, {"warning: Can't parse value #01"}},
  };
  for (const Case& c : cases) {
    clear_log();
    SpanStream stream(c.var.data(), c.var.size());
    Result<VersionVar> var = parse_version_var(stream);
    ASSERT_TRUE(var) << c.what;
    EXPECT_EQ(var->values, c.values) << c.what;
    EXPECT_EQ(log(), c.log) << c.what;
  }
}

TEST_F(VersionResourceTest, VarFileInfoLoop) {
  // A var with another key ends the loop, and the vars before it stay.
  const Bytes bytes = var_file_info({translation({1}), block(u"Translatio", 4, {9, 0, 0, 0}), translation({2})});
  SpanStream stream(bytes.data(), bytes.size());
  Result<VarFileInfo> info = parse_var_file_info(stream);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->vars().size(), 1u);
  EXPECT_EQ(info->vars()[0].values, std::vector<uint32_t>{1});
  EXPECT_EQ(log(), (Lines{"warning: Can't parse resource var #1"}));

  // The key tests read the key and leave the position alone; wType 2 is no key.
  const Bytes odd = block(u"VarFileInfo", 0, {}, {}, 2);
  for (const Bytes* b : {&bytes, &odd}) {
    SpanStream s(b->data(), b->size());
    EXPECT_EQ(is_var_file_info(s), b == &bytes);
    EXPECT_FALSE(is_string_file_info(s));
    EXPECT_EQ(s.position(), 0u);
  }
}

TEST_F(VersionResourceTest, Strings) {
  PeBytes after_key;  // wLength ends right after the key
  after_key.u16(0).u16(4).u16(1).str(u"Empty");
  after_key.patch16(0, static_cast<uint16_t>(after_key.size()));
  PeBytes zero;  // wLength 0
  zero.u16(0).u16(0).u16(1).str(u"Never");
  const Bytes table = string_table(
      u"040904b0", {string_block(u"A", u"1"), after_key, zero, string_block(u"B", u"2")});
  SpanStream stream(table.data(), table.size());
  Result<VersionStringTable> read = parse_version_string_table(stream);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->entries().size(), 2u);
  EXPECT_EQ(utf8(read->entries()[0].value), "1");
  EXPECT_EQ(utf8(read->entries()[1].key), "Empty");
  EXPECT_EQ(read->entries()[1].value, u"");

  // The value's length comes from its NUL, and the position then goes to the block's end.
  PeBytes long_value;
  long_value.u16(0).u16(1).u16(1).str(u"K").align(4).str(u"value").u16(0x41).u16(0);
  long_value.patch16(0, static_cast<uint16_t>(long_value.size()));
  SpanStream s(long_value.bytes().data(), long_value.size());
  Result<VersionString> string = parse_version_string(s);
  ASSERT_TRUE(string);
  EXPECT_EQ(utf8(string->value), "value");
  EXPECT_EQ(s.position(), long_value.size());
  EXPECT_EQ(log(), Lines{});
}

// A second table of one StringFileInfo is read as one more string of the first: its key is
// the string's key, its first string's header the value, and its strings are skipped.
TEST_F(VersionResourceTest, SecondStringTableIsOneMoreString) {
  const Bytes bytes = version_info({string_file_info({string_table(u"040904b0", {string_block(u"A", u"1")}),
                                                      string_table(u"040704b0", {string_block(u"B", u"2")})})});
  Result<VersionResource> version = parse(bytes);
  ASSERT_TRUE(version);
  ASSERT_TRUE(version->string_file_info());
  const auto& tables = version->string_file_info()->tables();
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_EQ(tables[0].entries().size(), 2u);
  EXPECT_EQ(utf8(tables[0].entries()[1].key), "040704b0");
  // The units after the key are B's header: wLength 16, wValueLength 2, wType 1, "B".
  EXPECT_EQ(tables[0].entries()[1].value, (std::u16string{16, 2, 1, u'B'}));
}

}  // namespace
}  // namespace morv::pe
