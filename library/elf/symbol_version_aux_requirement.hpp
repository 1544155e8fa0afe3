#pragma once
// One version required from a library (a Vernaux record).
#include <cstdint>

#include "core/elf_records.hpp"
#include "elf/symbol_version_aux.hpp"

namespace morv {

class SymbolVersionAuxRequirement : public SymbolVersionAux {
 public:
  SymbolVersionAuxRequirement() = default;
  // vna_name and vna_next are not kept; the name is set from the string table.
  explicit SymbolVersionAuxRequirement(const details::Elf_Vernaux& record)
      : hash_(record.vna_hash), flags_(record.vna_flags), other_(record.vna_other) {}
  SymbolVersionAuxRequirement(const SymbolVersionAuxRequirement&) = default;
  SymbolVersionAuxRequirement& operator=(const SymbolVersionAuxRequirement&) = default;

  void accept(Visitor& visitor) const override;

  uint32_t hash() const { return hash_; }
  void set_hash(uint32_t hash) { hash_ = hash; }
  uint16_t flags() const { return flags_; }
  void set_flags(uint16_t flags) { flags_ = flags; }
  // The version index the DT_VERSYM entries use for this version.
  uint16_t other() const { return other_; }
  void set_other(uint16_t other) { other_ = other; }

 private:
  uint32_t hash_ = 0;
  uint16_t flags_ = 0;
  uint16_t other_ = 0;
};

}  // namespace morv
