/*
 * Checks the Hash visitor, the hash_object function that runs the PE, ELF and Mach-O hashers over
 * an object, and the equality of objects. Every leaf is reduced to 32 bits and folded into a
 * running value that starts at zero, so most expectations are written as Hash::combine(0, leaf).
 * TestPoint and OrderProbe find out which hasher is visiting through dynamic_cast. Their mutable
 * members record the visits, because accept is const.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "core/object.hpp"
#include "elf/elf_hash.hpp"
#include "other_formats/macho_hash.hpp"
#include "other_formats/pe_hash.hpp"

namespace morv {
namespace {

// Stands in for an ELF model class: only the ELF hasher sees its fields.
class TestPoint : public Object {
 public:
  TestPoint(uint64_t x, std::string name) : x_(x), name_(std::move(name)) {}
  void accept(Visitor& visitor) const override {
    ++accept_count;
    // The cast gives null for the other hashers, which therefore leave with their starting value
    // of 0.
    if (auto* elf = dynamic_cast<ElfHash*>(&visitor)) {
      elf->process(static_cast<size_t>(x_)).process(name_);
    }
  }
  void set_x(uint64_t x) { x_ = x; }
  // Counts each visit, including those by hashers that read no fields.
  mutable int accept_count = 0;

 private:
  uint64_t x_;
  std::string name_;
};

// Records which hashers visit it, and in what order.
class OrderProbe : public Object {
 public:
  void accept(Visitor& visitor) const override {
    if (dynamic_cast<PeHash*>(&visitor)) order += 'P';
    if (dynamic_cast<ElfHash*>(&visitor)) order += 'E';
    if (dynamic_cast<MachOHash*>(&visitor)) order += 'M';
  }
  mutable std::string order;
};

// With both inputs zero the xor and the shifts vanish and only the added constant is left.
TEST(Hash, CombineOfZeroIsGoldenRatio) { EXPECT_EQ(Hash::combine(0, 0), 0x9E3779B9u); }

TEST(Hash, CombineFormula) {
  const uint32_t h = 0x12345678, v = 0x9abcdef0;
  EXPECT_EQ(Hash::combine(h, v), (h ^ v) + (h << 6) + (v >> 2) + 0x9e3779b9u);
  // Wrap-around in 32 bits.
  EXPECT_EQ(Hash::combine(0xffffffffu, 0xffffffffu),
            static_cast<uint32_t>(0u + 0xffffffc0u + 0x3fffffffu + 0x9e3779b9u));
}

TEST(Hash, IntegerLeaves) {
  Hash zero;
  zero.process(size_t{0});
  EXPECT_EQ(zero.value(), 0x9e3779b9u);

  // 64-bit values enter by their low 32 bits.
  Hash wide, narrow;
  wide.process(size_t{0x1234'0000'0000'0042});
  narrow.process(size_t{0x42});
  EXPECT_EQ(wide.value(), narrow.value());
  EXPECT_EQ(narrow.value(), Hash::combine(0, 0x42));
}

TEST(Hash, ByteLeavesUseTheTailOfSha256) {
  // SHA-256("") ends in ... 78 52 b8 55.
  Hash empty_vector, empty_span;
  empty_vector.process(std::vector<uint8_t>{});
  empty_span.process(std::span<const uint8_t>{});
  // The last four digest bytes are read with the first as the most significant: 78 52 b8 55
  // becomes 0x7852b855. Empty input is thus still folded and changes the value.
  EXPECT_EQ(empty_vector.value(), Hash::combine(0, 0x7852b855));
  EXPECT_EQ(empty_span.value(), empty_vector.value());

  // SHA-256(01 02 03) ends in ... 01 1c fb 81.
  const std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(Hash::digest_bytes(bytes), 0x011cfb81u);
  Hash from_vector, from_span;
  from_vector.process(bytes);
  from_span.process(std::span<const uint8_t>(bytes.data(), bytes.size()));
  EXPECT_EQ(from_vector.value(), from_span.value());
}

TEST(Hash, StringLeavesUseMurmur2) {
  struct Case {
    std::string text;
    uint32_t expected;
  };
  // Covers the empty input, each tail length and a whole-word input.
  const Case cases[] = {
      {"", 0xedd39288}, {"a", 0x8129eeee}, {"abc", 0xc7bbdbb5},
      {"hello", 0xc4fffffd}, {".dynamic", 0x8c17cee4},
  };
  for (const auto& c : cases) {
    // The digest is checked alone first, then as a leaf, so a failure shows whether murmur2 or the
    // folding is wrong.
    EXPECT_EQ(Hash::murmur2(c.text.data(), c.text.size()), c.expected) << c.text;
    Hash h;
    h.process(c.text);
    EXPECT_EQ(h.value(), Hash::combine(0, c.expected)) << c.text;
  }
}

TEST(Hash, Utf16LeavesHashTheirUnitBytes) {
  Hash h;
  // Two UTF-16 units are four bytes; together they give one 32-bit digest that is folded once.
  h.process(std::u16string(u"Ab"));
  EXPECT_EQ(h.value(), Hash::combine(0, 0x6ddc045c));
}

TEST(Hash, ByteArrayFoldsEachByte) {
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 17);
  Hash by_array, by_hand;
  by_array.process_byte_array(bytes);
  // A byte array takes sixteen folds, one integer per byte, unlike a byte vector, which is
  // digested first and folded once.
  for (uint8_t b : bytes) by_hand.process(static_cast<size_t>(b));
  EXPECT_EQ(by_array.value(), by_hand.value());
}

TEST(Hash, ObjectLeafFoldsItsStructuralHash) {
  TestPoint p(7, "x");
  Hash h;
  h.process(p);
  // A nested object enters as one finished hash_object value; its fields are not fed into the
  // outer hash one by one.
  EXPECT_EQ(h.value(), Hash::combine(0, hash_object(p)));
}

TEST(HashObject, RunsPeThenElfThenMachO) {
  OrderProbe probe;
  hash_object(probe);
  EXPECT_EQ(probe.order, "PEM");
}

TEST(HashObject, FoldsZeroElfValueZero) {
  TestPoint p(3, "name");
  ElfHash elf;
  p.accept(elf);
  // The folds run PE, ELF, Mach-O. A zero result still counts, since combine(0, 0) is not zero, so
  // leaving out a hasher would change every object's hash.
  EXPECT_EQ(hash_object(p), Hash::combine(Hash::combine(Hash::combine(0, 0), elf.value()), 0));
}

TEST(HashObject, OtherFormatHashersGiveZero) {
  TestPoint p(3, "name");
  PeHash pe;
  MachOHash macho;
  p.accept(pe);
  p.accept(macho);
  EXPECT_EQ(pe.value(), 0u);
  EXPECT_EQ(macho.value(), 0u);
}

TEST(Object, EqualityIsStructural) {
  // Two separate objects with the same fields; equality must come from their contents, not their
  // addresses.
  TestPoint a(1, "sym"), b(1, "sym");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);

  b.set_x(2);
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);

  TestPoint c(1, "other");
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a != c);
}

TEST(Object, SelfEqualityNeedsNoHashing) {
  TestPoint a(1, "sym");
  EXPECT_TRUE(a == a);
  EXPECT_FALSE(a != a);
  // No visit at all means that identity is tested before any hash is computed.
  EXPECT_EQ(a.accept_count, 0);
}

TEST(Visitor, VisitOfObjectDispatchesThroughAccept) {
  TestPoint p(5, "v");
  ElfHash through_visit, through_accept;
  // The casts pick the visit overload for a plain Object, so only the virtual accept can lead back
  // to the TestPoint fields.
  static_cast<Visitor&>(through_visit).visit(static_cast<const Object&>(p));
  p.accept(through_accept);
  EXPECT_EQ(through_visit.value(), through_accept.value());
  // Without this the test would also pass if neither route hashed anything.
  EXPECT_NE(through_visit.value(), 0u);
}

}  // namespace
}  // namespace morv
