/*
 * Declares the visitor that reduces a Mach-O object tree to one hash. The overrides feed the
 * fields of their node to the process functions inherited from Hash, which also holds the running
 * value, since this class has no data of its own. Child objects are handed back to process, so a
 * walk started at a binary covers its header, commands and symbols. The private helpers cover the
 * repeated shapes: value lists, data ranges and packed versions.
 */
#pragma once
// Structural hasher of the Mach-O model. It answers only Mach-O visits, so every object
// outside that model leaves its value at 0.
#include "core/hash.hpp"
#include "other_formats/process_each.hpp"

namespace morv {

// A new Mach-O node type needs an override here before its own fields can count towards the hash.
class MachOHash : public Hash {
 public:
  MachOHash() = default;
  ~MachOHash() override;

  using Hash::visit;
  // Declaring any visit in this class hides all overloads of that name in Hash. The
  // using-declaration above brings them back, so calls for other object types still resolve.
  void visit(const macho::Binary& binary) override;
  void visit(const macho::Header& header) override;
  void visit(const macho::LoadCommand& command) override;
  void visit(const macho::UUIDCommand& command) override;
  void visit(const macho::SymbolCommand& command) override;
  void visit(const macho::SegmentCommand& command) override;
  void visit(const macho::Section& section) override;
  void visit(const macho::MainCommand& command) override;
  void visit(const macho::DynamicSymbolCommand& command) override;
  void visit(const macho::DylinkerCommand& command) override;
  void visit(const macho::DylibCommand& command) override;
  void visit(const macho::CodeSignature& command) override;
  void visit(const macho::SubFramework& command) override;
  void visit(const macho::Symbol& symbol) override;
  void visit(const macho::Relocation& relocation) override;
  void visit(const macho::RelocationObject& relocation) override;
  void visit(const macho::RelocationDyld& relocation) override;
  void visit(const macho::RelocationFixup& relocation) override;
  void visit(const macho::BindingInfo& binding) override;
  void visit(const macho::DyldBindingInfo& binding) override;
  void visit(const macho::ChainedBindingInfo& binding) override;
  void visit(const macho::SegmentSplitInfo& command) override;
  void visit(const macho::ExportInfo& info) override;
  void visit(const macho::FunctionStarts& command) override;
  void visit(const macho::VersionMin& command) override;
  void visit(const macho::DataInCode& command) override;
  void visit(const macho::DataCodeEntry& entry) override;
  void visit(const macho::Routine& command) override;
  void visit(const macho::BuildVersion& command) override;
  void visit(const macho::TwoLevelHints& command) override;
  void visit(const macho::RPathCommand& command) override;
  void visit(const macho::UnknownCommand& command) override;
  void visit(const macho::DyldEnvironment& command) override;
  void visit(const macho::EncryptionInfo& command) override;
  void visit(const macho::RecordListCommand& command) override;
  void visit(const macho::MachOCommandRecord& record) override;
  void visit(const macho::FilesetEntry& entry) override;
  void visit(const macho::DyldChainedFixups& fixups) override;
  void visit(const macho::RawBlock& block) override;
  void visit(const macho::DyldExportsTrie& trie) override;
  void visit(const macho::SingleValueCommand& command) override;

 private:
  // A template, so that fixed std::array lists and the field collections stored in commands take
  // the same path. The order of the values is part of what is hashed.
  template <class Values>
  void process_all(const Values& values) {
    process_each(*this, values);
  }
  // Offset, size and bytes of a command's data range.
  void process_range(uint32_t offset, uint32_t size, const std::vector<uint8_t>& bytes);
  // A packed version: bits 16 and up, bits 8..15, bits 0..7.
  void process_version(uint32_t version);
};

}  // namespace morv
