/*
 * Reads, sets and prints the flag bits kept in an entry's value. Flags of both families share one
 * enumeration, so each request first goes through entry_bit, which checks the family against the
 * entry's tag and yields the bare bit.
 */
#include "elf/dynamic_entry_flags.hpp"

#include <fmt/format.h>

#include <optional>

#include "core/visitor.hpp"

namespace morv {
namespace {

// Added to the DT_FLAGS_1 flags so that equal bits of the two families stay distinct.
constexpr uint64_t FLAGS_1_FAMILY = uint64_t{1} << 32;
constexpr uint64_t DT_FLAGS_BITS[] = {0x1, 0x2, 0x4, 0x8, 0x10};

// The bit a flag stands for in this entry's value, or nothing when the family does not match.
std::optional<uint64_t> entry_bit(DynamicTag tag, DynamicFlag flag) {
  const auto f = static_cast<uint64_t>(flag);
  if (tag == DynamicTag::FLAGS) {
    return (f >> 32) == 0 ? std::optional<uint64_t>(f) : std::nullopt;
  }
  if (tag == DynamicTag::FLAGS_1) {
    // With tag FLAGS_1, flag 0x100000008 gives bit 0x8; the plain flag 0x8 gives nothing.
    return (f >> 32) != 0 ? std::optional<uint64_t>(f - FLAGS_1_FAMILY) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

bool DynamicEntryFlags::has(DynamicFlag flag) const {
  const auto bit = entry_bit(tag(), flag);
  return bit && (*bit & value()) != 0;
}

std::vector<DynamicFlag> DynamicEntryFlags::flags() const {
  std::vector<DynamicFlag> set;
  if (tag() == DynamicTag::FLAGS) {
    // These flags equal their bits, so a bit converts directly to a flag.
    for (uint64_t bit : DT_FLAGS_BITS) {
      if ((value() & bit) != 0) {
        set.push_back(static_cast<DynamicFlag>(bit));
      }
    }
  } else if (tag() == DynamicTag::FLAGS_1) {
    for (DynamicFlag flag : dynamic_flags_1_values()) {
      if (has(flag)) {
        set.push_back(flag);
      }
    }
  }
  return set;
}

void DynamicEntryFlags::add(DynamicFlag flag) {
  if (const auto bit = entry_bit(tag(), flag)) {
    set_value(value() | *bit);
  }
}

void DynamicEntryFlags::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<DynamicEntry> DynamicEntryFlags::clone() const { return std::make_unique<DynamicEntryFlags>(*this); }

// Bits without a flag show only in the hexadecimal value; with no known flag set, the brackets are
// empty.
std::ostream& DynamicEntryFlags::print(std::ostream& os) const {
  DynamicEntry::print(os);
  std::vector<const char*> names;
  for (DynamicFlag flag : flags()) {
    names.push_back(dynamic_flag_name(flag));
  }
  os << "[" << fmt::format("{}", fmt::join(names, ", ")) << "]";
  return os;
}

}  // namespace morv
