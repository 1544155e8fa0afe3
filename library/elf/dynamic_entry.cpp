/*
 * Translates dynamic table tags between their raw numbers and a machine-independent form, and
 * picks the entry class for a tag. Processor-specific numbers mean different things on different
 * machines, so reading puts an architecture group into the upper 32 bits of the tag, and writing
 * takes it off again. The record constructors go through the same translation, so a stored tag is
 * already in the machine-independent form.
 */
#include "elf/dynamic_entry.hpp"

#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/visitor.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_flags.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_shared_object.hpp"

namespace morv {
namespace {

// Also the highest group number: tag_to_value uses it as its upper bound, so a group added above
// it would not be removed on writing.
constexpr uint64_t GROUP_IA_64 = 8;

bool in_os_range(uint64_t lower) { return lower >= 0x60000000 && lower <= 0x6fffffff; }
bool in_proc_range(uint64_t lower) { return lower >= 0x70000000 && lower <= 0x7fffffff; }

// The architecture group of processor-specific dynamic tags, 0 for a machine without one.
uint64_t tag_group(MachineType machine) {
  // The result becomes the upper word of the tag, so renumbering a group changes the tags built
  // from it. Both MIPS machines share one group.
  switch (machine) {
    case MachineType::MIPS: case MachineType::MIPS_RS3_LE: return 1;
    case MachineType::AARCH64: return 2;
    case MachineType::HEXAGON: return 3;
    case MachineType::PPC: return 4;
    case MachineType::PPC64: return 5;
    case MachineType::RISCV: return 6;
    case MachineType::X86_64: return 7;
    case MachineType::IA_64: return GROUP_IA_64;
    default: return 0;
  }
}

uint64_t sign_extend_tag(int64_t d_tag) { return static_cast<uint64_t>(d_tag); }

}  // namespace

DynamicEntry::DynamicEntry(const details::Elf64_Dyn& dyn, MachineType machine)
    : tag_(tag_from_value(static_cast<uint64_t>(dyn.d_tag), machine)), value_(dyn.d_val) {}

// The cast to a signed 32-bit value makes the widening copy the sign: 0x80000001 becomes
// 0xffffffff80000001. Its upper word is then not 0, so tag_from_value keeps it unchanged.
DynamicEntry::DynamicEntry(const details::Elf32_Dyn& dyn, MachineType machine)
    : tag_(tag_from_value(sign_extend_tag(static_cast<int32_t>(dyn.d_tag)), machine)),
      value_(static_cast<uint32_t>(dyn.d_val)) {}

DynamicEntry::~DynamicEntry() = default;

void DynamicEntry::accept(Visitor& visitor) const { visitor.visit(*this); }

// Copies just the base part, so a derived class needs its own override to keep its extra content.
std::unique_ptr<DynamicEntry> DynamicEntry::clone() const { return std::make_unique<DynamicEntry>(*this); }

// The trailing space lets derived classes append their content to the same line.
std::ostream& DynamicEntry::print(std::ostream& os) const {
  os << fmt::format("{:<20}: 0x{:06x} ", dynamic_tag_name(tag_), value_);
  return os;
}

std::unique_ptr<DynamicEntry> DynamicEntry::create(DynamicTag tag, uint64_t value) {
  switch (tag) {
    case DynamicTag::NEEDED: return std::make_unique<DynamicEntryLibrary>("");
    case DynamicTag::SONAME: return std::make_unique<DynamicSharedObject>("");
    case DynamicTag::RPATH: return std::make_unique<DynamicEntryRpath>("");
    case DynamicTag::RUNPATH: return std::make_unique<DynamicEntryRunPath>("");
    case DynamicTag::INIT_ARRAY:
    case DynamicTag::FINI_ARRAY:
    case DynamicTag::PREINIT_ARRAY:
      return std::make_unique<DynamicEntryArray>(tag);
    case DynamicTag::FLAGS:
    case DynamicTag::FLAGS_1:
      return std::make_unique<DynamicEntryFlags>(tag, value);
    default:
      return std::make_unique<DynamicEntry>(tag, value);
  }
}

DynamicTag DynamicEntry::tag_from_value(uint64_t raw, MachineType machine) {
  const uint64_t upper = raw >> 32;
  const uint64_t lower = raw & 0xffffffff;
  // Has to come before the next test, which would return this range as a raw number. On IA_64,
  // 0x60000000 becomes 0x860000000.
  if (upper == 0 && in_os_range(lower) && machine == MachineType::IA_64) {
    return static_cast<DynamicTag>((GROUP_IA_64 << 32) | raw);
  }
  if (upper != 0 || !in_proc_range(lower)) {
    return static_cast<DynamicTag>(raw);
  }
  const uint64_t group = tag_group(machine);
  if (group == 0) {
    // Kept as the raw number (it prints as UNKNOWN) so that writing the table back keeps it.
    log_warn("Dynamic tag: 0x{:04x} is not supported for the current architecture ({})", raw,
             machine_name(machine));
    return static_cast<DynamicTag>(raw);
  }
  // On AARCH64, group 2, 0x70000001 becomes 0x270000001.
  return static_cast<DynamicTag>((group << 32) | raw);
}

// Undoes the grouping without knowing the machine: 0x270000001 gives 0x70000001, while 0x260000000
// stays whole, since group 2 is added only to the processor range.
uint64_t DynamicEntry::tag_to_value(DynamicTag tag) {
  const auto value = static_cast<uint64_t>(tag);
  const uint64_t upper = value >> 32;
  const uint64_t lower = value & 0xffffffff;
  // Only a group that tag_from_value can have added is removed; any other upper word is part of
  // a raw 64-bit d_tag and stays.
  const bool grouped = upper >= 1 && upper <= GROUP_IA_64 &&
                       (in_proc_range(lower) || (upper == GROUP_IA_64 && in_os_range(lower)));
  return grouped ? lower : value;
}

std::ostream& operator<<(std::ostream& os, const DynamicEntry& entry) { return entry.print(os); }

}  // namespace morv
