/*
 * Computes values that Mach-O records hold only in encoded or indirect form. The rebase path goes
 * from rebase_target, which picks a decoding by the fixup's kind, to unpack_rebase_target for the
 * two 64-bit layouts.
 */
#include "other_formats/macho/macho_operations.hpp"

#include "core/logger.hpp"

namespace morv::macho {

namespace {

// The numbers must match what RelocationFixup::kind stores.
enum RebaseKind : uint32_t {
  REBASE_UNKNOWN = 0,
  REBASE_ARM64E = 1,
  REBASE_32 = 2,
  REBASE_64 = 3,
  REBASE_32_CACHE = 4,
};

// DYLD_CHAINED_PTR_64 stores targets as addresses, not as offsets from the image base.
constexpr uint32_t CHAINED_PTR_64 = 2;

}  // namespace

std::string section_segment_name(const Section& section) {
  if (section.segment != nullptr && !section.segment->name.empty()) return section.segment->name;
  return section.segment_name;
}

uint64_t unpack_rebase_target(uint64_t raw, unsigned target_bits) {
  // target_bits has to stay below 64, or the shift is undefined.
  const uint64_t target = raw & ((uint64_t{1} << target_bits) - 1);
  const uint64_t high8 = (raw >> target_bits) & 0xFF;
  // With 36 target bits, a raw value of 0xAB000001000 gives target 0x1000 and high byte 0xAB,
  // hence 0xAB00000000001000.
  return target | (high8 << 56);
}

uint64_t rebase_target(const RelocationFixup& fixup) {
  const auto raw32 = static_cast<uint32_t>(fixup.raw);
  switch (fixup.kind) {
    case REBASE_ARM64E:
      return fixup.base + unpack_rebase_target(fixup.raw, 43);
    case REBASE_32:
      return fixup.base + raw32;
    case REBASE_64: {
      const uint64_t target = unpack_rebase_target(fixup.raw, 36);
      // With base 0x100000000 and target 0x4000, format 2 gives 0x4000 and other formats
      // 0x100004000.
      return fixup.pointer_format == CHAINED_PTR_64 ? target : fixup.base + target;
    }
    case REBASE_32_CACHE:
      // Keeps the low 26 bits.
      return fixup.base + (raw32 & 0x3FFFFFFu);
    case REBASE_UNKNOWN:
      log_error("Can't get target: unknown rebase type");
      return 0;
    default:
      return 0;
  }
}

uint32_t scattered_value(const RelocationObject& relocation) {
  if (!relocation.scattered) {
    log_error("This relocation is not a 'scattered' one");
    return 0xFFFFFFFFu;
  }
  return relocation.value;
}

}  // namespace morv::macho
