#pragma once
// A version the file defines (a Verdef record) with its names.
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "core/elf_records.hpp"
#include "core/object.hpp"
#include "elf/symbol_version_aux.hpp"

namespace morv {

class Visitor;

class SymbolVersionDefinition : public Object {
 public:
  using names_t = std::vector<std::unique_ptr<SymbolVersionAux>>;

  SymbolVersionDefinition() = default;
  // vd_cnt, vd_aux and vd_next are not kept; the names are added from the Verdaux chain.
  explicit SymbolVersionDefinition(const details::Elf_Verdef& record)
      : version_(record.vd_version), flags_(record.vd_flags), ndx_(record.vd_ndx), hash_(record.vd_hash) {}
  // The names are owned and symbol versions point into them.
  SymbolVersionDefinition(const SymbolVersionDefinition&) = delete;
  SymbolVersionDefinition& operator=(const SymbolVersionDefinition&) = delete;
  ~SymbolVersionDefinition() override;

  void accept(Visitor& visitor) const override;

  uint16_t version() const { return version_; }
  void set_version(uint16_t version) { version_ = version; }
  uint16_t flags() const { return flags_; }
  void set_flags(uint16_t flags) { flags_ = flags; }
  uint16_t ndx() const { return ndx_; }
  void set_ndx(uint16_t ndx) { ndx_ = ndx; }
  uint32_t hash() const { return hash_; }
  void set_hash(uint32_t hash) { hash_ = hash; }

  const names_t& names() const { return names_; }
  // Appends and returns the definition's own copy.
  SymbolVersionAux* add_name(std::unique_ptr<SymbolVersionAux> name);

  // Version, flags, index and hash in hexadecimal, left-adjusted, 10 characters each.
  // The stream is left in that mode.
  std::ostream& print(std::ostream& os) const;

 private:
  uint16_t version_ = 0;
  uint16_t flags_ = 0;
  uint16_t ndx_ = 0;
  uint32_t hash_ = 0;
  names_t names_;
};

std::ostream& operator<<(std::ostream& os, const SymbolVersionDefinition& definition);

}  // namespace morv
