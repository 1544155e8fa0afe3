#include "other_formats/pe/distinguished_name.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace morv::pe {
namespace {

using Bytes = std::vector<unsigned char>;

const Bytes CN{0x55, 0x04, 0x03};
const Bytes O{0x55, 0x04, 0x0A};
const Bytes OU{0x55, 0x04, 0x0B};
// 1.2.840.113549.1.9.20: no short name in mbed TLS, but a row of the OID table.
const Bytes FRIENDLY_NAME{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x14};
// 1.2.3.4.5: in neither.
const Bytes UNNAMED{0x2A, 0x03, 0x04, 0x05};
// An empty OID stands for an entry whose OID pointer is null.
const Bytes NO_OID{};

struct Entry {
  Bytes oid;
  std::string value;
  bool merged = false;
};

// Owns the bytes and links the entries the way mbed TLS's parser does.
class NameList {
 public:
  explicit NameList(std::vector<Entry> entries) : entries_(std::move(entries)) {
    nodes_.resize(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
      mbedtls_x509_name& node = nodes_[i];
      std::memset(&node, 0, sizeof node);
      Entry& e = entries_[i];
      node.oid.len = e.oid.size();
      node.oid.p = e.oid.empty() ? nullptr : e.oid.data();
      node.val.len = e.value.size();
      node.val.p = reinterpret_cast<unsigned char*>(e.value.data());
      node.next_merged = e.merged ? 1 : 0;
      node.next = i + 1 < entries_.size() ? &nodes_[i + 1] : nullptr;
    }
  }
  const mbedtls_x509_name* head() const { return nodes_.data(); }

  std::string format(size_t size = 1024) const {
    std::vector<char> buffer(size, 'X');
    format_distinguished_name(buffer.data(), size, head());
    return std::string(buffer.data());
  }

 private:
  std::vector<Entry> entries_;
  std::vector<mbedtls_x509_name> nodes_;
};

TEST(DistinguishedName, SeparatorsAndNames) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string expected;
  };
  const Case cases[] = {
      {"one entry", {{CN, "host"}}, "CN=host"},
      {"own RDNs", {{CN, "a"}, {O, "b"}, {OU, "c"}}, "CN=a, O=b, OU=c"},
      {"merged RDN", {{CN, "a", true}, {OU, "b"}, {O, "c"}}, "CN=a + OU=b, O=c"},
      {"table name and dotted fallback",
       {{FRIENDLY_NAME, "x"}, {UNNAMED, "y"}},
       "FRIENDLY_NAME_(FOR_PKCS_#12)=x, 1.2.3.4.5=y"},
      {"head without OID", {{NO_OID, "lost"}, {CN, "a"}}, ", CN=a"},
      {"skipped entry keeps the flag", {{CN, "a", true}, {NO_OID, "lost"}, {OU, "b"}}, "CN=a + OU=b"},
      {"empty list", {{NO_OID, ""}}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameList(c.entries).format(), c.expected) << c.what;
  }
}

TEST(DistinguishedName, ValueBytes) {
  const std::string long_value(300, 'v');
  const std::string a254(254, 'a');
  const std::string a253(253, 'a');
  struct Case {
    const char* what;
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"every escaped byte", ",=+<>#;\"\\", "\\,\\=\\+\\<\\>\\#\\;\\\"\\\\"},
      {"NUL and control bytes dropped", std::string("a\nb\0c\x1f\x7f\xff", 8), "abc\x7f\xff"},
      {"capped at 255 bytes", long_value, std::string(255, 'v')},
      {"escape in the last slot ends the value", a254 + ",tail", a254},
      {"escape before the last slot", a253 + ",b", a253 + "\\,b"},
      // The cap counts input bytes, so a dropped byte still uses a slot.
      {"dropped bytes count", "\n" + a253 + "bc", a253 + "b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NameList({{CN, c.value}}).format(2048), "CN=" + c.expected) << c.what;
  }
}

TEST(DistinguishedName, CutAtTheBufferSize) {
  const NameList list({{CN, "abcdefghij"}, {O, "org"}});
  EXPECT_EQ(list.format(10), "CN=abcdef");
  // The separator fits, the next name is cut where the space runs out.
  EXPECT_EQ(list.format(17), "CN=abcdefghij, O");
  EXPECT_EQ(list.format(18), "CN=abcdefghij, O=");

  std::vector<char> buffer(5, 'X');
  EXPECT_LT(format_distinguished_name(buffer.data(), buffer.size(), list.head()), 0);
  EXPECT_STREQ(buffer.data(), "CN=a");
  EXPECT_EQ(format_distinguished_name(buffer.data(), 0, list.head()), -1);
  EXPECT_EQ(buffer[0], 'C');
}

TEST(DistinguishedName, UnconvertibleOidEndsThePrinting) {
  // Forty 127 arcs make a dotted text longer than the 64 bytes the printer allows.
  const Bytes long_oid(41, 0x7F);
  const NameList list({{CN, "a"}, {long_oid, "b"}, {O, "c"}});
  EXPECT_EQ(list.format(), "CN=a, ");
}

}  // namespace
}  // namespace morv::pe
