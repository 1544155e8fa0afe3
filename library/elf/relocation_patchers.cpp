#include "elf/relocation_patchers.hpp"

#include <algorithm>
#include <span>
#include <string_view>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/mips_got.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

// A width of 0xff stands for the file's word size.
constexpr uint8_t WORD = 0xff;

struct PatchRow {
  uint32_t raw;
  uint8_t width;
};

struct TlsRange {
  uint32_t first;
  uint32_t last;
};

constexpr PatchRow I386_ROWS[] = {{1, 4}, {6, 4}, {7, 4}, {8, 4}, {42, 4}};
constexpr PatchRow X86_64_ROWS[] = {{1, 8}, {6, 8}, {7, 8}, {8, 8}, {10, 4}, {37, 8}};
constexpr PatchRow ARM_ROWS[] = {{21, 4}, {22, 4}, {23, 4}, {160, 4}};
constexpr PatchRow AARCH64_ROWS[] = {{257, 8},  {258, 4},  {259, 2},  {260, 8},  {261, 4},
                                     {262, 2},  {1025, 8}, {1026, 8}, {1027, 8}, {1032, 8}};
// The IFUNC relocations (PPC64's JMP_IREL in the PLT's table, IRELATIVE in the others) hold
// the resolver's address in their addends, as every other machine's IRELATIVE does.
constexpr PatchRow PPC_ROWS[] = {{21, 4}, {22, 4}, {248, 4}};
constexpr PatchRow PPC64_ROWS[] = {{21, 8}, {22, 8}, {247, 8}, {248, 8}};
constexpr PatchRow S390_ROWS[] = {{10, WORD}, {11, WORD}, {12, WORD}, {22, WORD}, {61, WORD}};
constexpr PatchRow RISCV_ROWS[] = {{1, 4}, {2, 8},  {3, WORD}, {5, WORD}, {7, 8},
                                   {8, 4}, {9, 8},  {10, 4},  {11, 8},   {58, WORD}};
constexpr PatchRow SH_ROWS[] = {{1, 4}, {2, 4}, {163, 4}, {164, 4}, {165, 4}};
// MIPS64 stores REL32 composed with R_MIPS_64, a 64-bit word (see mips_relocation_can_shift).
constexpr PatchRow MIPS_ROWS[] = {{3, WORD}, {127, WORD}, {128, WORD}};

// The TLS models' relocation numbers of each machine (static and dynamic forms).
constexpr TlsRange I386_TLS[] = {{14, 19}, {24, 37}, {39, 41}};
constexpr TlsRange X86_64_TLS[] = {{16, 23}, {34, 36}};
constexpr TlsRange ARM_TLS[] = {{13, 13}, {17, 19}, {90, 93}, {104, 111}, {129, 130}};
constexpr TlsRange AARCH64_TLS[] = {{512, 573}, {1028, 1031}};
constexpr TlsRange PPC_TLS[] = {{67, 95}};
constexpr TlsRange PPC64_TLS[] = {{67, 108}, {112, 114}};
constexpr TlsRange S390_TLS[] = {{37, 56}};
constexpr TlsRange RISCV_TLS[] = {{6, 12}, {21, 22}, {29, 32}, {62, 65}};
constexpr TlsRange SH_TLS[] = {{144, 151}};
constexpr TlsRange MIPS_TLS[] = {{38, 50}};

struct MachinePatcher {
  RelocationGroup group;
  std::span<const PatchRow> rows;
  std::span<const TlsRange> tls;
  // The lazy-binding slot type (JUMP_SLOT, JMP_SLOT).
  uint32_t jump_slot;
};

const MachinePatcher* patcher_of(RelocationGroup group) {
  static constexpr MachinePatcher PATCHERS[] = {
      {RelocationGroup::X86_64, X86_64_ROWS, X86_64_TLS, 7},
      {RelocationGroup::AARCH64, AARCH64_ROWS, AARCH64_TLS, 1026},
      {RelocationGroup::ARM, ARM_ROWS, ARM_TLS, 22},
      {RelocationGroup::I386, I386_ROWS, I386_TLS, 7},
      {RelocationGroup::PPC, PPC_ROWS, PPC_TLS, 21},
      {RelocationGroup::PPC64, PPC64_ROWS, PPC64_TLS, 21},
      {RelocationGroup::S390, S390_ROWS, S390_TLS, 11},
      {RelocationGroup::RISCV, RISCV_ROWS, RISCV_TLS, 5},
      {RelocationGroup::SH, SH_ROWS, SH_TLS, 164},
      {RelocationGroup::MIPS, MIPS_ROWS, MIPS_TLS, 127},
  };
  for (const MachinePatcher& patcher : PATCHERS) {
    if (patcher.group == group) {
      return &patcher;
    }
  }
  return nullptr;
}

}  // namespace

bool has_relocation_patcher(uint32_t e_machine) {
  return patcher_of(relocation_group_of_machine(e_machine)) != nullptr;
}

namespace {

// Code reaches __ehdr_start PC-relatively or, on MIPS, through the GOT page entry of address
// 0 that also serves the code and data behind the headers: after the shift it would find
// the image 0x1000 bytes past the ELF header. The linker defines it only when it is used.
bool names_the_elf_header(const Binary& binary) {
  constexpr std::string_view EHDR_START = "__ehdr_start";
  for (const Binary::symbols_t* list : {&binary.dynamic_symbols(), &binary.symtab_symbols()}) {
    for (const auto& symbol : *list) {
      if (symbol->name() == EHDR_START && symbol->shndx() != 0) {
        log_info("The image names its ELF header (__ehdr_start): what lies behind it can't move");
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool can_shift_stored_addresses(const Binary& binary) {
  const auto machine = static_cast<uint32_t>(binary.header().machine_type());
  if (!has_relocation_patcher(machine) || names_the_elf_header(binary)) {
    return false;
  }
  return relocation_group_of_machine(machine) != RelocationGroup::MIPS || mips_image_can_shift(binary);
}

int32_t relocation_patch_width(uint32_t e_machine, ElfClass elf_class, RelocationType type) {
  const RelocationGroup group = relocation_group_of_machine(e_machine);
  const MachinePatcher* patcher = patcher_of(group);
  if (patcher == nullptr) {
    return 0;
  }
  const bool reports = group == RelocationGroup::I386;
  if (relocation_group(type) != group) {
    return reports ? -1 : 0;
  }
  const uint32_t raw = relocation_type_to_raw(type);
  for (const PatchRow& row : patcher->rows) {
    if (row.raw == raw) {
      if (row.width != WORD) {
        return row.width;
      }
      return elf_class == ElfClass::ELF64 ? 8 : 4;
    }
  }
  // The i386 module id and module offset words are not addresses and are skipped quietly.
  if (!reports || raw == 35 || raw == 36) {
    return 0;
  }
  return -1;
}

bool is_tls_relocation(RelocationType type) {
  const MachinePatcher* patcher = patcher_of(relocation_group(type));
  if (patcher == nullptr) {
    return false;
  }
  const uint32_t raw = relocation_type_to_raw(type);
  return std::any_of(patcher->tls.begin(), patcher->tls.end(),
                     [raw](const TlsRange& range) { return raw >= range.first && raw <= range.last; });
}

bool is_lazy_binding_slot(RelocationType type) {
  const MachinePatcher* patcher = patcher_of(relocation_group(type));
  return patcher != nullptr && relocation_type_to_raw(type) == patcher->jump_slot;
}

}  // namespace morv
