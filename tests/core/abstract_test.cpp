/*
 * Exercises the format-independent base classes: sections, binaries, relocations, functions and
 * headers. Small subclasses supply the virtual methods, so what is checked is the behaviour of the
 * bases themselves, such as entropy over the content a subclass returns or symbol search over the
 * list it hands out. Expected values are written out by hand, and the tests share no state, since
 * each builds its own objects.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/abstract_binary.hpp"
#include "core/abstract_header.hpp"
#include "core/abstract_relocation.hpp"
#include "core/abstract_section.hpp"
#include "core/abstract_symbol.hpp"
#include "core/hash.hpp"
#include "core/logger.hpp"

namespace morv {
namespace {

// A section whose content is whatever the test gives it.
class BytesSection : public AbstractSection {
 public:
  explicit BytesSection(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // The span views the member vector, so it is valid only as long as the section; the temporaries
  // in the entropy test live to the end of their full expression, which is enough.
  std::span<const uint8_t> content() const override { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// The smallest concrete binary: a symbol list and a machine; everything else is inert.
class TestBinary : public AbstractBinary {
 public:
  // The machine number is fixed at construction and reaches the base through elf_machine(), which
  // lets a test choose it without building a real header.
  explicit TestBinary(ExeFormat format = ExeFormat::FORMAT_ELF, uint32_t machine = 0)
      : AbstractBinary(format), machine_(machine) {}

  void add_symbol(std::string name, uint64_t value) {
    // Each symbol has its own allocation, so pointers handed out earlier stay valid when the
    // vector grows.
    symbols_.push_back(std::make_unique<AbstractSymbol>(std::move(name), value, 0));
  }

  void remove_section_by_name(const std::string&, bool) override {}
  uint64_t entrypoint() const override { return 0; }
  void patch_address(uint64_t, const std::vector<uint8_t>&, AddressKind) override {}
  void patch_address_integer(uint64_t, uint64_t, size_t) override {}
  std::span<const uint8_t> get_content_from_virtual_address(uint64_t, uint64_t) const override {
    return {};
  }
  bool is_pie() const override { return false; }
  bool has_nx() const override { return false; }
  uint64_t imagebase() const override { return 0; }
  std::vector<Function> get_ctor_functions() const override { return {}; }
  // Offsets map to themselves, whatever the second argument.
  Result<uint64_t> offset_to_virtual_address(uint64_t offset, uint64_t) const override {
    return offset;
  }
  AbstractHeader get_abstract_header() const override { return {}; }
  // Returns borrowed pointers in insertion order; the binary keeps ownership. The order matters to
  // the first-match test.
  std::vector<AbstractSymbol*> get_abstract_symbols() override {
    std::vector<AbstractSymbol*> out;
    for (auto& s : symbols_) out.push_back(s.get());
    return out;
  }
  std::vector<AbstractSection*> get_abstract_sections() override { return {}; }
  std::vector<AbstractRelocation*> get_abstract_relocations() override { return {}; }
  std::vector<Function> get_exported_functions() const override { return {}; }
  std::vector<Function> get_imported_functions() const override { return {}; }
  std::vector<std::string> get_imported_libraries() const override { return {}; }

 protected:
  uint32_t elf_machine() const override { return machine_; }

 private:
  uint32_t machine_;
  std::vector<std::unique_ptr<AbstractSymbol>> symbols_;
};

class TestRelocation : public AbstractRelocation {
 public:
  explicit TestRelocation(uint64_t address) : AbstractRelocation(address, 0) {}
  void accept(Visitor&) const override {}
};

std::vector<uint8_t> all_byte_values() {
  std::vector<uint8_t> bytes(256);
  // The index is wider than a byte on purpose: a uint8_t counter would wrap from 255 to 0 and
  // never reach 256.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// Entropy is measured in bits per byte, from 0 to 8. The sign is checked apart at the end because
// EXPECT_DOUBLE_EQ treats 0.0 and -0.0 as equal.
TEST(AbstractSection, Entropy) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    double expected;
  };
  // Two values with probability 1/2 each give 2 * (1/2 * 1) = 1 bit; 256 values with probability
  // 1/256 each give 256 * (1/256 * 8) = 8 bits. Empty content must give 0 and not a division by
  // zero.
  const Case cases[] = {
      {"empty", {}, 0.0},
      {"one byte", {0x42}, 0.0},
      {"1000 equal bytes", std::vector<uint8_t>(1000, 0xaa), 0.0},
      {"two values evenly", {0, 1, 0, 1}, 1.0},
      {"every byte value once", all_byte_values(), 8.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(BytesSection(c.bytes).entropy(), c.expected) << c.what;
  }
  // The base class has no content of its own.
  EXPECT_EQ(AbstractSection().entropy(), 0.0);
  // Uniform content is a positive zero, so it never prints as "-0".
  EXPECT_FALSE(std::signbit(BytesSection(std::vector<uint8_t>(1000, 0xaa)).entropy()));
}

TEST(AbstractSection, NameStopsAtNulAndFieldsRoundTrip) {
  AbstractSection section;
  // The explicit length of 10 (5 + 1 + 4) is needed, as a string built from the bare literal would
  // already end at the NUL. name() cuts there, while name_ref() still shows all ten characters.
  section.set_name(std::string(".text\0junk", 10));
  EXPECT_EQ(section.name(), ".text");
  EXPECT_EQ(section.name_ref().size(), 10u);

  section.set_virtual_address(0x401000);
  section.set_size(0x200);
  section.set_offset(0x1000);
  section.set_content({1, 2, 3});  // the base keeps no bytes
  EXPECT_EQ(section.virtual_address(), 0x401000u);
  // The size is a field of its own: the three bytes passed to set_content leave it at 0x200.
  EXPECT_EQ(section.size(), 0x200u);
  EXPECT_EQ(section.offset(), 0x1000u);
  EXPECT_TRUE(section.content().empty());
}

// The values number the symbols in insertion order, so they reveal which duplicate was found: 2
// for "main", not 3.
TEST(AbstractBinary, GetSymbolReturnsTheFirstMatch) {
  TestBinary binary;
  binary.add_symbol("", 1);
  binary.add_symbol("main", 2);
  binary.add_symbol("main", 3);
  binary.add_symbol("", 4);

  ASSERT_NE(binary.get_symbol("main"), nullptr);
  EXPECT_EQ(binary.get_symbol("main")->value(), 2u);
  // An empty name is searched like any other and finds the first unnamed symbol; it does not mean
  // "no symbol".
  ASSERT_NE(binary.get_symbol(""), nullptr);
  EXPECT_EQ(binary.get_symbol("")->value(), 1u);
  // Names must match in full: neither a prefix nor a trailing space is accepted.
  EXPECT_EQ(binary.get_symbol("mai"), nullptr);
  EXPECT_EQ(binary.get_symbol("main "), nullptr);
}

// The machine number matters only together with the format: 43 gives 8192 for ELF but 4096 for an
// unknown format. Machine 0 gets 4096 as well.
TEST(AbstractBinary, DefaultPageSizeByMachine) {
  struct Case {
    ExeFormat format;
    uint32_t machine;
    uint64_t expected;
  };
  const Case cases[] = {
      {ExeFormat::FORMAT_ELF, 62, 4096},     {ExeFormat::FORMAT_ELF, 43, 8192},
      {ExeFormat::FORMAT_ELF, 258, 16384},   {ExeFormat::FORMAT_ELF, 0, 4096},
      {ExeFormat::FORMAT_UNKNOWN, 43, 4096},
  };
  for (const auto& c : cases) {
    TestBinary binary(c.format, c.machine);
    EXPECT_EQ(binary.default_page_size(), c.expected) << c.machine;
    // With no page size set on the binary, page_size() gives the default.
    EXPECT_EQ(binary.page_size(), c.expected) << c.machine;
  }
}

TEST(AbstractBinary, BaseOperations) {
  TestBinary binary;
  EXPECT_EQ(binary.format(), ExeFormat::FORMAT_ELF);
  EXPECT_EQ(binary.input_file_size(), 0u);
  binary.set_input_file_size(1234);
  EXPECT_EQ(binary.input_file_size(), 1234u);

  std::ostringstream os;
  // The qualified call bypasses virtual dispatch and reaches the base version, which writes
  // nothing and returns the same stream for chaining.
  EXPECT_EQ(&binary.AbstractBinary::print(os), &os);
  EXPECT_TRUE(os.str().empty());
}

// The base reports the missing support twice, as an error value and as a message on stderr.
TEST(AbstractBinary, FunctionAddressIsUnimplementedInTheBase) {
  TestBinary binary;
  testing::internal::CaptureStderr();
  const Result<uint64_t> address = binary.get_function_address("main");
  // Capture ends before the first assertion, so a failing ASSERT cannot leave stderr redirected
  // for later tests.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(address.has_value());
  EXPECT_EQ(address.error(), ErrorCode::UNIMPLEMENTED);
  EXPECT_NE(err.find("Not implemented for this format"), std::string::npos) << err;
}

TEST(AbstractRelocation, ComparesByAddress) {
  // low and same are distinct objects with equal addresses, so the strict comparisons must be
  // false and the inclusive ones true.
  const TestRelocation low(0x1000), same(0x1000), high(0x2000);
  EXPECT_FALSE(low < same);
  EXPECT_TRUE(low <= same);
  EXPECT_FALSE(low > same);
  EXPECT_TRUE(low >= same);

  EXPECT_TRUE(low < high);
  EXPECT_TRUE(low <= high);
  EXPECT_FALSE(low > high);
  EXPECT_FALSE(low >= high);
  EXPECT_TRUE(high > low);
  EXPECT_TRUE(high >= low);
  // Unsigned 64-bit: the top address sorts last.
  EXPECT_TRUE(low < TestRelocation(0xffff'ffff'ffff'ffff));
}

// 0x140 does not fit in one byte: 0x140 & 0xff = 0x40, so the upper bits are lost without an
// error.
TEST(AbstractRelocation, SizeKeepsTheLowByte) {
  TestRelocation reloc(0);
  reloc.set_size(0x140);
  EXPECT_EQ(reloc.size(), 0x40);
  reloc.set_address(0x10);
  EXPECT_EQ(reloc.address(), 0x10u);
}

TEST(Function, HoldsNameAddressAndFlags) {
  Function f("init", 0x1000, Function::FLAG_EXPORTED);
  EXPECT_EQ(f.name(), "init");
  EXPECT_EQ(f.address(), 0x1000u);
  EXPECT_EQ(f.value(), 0x1000u);
  EXPECT_EQ(f.size(), 0u);
  f.add_flag(Function::FLAG_CONSTRUCTOR);
  // Flags accumulate as bits: adding the constructor flag keeps the exported one, and together
  // they make 8 | 1 = 9.
  EXPECT_EQ(f.flags(), 9u);
  EXPECT_TRUE(f.has_flag(Function::FLAG_CONSTRUCTOR));
  EXPECT_FALSE(f.has_flag(Function::FLAG_IMPORTED));
}

TEST(AbstractClasses, FormatIndependentObjectsAllHashAlike) {
  // No hasher looks into the format-independent classes, so their fields never matter.
  const Function a("a", 1, Function::FLAG_EXPORTED), b("b", 2, Function::FLAG_IMPORTED);
  const AbstractHeader header;
  const AbstractSymbol symbol("s", 3, 4);
  // Built from the same combine steps instead of a literal, so the expectation follows any change
  // to the mixing function.
  const uint32_t expected = Hash::combine(Hash::combine(Hash::combine(0, 0), 0), 0);
  EXPECT_EQ(hash_object(a), expected);
  EXPECT_EQ(hash_object(header), expected);
  EXPECT_EQ(hash_object(symbol), expected);
  // The two functions differ in name, address and flags and still compare equal, so == cannot be
  // used to tell such objects apart.
  EXPECT_TRUE(a == b);
}

// A header nobody has filled in reports the "none" value of each enum, and with no mode bits set
// has_mode() is false.
TEST(AbstractHeader, DefaultsToZero) {
  const AbstractHeader header;
  EXPECT_EQ(header.architecture(), Architecture::ARCH_NONE);
  EXPECT_EQ(header.object_type(), ObjectType::OBJECT_NONE);
  EXPECT_EQ(header.endianness(), Endianness::ENDIAN_NONE);
  EXPECT_EQ(header.entrypoint(), 0u);
  EXPECT_EQ(header.modes(), 0u);
  EXPECT_FALSE(header.has_mode(MODE_64));
}

}  // namespace
}  // namespace morv
