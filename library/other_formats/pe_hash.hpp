#pragma once
// Structural hasher of the PE model. It answers only PE visits, so every object outside
// that model leaves its value at 0.
#include <string>

#include "core/hash.hpp"
#include "other_formats/process_each.hpp"

namespace morv {

namespace pe {
class DialogItem;
struct OrdinalOrName;
}  // namespace pe

class PeHash : public Hash {
 public:
  PeHash() = default;
  ~PeHash() override;

  using Hash::visit;
  // The file model and its headers and tables.
  void visit(const pe::Binary& binary) override;
  void visit(const pe::DosHeader& header) override;
  void visit(const pe::RichHeader& header) override;
  void visit(const pe::RichEntry& entry) override;
  void visit(const pe::Header& header) override;
  void visit(const pe::OptionalHeader& header) override;
  void visit(const pe::DataDirectory& directory) override;
  void visit(const pe::TLS& tls) override;
  void visit(const pe::Section& section) override;
  void visit(const pe::Relocation& relocation) override;
  void visit(const pe::RelocationEntry& entry) override;
  void visit(const pe::Export& exports) override;
  void visit(const pe::ExportEntry& entry) override;
  void visit(const pe::Debug& debug) override;
  void visit(const pe::CodeView& code_view) override;
  void visit(const pe::CodeViewPDB& pdb) override;
  void visit(const pe::Import& import) override;
  void visit(const pe::ImportEntry& entry) override;
  void visit(const pe::DelayImport& import) override;
  void visit(const pe::DelayImportEntry& entry) override;
  // Resources.
  void visit(const pe::ResourceNode& node) override;
  void visit(const pe::ResourceNodeData& node) override;
  void visit(const pe::ResourceNodeDirectory& node) override;
  void visit(const pe::ResourceTree& tree) override;
  void visit(const pe::VersionResource& version) override;
  void visit(const pe::StringFileInfo& info) override;
  void visit(const pe::VarFileInfo& info) override;
  void visit(const pe::VersionStringTable& table) override;
  void visit(const pe::ResourceAccelerator& accelerator) override;
  void visit(const pe::IconEntry& icon) override;
  void visit(const pe::DialogTemplateEx& dialog) override;
  void visit(const pe::DialogTemplateRegular& dialog) override;
  // Authenticode signatures.
  void visit(const pe::Signature& signature) override;
  void visit(const pe::X509Certificate& certificate) override;
  void visit(const pe::SignerInfo& signer) override;
  void visit(const pe::ContentInfo& info) override;
  void visit(const pe::Attribute& attribute) override;
  void visit(const pe::ContentTypeAttribute& attribute) override;
  void visit(const pe::GenericContent& content) override;
  void visit(const pe::SpcIndirectData& content) override;
  void visit(const pe::GenericTypeAttribute& attribute) override;
  void visit(const pe::MsCounterSignAttribute& attribute) override;
  void visit(const pe::MsManifestBinaryIdAttribute& attribute) override;
  void visit(const pe::MsSpcNestedSignatureAttribute& attribute) override;
  void visit(const pe::MsSpcStatementTypeAttribute& attribute) override;
  void visit(const pe::SpcRelaxedPeMarkerCheckAttribute& attribute) override;
  void visit(const pe::Pkcs9CounterSignatureAttribute& attribute) override;
  void visit(const pe::Pkcs9MessageDigestAttribute& attribute) override;
  void visit(const pe::Pkcs9SigningTimeAttribute& attribute) override;
  void visit(const pe::SpcSpOpusInfoAttribute& attribute) override;
  void visit(const pe::Pkcs9AtSequenceNumberAttribute& attribute) override;
  void visit(const pe::SigningCertificateV2Attribute& attribute) override;
  // Load configuration and the remaining debug entries.
  void visit(const pe::LoadConfiguration& config) override;
  void visit(const pe::CodeIntegrity& integrity) override;
  void visit(const pe::Pogo& pogo) override;
  void visit(const pe::PogoEntry& entry) override;
  void visit(const pe::Repro& repro) override;

 private:
  template <class Values>
  void process_all(const Values& values) {
    process_each(*this, values);
  }
  // A signed member enters with its sign.
  void process_signed(int64_t value) { process(static_cast<size_t>(value)); }
  // A dialog field: its ordinal (0 when it holds none), then its name.
  void process_ordinal_or_name(const pe::OrdinalOrName& field);
  // What both control layouts feed after the extended control's help id.
  void process_dialog_item(const pe::DialogItem& item);
};

}  // namespace morv
