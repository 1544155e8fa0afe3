/*
 * Decodes one record of a GNU property note into the matching GnuProperty subclass, and prints
 * such objects. The create function reads the type and data size, moves the stream past the data
 * and hands a view of just those bytes to make_property, which picks a decoder by machine and
 * type. Since the decoders see only the record's own bytes, a short record cannot draw on the next
 * one. Unreadable headers and data out of bounds give null, while data too short for its kind
 * still gives a property, with zeros or an empty list.
 */
#include "elf/notes/gnu_property.hpp"

#include <fmt/format.h>

#include <string>

#include "core/binary_stream.hpp"
#include "core/bounds.hpp"
#include "core/logger.hpp"
#include "elf/machine_type.hpp"

namespace morv {
namespace {

// pr_type values reserved for the processor-specific properties.
constexpr uint32_t PROCESSOR_MASK = 0xe0000000;
// With the mask above, only the top three bits count, so the range is 0xc0000000 to 0xdfffffff:
// 0xc0008002 is inside, 0xe0000001 is not.
constexpr uint32_t PROCESSOR_RANGE = 0xc0000000;
constexpr uint32_t GNU_PROPERTY_STACK_SIZE = 1;
constexpr uint32_t GNU_PROPERTY_NO_COPY_ON_PROTECTED = 2;
// x86 uses these same two numbers for other properties, so the machine must be tested before the
// type.
constexpr uint32_t AARCH64_FEATURE_1_AND = 0xc0000000;
constexpr uint32_t AARCH64_PAUTH = 0xc0000001;

bool is_x86(uint32_t e_machine) {
  const auto machine = static_cast<MachineType>(e_machine);
  return machine == MachineType::I386 || machine == MachineType::IAMCU || machine == MachineType::X86_64;
}

template <class T>
T read_or_zero(BinaryStream& data, uint64_t offset) {
  Result<T> value = data.peek_value<T>(offset);
  return value ? *value : T{0};
}

// The data size decides the width of the read. Any other size, such as 3, is logged and yields a
// size of 0, which the caller cannot tell from a stored 0.
std::unique_ptr<GnuProperty> make_stack_size(BinaryStream& data) {
  switch (data.size()) {
    case 1:
      return std::make_unique<GnuPropertyStackSize>(read_or_zero<uint8_t>(data, 0));
    case 2:
      return std::make_unique<GnuPropertyStackSize>(read_or_zero<uint16_t>(data, 0));
    case 4:
      return std::make_unique<GnuPropertyStackSize>(read_or_zero<uint32_t>(data, 0));
    case 8:
      return std::make_unique<GnuPropertyStackSize>(read_or_zero<uint64_t>(data, 0));
    default:
      log_error("Wrong stack size: {}", data.size());
      return std::make_unique<GnuPropertyStackSize>(0);
  }
}

// Calls `each` with every set bit of the mask, lowest first.
template <class F>
void for_each_bit(uint32_t mask, F each) {
  // The and with rest - 1 clears the lowest set bit, and the and with the two's complement
  // isolates it. Mask 0x6 calls with 0x2, then 0x4; mask 0 makes no call.
  for (uint32_t rest = mask; rest != 0; rest &= rest - 1) {
    each(rest & (~rest + 1));
  }
}

std::unique_ptr<GnuProperty> make_aarch64_features(BinaryStream& data) {
  std::vector<Aarch64Feature> features;
  Result<uint32_t> mask = data.peek_value<uint32_t>(0);
  if (mask) {
    for_each_bit(*mask, [&](uint32_t bit) {
      // Unknown bits keep an entry: mask 0x5 gives BTI, UNKNOWN.
      features.push_back(bit == 0x1 ? Aarch64Feature::BTI : bit == 0x2 ? Aarch64Feature::PAC : Aarch64Feature::UNKNOWN);
    });
  }
  return std::make_unique<GnuPropertyAarch64Features>(std::move(features));
}

std::unique_ptr<GnuProperty> make_aarch64_pauth(BinaryStream& data) {
  // Each half falls back to zero by itself: eight bytes of data give a platform and version 0.
  return std::make_unique<GnuPropertyAarch64Pauth>(read_or_zero<uint64_t>(data, 0), read_or_zero<uint64_t>(data, 8));
}

// The (flag, value) pairs of an x86 mask; a bit the decoder does not know gives UNKNOWN.
template <class Value>
std::vector<std::pair<X86PropertyFlag, Value>> x86_pairs(const X86PropertyDecoder& decoder, BinaryStream& data) {
  std::vector<std::pair<X86PropertyFlag, Value>> pairs;
  Result<uint32_t> mask = data.peek_value<uint32_t>(0);
  if (!mask) {
    return pairs;
  }
  for_each_bit(*mask, [&](uint32_t bit) {
    Value value = Value::UNKNOWN;
    // No early exit, so a repeated bit would take its last row; the bit tables list each bit once.
    // With FEATURE_1_BITS, mask 0x11 gives IBT, then UNKNOWN for 0x10.
    for (const X86BitRow& row : decoder.bits) {
      if (row.bit == bit) {
        value = static_cast<Value>(row.value);
      }
    }
    pairs.emplace_back(decoder.flag, value);
  });
  return pairs;
}

std::unique_ptr<GnuProperty> make_x86(const X86PropertyDecoder& decoder, BinaryStream& data) {
  // The cast in x86_pairs is unchecked, so is_isa must agree with the enum that the decoder's bit
  // table was built from.
  if (decoder.is_isa) {
    return std::make_unique<GnuPropertyX86Isa>(x86_pairs<X86Isa>(decoder, data));
  }
  return std::make_unique<GnuPropertyX86Feature>(x86_pairs<X86Feature>(decoder, data));
}

std::unique_ptr<GnuProperty> make_property(uint32_t e_machine, uint32_t type, BinaryStream& data) {
  const bool processor = (type & PROCESSOR_MASK) == PROCESSOR_RANGE;
  if (processor && is_x86(e_machine)) {
    const X86PropertyDecoder* decoder = find_x86_property_decoder(type);
    return decoder != nullptr ? make_x86(*decoder, data) : std::make_unique<GnuPropertyGeneric>(type);
  }
  if (processor && static_cast<MachineType>(e_machine) == MachineType::AARCH64) {
    if (type == AARCH64_FEATURE_1_AND) {
      return make_aarch64_features(data);
    }
    return type == AARCH64_PAUTH ? make_aarch64_pauth(data) : std::make_unique<GnuPropertyGeneric>(type);
  }
  // Processor types of other machines also come this far and end up generic, as 1 and 2 lie
  // outside the processor range.
  if (type == GNU_PROPERTY_NO_COPY_ON_PROTECTED) {
    return std::make_unique<GnuPropertyNoCopyOnProtected>();
  }
  if (type == GNU_PROPERTY_STACK_SIZE) {
    return make_stack_size(data);
  }
  return std::make_unique<GnuPropertyGeneric>(type);
}

template <class Items, class Text>
std::string bracketed(const Items& items, Text text) {
  std::string out = "[";
  for (const auto& item : items) {
    // The opening bracket makes the size 1, so the separator is skipped before the first item; an
    // empty list gives "[]".
    if (out.size() > 1) {
      out += ", ";
    }
    out += text(item);
  }
  return out + "]";
}

template <class Pairs, class Name>
std::string pair_list(const Pairs& pairs, Name value_name) {
  return bracketed(pairs, [&](const auto& pair) {
    return fmt::format("({}, {})", x86_property_flag_name(pair.first), value_name(pair.second));
  });
}

}  // namespace

GnuProperty::~GnuProperty() = default;

std::unique_ptr<GnuProperty> GnuProperty::create(uint32_t e_machine, BinaryStream& stream) {
  Result<uint32_t> type = stream.read_value<uint32_t>();
  if (!type) {
    return nullptr;
  }
  Result<uint32_t> datasz = stream.read_value<uint32_t>();
  if (!datasz) {
    return nullptr;
  }
  // A 32-bit size added to a position inside the stream cannot wrap in 64 bits.
  const uint64_t start = stream.position();
  // Moved before the bounds check and the decoding, so the position does not depend on what a
  // decoder reads. A record at 0 with 4 bytes of data leaves it at 12, and any padding is left to
  // the caller.
  stream.set_position(start + uint64_t{*datasz});
  if (!range_in_bounds(start, *datasz, stream.size())) {
    return nullptr;
  }
  const uint8_t* bytes = nullptr;
  // A record without data is valid, as for NO_COPY_ON_PROTECTED, and needs no pointer.
  if (*datasz > 0) {
    Result<const uint8_t*> at = stream.pointer_at(start, *datasz);
    if (!at) {
      return nullptr;
    }
    bytes = *at;
  }
  SpanStream data(bytes, *datasz);
  // The new stream has its own swap setting; without this, files of the other byte order would
  // decode wrongly.
  data.set_swap(stream.should_swap());
  return make_property(e_machine, *type, data);
}

std::ostream& GnuProperty::print(std::ostream& os) const { return os << gnu_property_kind_name(kind_); }

// Four hex digits at least: 0x10 prints as 0x0010, larger sizes widen.
std::ostream& GnuPropertyStackSize::print(std::ostream& os) const { return os << fmt::format("Size: 0x{:04x}", size_); }

std::ostream& GnuPropertyAarch64Features::print(std::ostream& os) const {
  return os << "AArch64 feature(s): " << bracketed(features_, aarch64_feature_name);
}

std::ostream& GnuPropertyAarch64Pauth::print(std::ostream& os) const {
  return os << fmt::format("Platform: 0x{:04x}, Version: 0x{:04x}", platform_, version_);
}

std::ostream& GnuPropertyX86Feature::print(std::ostream& os) const {
  return os << "x86/x86-64 features: " << pair_list(features_, x86_feature_name);
}

std::ostream& GnuPropertyX86Isa::print(std::ostream& os) const {
  return os << "x86/x86-64 ISA: " << pair_list(values_, x86_isa_name);
}

std::ostream& operator<<(std::ostream& os, const GnuProperty& property) { return property.print(os); }

}  // namespace morv
