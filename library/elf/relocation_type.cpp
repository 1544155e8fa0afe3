/*
 * Turns a machine's raw relocation number into the library's tagged type, and a tagged type back
 * into a machine, a name or a width. On the way in, the machine selects a group from one small
 * table and the group is merged into the number. On the way out, the group bits select a per-group
 * table and the remaining raw bits are the key into it, so no lookup needs the machine again. The
 * only state that changes is the set of machines already reported as unsupported.
 */
#include "elf/relocation_type.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "core/logger.hpp"
#include "elf/machine_type.hpp"

namespace morv {
namespace {

struct GroupMachine {
  RelocationGroup group;
  MachineType machine;
};

// Each group and each machine appears in one row, which makes the two linear searches below
// inverses of each other. A new group needs a row here, a larger array count, and a case in both
// table switches.
constexpr std::array<GroupMachine, 14> GROUP_MACHINES{{
    {RelocationGroup::X86_64, MachineType::X86_64},
    {RelocationGroup::AARCH64, MachineType::AARCH64},
    {RelocationGroup::ARM, MachineType::ARM},
    {RelocationGroup::HEXAGON, MachineType::HEXAGON},
    {RelocationGroup::I386, MachineType::I386},
    {RelocationGroup::LOONGARCH, MachineType::LOONGARCH},
    {RelocationGroup::MIPS, MachineType::MIPS},
    {RelocationGroup::PPC, MachineType::PPC},
    {RelocationGroup::PPC64, MachineType::PPC64},
    {RelocationGroup::SPARC, MachineType::SPARC},
    {RelocationGroup::S390, MachineType::S390},
    {RelocationGroup::RISCV, MachineType::RISCV},
    {RelocationGroup::BPF, MachineType::BPF},
    {RelocationGroup::SH, MachineType::SH},
}};

// The machines whose missing relocation support was already reported. A function-local
// static: built on first use under the compiler's one-time guard, destroyed at exit.
// Only the parser's thread reaches it, so it takes no lock.
std::set<uint32_t>& warned_machines() {
  static std::set<uint32_t> machines;
  return machines;
}

}  // namespace

RelocationGroup relocation_group_of_machine(uint32_t e_machine) {
  for (const GroupMachine& row : GROUP_MACHINES) {
    if (static_cast<uint32_t>(row.machine) == e_machine) {
      return row.group;
    }
  }
  return RelocationGroup::NONE;
}

uint32_t relocation_group_machine(RelocationGroup group) {
  for (const GroupMachine& row : GROUP_MACHINES) {
    if (row.group == group) {
      return static_cast<uint32_t>(row.machine);
    }
  }
  // NONE has no row, so it falls through the loop to this value.
  return 0;
}

RelocationType relocation_type_from_raw(uint32_t raw, uint32_t e_machine) {
  const RelocationGroup group = relocation_group_of_machine(e_machine);
  if (group != RelocationGroup::NONE) {
    // For example, raw 7 on X86_64 has group 1, and 1 << 27 is 0x08000000, so the result is
    // 0x08000007.
    return relocation_type(group, raw);
  }
  // insert() records the machine and tells in one step whether it was new, so a repeated machine
  // skips the log.
  if (warned_machines().insert(e_machine).second) {
    log_error("MORV does not support relocation for '{}'", machine_name(e_machine));
  }
  // Keeping the number lets a rewrite write the type back; a number that would read as
  // grouped would take another machine's name and width, so it cannot be kept.
  if (raw > RELOCATION_RAW_MASK) {
    // For example, 0x08000001 kept as it is would later read as X86_64 type 1.
    return RelocationType::UNKNOWN;
  }
  // Values up to 0x07ffffff read as group NONE, so the name lookup gives "UNKNOWN" and the size
  // lookup gives -1.
  return static_cast<RelocationType>(raw);
}

int32_t relocation_size(RelocationType type) {
  const std::span<const RelocationSizeRow> rows = relocation_size_table(relocation_group(type));
  const uint32_t raw = relocation_type_to_raw(type);
  // The binary search relies on the rows ascending by raw type. It stops at the first row that is
  // not smaller, which may be a different type: with rows 1 and 3, a search for 2 stops at 3.
  // Hence the equality test after the end test, which also covers an empty table.
  auto it = std::lower_bound(rows.begin(), rows.end(), raw,
                             [](const RelocationSizeRow& row, uint32_t v) { return row.type < v; });
  if (it == rows.end() || it->type != raw) {
    return -1;
  }
  return it->size;
}

const char* relocation_type_name(RelocationType type) {
  return find_name(relocation_name_table(relocation_group(type)), relocation_type_to_raw(type),
                   "UNKNOWN");
}

std::span<const RelocationNameRow> relocation_name_table(RelocationGroup group) {
  using namespace relocation_tables;
  // There is no default case, so compilers that check enum switches can point out a group that was
  // added without a table.
  switch (group) {
    case RelocationGroup::X86_64: return x86_64_names();
    case RelocationGroup::AARCH64: return aarch64_names();
    case RelocationGroup::ARM: return arm_names();
    case RelocationGroup::HEXAGON: return hexagon_names();
    case RelocationGroup::I386: return i386_names();
    case RelocationGroup::LOONGARCH: return loongarch_names();
    case RelocationGroup::MIPS: return mips_names();
    case RelocationGroup::PPC: return ppc_names();
    case RelocationGroup::PPC64: return ppc64_names();
    case RelocationGroup::SPARC: return sparc_names();
    case RelocationGroup::S390: return s390_names();
    case RelocationGroup::RISCV: return riscv_names();
    case RelocationGroup::BPF: return bpf_names();
    case RelocationGroup::SH: return sh_names();
    case RelocationGroup::NONE: break;
  }
  return {};
}

std::span<const RelocationSizeRow> relocation_size_table(RelocationGroup group) {
  using namespace relocation_tables;
  switch (group) {
    case RelocationGroup::X86_64: return x86_64_sizes();
    case RelocationGroup::AARCH64: return aarch64_sizes();
    case RelocationGroup::ARM: return arm_sizes();
    case RelocationGroup::I386: return i386_sizes();
    case RelocationGroup::LOONGARCH: return loongarch_sizes();
    case RelocationGroup::MIPS: return mips_sizes();
    case RelocationGroup::PPC: return ppc_sizes();
    case RelocationGroup::PPC64: return ppc64_sizes();
    case RelocationGroup::RISCV: return riscv_sizes();
    case RelocationGroup::SH: return sh_sizes();
    // These groups have names only: every type reads -1.
    case RelocationGroup::HEXAGON:
    case RelocationGroup::SPARC:
    case RelocationGroup::S390:
    case RelocationGroup::BPF:
    case RelocationGroup::NONE:
      break;
  }
  // With no rows to search, relocation_size ends at its -1 result.
  return {};
}

}  // namespace morv
