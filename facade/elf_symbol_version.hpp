#pragma once
// Symbol versions and version requirements, borrowed from their Binary.
#include <optional>
#include <string>

namespace morv {

class Binary;
class SymbolVersion;
class SymbolVersionAux;
class SymbolVersionRequirement;

class ELF_SymbolVersionAux {
 public:
  explicit ELF_SymbolVersionAux(SymbolVersionAux* aux) : aux_(aux) {}

  // The version name.
  std::string name() const;

  SymbolVersionAux* object() const { return aux_; }

 private:
  SymbolVersionAux* aux_;
};

class ELF_SymbolVersion {
 public:
  explicit ELF_SymbolVersion(SymbolVersion* version) : version_(version) {}

  // The version name record; nothing when the version points to none.
  std::optional<ELF_SymbolVersionAux> auxiliary() const;
  // Value 1 and no name record; no change at all when there is no name record.
  void make_global();

  SymbolVersion* object() const { return version_; }

 private:
  SymbolVersion* version_;
};

class ELF_SymbolVersionRequirement {
 public:
  // The Binary is needed to release the symbol versions that name a removed requirement.
  ELF_SymbolVersionRequirement(SymbolVersionRequirement* requirement, Binary* binary)
      : requirement_(requirement), binary_(binary) {}

  // The required library's file name.
  void set_file_name(std::string name);
  // Removes the first required version of that name; true when there was one.
  bool remove_aux_requirement(const std::string& version_name);

  SymbolVersionRequirement* object() const { return requirement_; }

 private:
  SymbolVersionRequirement* requirement_;
  Binary* binary_;
};

}  // namespace morv
