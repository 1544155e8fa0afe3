#pragma once
// Structural hasher of the ELF model: it answers the ELF visits and leaves the
// format-independent and other-format ones at the visitor's empty default.
#include <cstdint>
#include <type_traits>

#include "core/hash.hpp"

namespace morv {

class ElfHash : public Hash {
 public:
  ElfHash() = default;
  ~ElfHash() override;

  // Keeps the visits this class does not override visible beside the ones it does.
  using Hash::visit;

  void visit(const Binary& binary) override;
  void visit(const Header& header) override;
  void visit(const Section& section) override;
  void visit(const Segment& segment) override;
  void visit(const DynamicEntry& entry) override;
  void visit(const DynamicEntryArray& entry) override;
  void visit(const DynamicEntryLibrary& entry) override;
  void visit(const DynamicSharedObject& entry) override;
  void visit(const DynamicEntryRunPath& entry) override;
  void visit(const DynamicEntryRpath& entry) override;
  void visit(const DynamicEntryFlags& entry) override;
  void visit(const Symbol& symbol) override;
  void visit(const Relocation& relocation) override;
  void visit(const SymbolVersion& version) override;
  void visit(const SymbolVersionRequirement& requirement) override;
  void visit(const SymbolVersionDefinition& definition) override;
  void visit(const SymbolVersionAux& aux) override;
  void visit(const SymbolVersionAuxRequirement& aux) override;
  void visit(const Note& note) override;
  void visit(const NoteAndroidIdent& note) override;
  void visit(const NoteQnxStack& note) override;
  void visit(const NoteGnuAbiTag& note) override;
  void visit(const NoteGnuPropertyType0& note) override;
  void visit(const NoteCorePrpsinfo& note) override;
  void visit(const NoteCorePrstatus& note) override;
  void visit(const NoteCoreAuxv& note) override;
  void visit(const NoteCoreSiginfo& note) override;
  void visit(const NoteCoreFile& note) override;
  void visit(const GnuHash& table) override;
  void visit(const SysvHash& table) override;

 private:
  // Folds an integer or enumerator leaf; wide values enter by their low 32 bits and
  // signed ones by their bit pattern.
  template <class T>
  void fold(T value) {
    if constexpr (std::is_enum_v<T>) {
      process(static_cast<size_t>(static_cast<std::underlying_type_t<T>>(value)));
    } else {
      process(static_cast<size_t>(static_cast<std::make_unsigned_t<T>>(value)));
    }
  }
};

}  // namespace morv
