// The tables the dynamic entries point to, each handed to its reader in a fixed order.
#include <algorithm>
#include <type_traits>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/parser.hpp"

namespace morv {
namespace {

// Caps the DT_VERNEEDNUM count read from the file: 5,000,000 is passed on as 1,000,000, so a
// corrupt entry can't ask for an unbounded walk.
constexpr uint32_t MAX_VERSION_REQUIREMENTS = 1000000;

}  // namespace

// Turns the address held in a dynamic entry into a file offset. A failed conversion is logged here
// and handed back, so the caller skips that one table and goes on to the next; `name` serves the
// message alone.
Result<uint64_t> Parser::table_offset(const DynamicEntry& entry, const char* name) const {
  Result<uint64_t> offset = binary_->virtual_address_to_offset(entry.value());
  if (!offset) {
    log_warn("Can't convert {}.virtual_address into an offset (0x{:x})", name, entry.value());
  }
  return offset;
}

// Finds the tables by dynamic tag, so the entries must already be in the Binary; parse_layout
// reads PT_DYNAMIC first for that reason. A missing entry or an address with no offset skips that
// table only. The readers' statuses are dropped and the method returns success in every case.
template <class ELF_T>
Status Parser::parse_dynamic_tables() {
  using Sym = typename ELF_T::Sym;
  ParsedTableSizes& sizes = binary_->parsed_sizes();
  auto entry = [&](DynamicTag tag) { return binary_->get_dynamic_entry(tag); };

  if (const DynamicEntry* syment = entry(DynamicTag::SYMENT); syment != nullptr) {
    // The entry is only compared: on a mismatch the symbol reader still runs, and it is not told
    // the differing size.
    if (syment->value() != sizeof(Sym)) {
      log_warn("DT_SYMTENT is corrupted");
    }
  }
  if (const DynamicEntry* symtab = entry(DynamicTag::SYMTAB); symtab != nullptr && config_.with_dynamic_symbols) {
    if (Result<uint64_t> offset = table_offset(*symtab, "DT_SYMTAB"); offset) {
      parse_dynsym_symbols<ELF_T>(*offset);
    }
  }
  if (config_.with_relocations) {
    parse_dynamic_relocation_tables<ELF_T>();
  }
  if (config_.with_symbol_versions && config_.with_dynamic_symbols) {
    if (const DynamicEntry* versym = entry(DynamicTag::VERSYM); versym != nullptr) {
      if (Result<uint64_t> offset = table_offset(*versym, "DT_VERSYM"); offset) {
        parse_version_indices<ELF_T>(*offset);
        // DT_VERSYM has no size entry, so its size follows from the symbol count at two bytes per
        // index: 10 symbols give 20 bytes. The count is meaningful only after the DT_SYMTAB step,
        // which is why that block comes first and why this one also requires with_dynamic_symbols.
        sizes.versym_size = 2 * static_cast<uint64_t>(binary_->dynamic_symbols().size());
      }
    }
  }
  if (config_.with_symbol_versions) {
    const DynamicEntry* verneed = entry(DynamicTag::VERNEED);
    const DynamicEntry* verneednum = entry(DynamicTag::VERNEEDNUM);
    // Both entries are needed: one says where the records start, the other how many there are.
    if (verneed != nullptr && verneednum != nullptr) {
      if (Result<uint64_t> offset = table_offset(*verneed, "DT_VERNEED"); offset) {
        const uint32_t count = std::min(static_cast<uint32_t>(verneednum->value()), MAX_VERSION_REQUIREMENTS);
        parse_version_requirements<ELF_T>(*offset, count);
      }
    }
    const DynamicEntry* verdef = entry(DynamicTag::VERDEF);
    const DynamicEntry* verdefnum = entry(DynamicTag::VERDEFNUM);
    if (verdef != nullptr && verdefnum != nullptr) {
      if (Result<uint64_t> offset = table_offset(*verdef, "DT_VERDEF"); offset) {
        parse_version_definitions<ELF_T>(*offset, static_cast<uint32_t>(verdefnum->value()));
      }
    }
  }
  return {};
}

// Each table needs its address entry and its size entry; with either absent it is skipped. The
// size is in bytes. It is recorded in the parsed sizes once the address converts, whatever status
// the reader returns.
template <class ELF_T>
void Parser::parse_dynamic_relocation_tables() {
  using Rel = typename ELF_T::Rel;
  using Rela = typename ELF_T::Rela;
  ParsedTableSizes& sizes = binary_->parsed_sizes();
  auto entry = [&](DynamicTag tag) { return binary_->get_dynamic_entry(tag); };

  if (const DynamicEntry *rela = entry(DynamicTag::RELA), *size = entry(DynamicTag::RELASZ);
      rela != nullptr && size != nullptr) {
    if (Result<uint64_t> offset = table_offset(*rela, "DT_RELA"); offset) {
      parse_dt_relocations<ELF_T, Rela>(*offset, size->value());
      sizes.relocations_size = size->value();
    }
  }
  if (const DynamicEntry *rel = entry(DynamicTag::REL), *size = entry(DynamicTag::RELSZ);
      rel != nullptr && size != nullptr) {
    if (Result<uint64_t> offset = table_offset(*rel, "DT_REL"); offset) {
      parse_dt_relocations<ELF_T, Rel>(*offset, size->value());
      sizes.relocations_size = size->value();
    }
  }
  if (const DynamicEntry *relr = entry(DynamicTag::RELR), *size = entry(DynamicTag::RELRSZ);
      relr != nullptr && size != nullptr) {
    if (Result<uint64_t> offset = table_offset(*relr, "DT_RELR"); offset) {
      parse_relr_relocations<ELF_T>(*offset, size->value());
      sizes.relr_size = size->value();
    }
  }
  if (const DynamicEntry *relr = entry(DynamicTag::ANDROID_RELR), *size = entry(DynamicTag::ANDROID_RELRSZ);
      relr != nullptr && size != nullptr) {
    if (Result<uint64_t> offset = table_offset(*relr, "(Android)DT_RELR"); offset) {
      parse_relr_relocations<ELF_T>(*offset, size->value());
      sizes.relr_size = size->value();
    }
  }
  const DynamicEntry* packed = entry(DynamicTag::ANDROID_RELA);
  const DynamicEntry* packed_size = entry(DynamicTag::ANDROID_RELASZ);
  // The REL pair is looked up only when DT_ANDROID_RELA is absent. Address and size are replaced
  // together, so the address of one form is not combined with the size of the other.
  if (packed == nullptr) {
    packed = entry(DynamicTag::ANDROID_REL);
    packed_size = entry(DynamicTag::ANDROID_RELSZ);
  }
  if (packed != nullptr && packed_size != nullptr) {
    if (Result<uint64_t> offset = table_offset(*packed, "DT_ANDROID_REL[A]"); offset) {
      parse_packed_relocations<ELF_T>(*offset, packed_size->value());
      sizes.android_relocations_size = packed_size->value();
    }
  }
  if (const DynamicEntry *jmprel = entry(DynamicTag::JMPREL), *size = entry(DynamicTag::PLTRELSZ);
      jmprel != nullptr && size != nullptr) {
    if (Result<uint64_t> offset = table_offset(*jmprel, "DT_JMPREL"); offset) {
      // DT_JMPREL is one tag for both record forms, so the form has to be settled before a record
      // type can be picked.
      if (plt_relocations_are_rela<ELF_T>()) {
        parse_plt_relocations<ELF_T, Rela>(*offset, size->value());
      } else {
        parse_plt_relocations<ELF_T, Rel>(*offset, size->value());
      }
      sizes.plt_relocations_size = size->value();
    }
  }
}

// DT_PLTREL names the record form; without it ELF32 files use REL and ELF64 files RELA.
template <class ELF_T>
bool Parser::plt_relocations_are_rela() const {
  const DynamicEntry* pltrel = binary_->get_dynamic_entry(DynamicTag::PLTREL);
  if (pltrel == nullptr) {
    return std::is_same_v<ELF_T, ELF64>;
  }
  // The entry holds a raw tag number, translated for the file's machine before the comparison.
  // Whatever does not come out as RELA is treated as REL: 7 gives true, 17 gives false.
  return DynamicEntry::tag_from_value(pltrel->value(), binary_->header().machine_type()) == DynamicTag::RELA;
}

template Status Parser::parse_dynamic_tables<ELF32>();
template Status Parser::parse_dynamic_tables<ELF64>();

}  // namespace morv
