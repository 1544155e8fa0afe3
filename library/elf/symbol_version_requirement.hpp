#pragma once
// The versions required from one library (a Verneed record) with its auxiliary requirements.
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/elf_records.hpp"
#include "core/object.hpp"
#include "elf/symbol_version.hpp"
#include "elf/symbol_version_aux_requirement.hpp"

namespace morv {

class Visitor;

class SymbolVersionRequirement : public Object {
 public:
  using aux_requirements_t = std::vector<std::unique_ptr<SymbolVersionAuxRequirement>>;

  SymbolVersionRequirement() = default;
  // vn_cnt, vn_aux and vn_next are not kept: the list holds the count and the order.
  explicit SymbolVersionRequirement(const details::Elf_Verneed& record) : version_(record.vn_version) {}
  // The auxiliary requirements are owned and symbol versions point into them.
  SymbolVersionRequirement(const SymbolVersionRequirement&) = delete;
  SymbolVersionRequirement& operator=(const SymbolVersionRequirement&) = delete;
  ~SymbolVersionRequirement() override;

  void accept(Visitor& visitor) const override;

  uint16_t version() const { return version_; }
  void set_version(uint16_t version) { version_ = version; }
  const std::string& file_name() const { return file_name_; }
  void set_file_name(std::string name) { file_name_ = std::move(name); }

  const aux_requirements_t& auxiliary_requirements() const { return aux_requirements_; }
  // Appends and returns the requirement's own copy.
  SymbolVersionAuxRequirement* add_aux_requirement(std::unique_ptr<SymbolVersionAuxRequirement> aux);

  // The first auxiliary requirement named exactly so, or null.
  SymbolVersionAuxRequirement* find_aux(const std::string& name) const;

  // Deletes the auxiliary requirement (found by identity) and keeps the order of the rest.
  // Every symbol version among `symbol_versions` that names it is made global first, so
  // none is left pointing at the deleted object. False, changing nothing, when it is not ours.
  // `symbol_versions` is any range of pointers to SymbolVersion (raw or owning).
  template <class Range>
  bool remove_aux(SymbolVersionAuxRequirement* aux, Range&& symbol_versions) {
    if (!contains(aux)) {
      return false;
    }
    for (auto& version : symbol_versions) {
      if (version != nullptr && version->auxiliary() == aux) {
        version->make_global();
      }
    }
    return erase(aux);
  }

 private:
  bool contains(const SymbolVersionAuxRequirement* aux) const;
  bool erase(const SymbolVersionAuxRequirement* aux);

  aux_requirements_t aux_requirements_;
  uint16_t version_ = 0;
  std::string file_name_;
};

}  // namespace morv
