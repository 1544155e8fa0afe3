// The Authenticode visits of the PE hasher.
#include "other_formats/pe/pe_shapes.hpp"
#include "other_formats/pe/x509_certificate.hpp"
#include "other_formats/pe_hash.hpp"

namespace morv {

void PeHash::visit(const pe::Signature& signature) {
  process(size_t{signature.version}).process(size_t{signature.digest_algorithm});
  process(signature.content_info);
  for (const pe::X509Certificate& certificate : signature.certificates) process(certificate);
  for (const pe::SignerInfo& signer : signature.signers) process(signer);
}

void PeHash::visit(const pe::X509Certificate& certificate) {
  process(certificate.subject()).process(certificate.issuer());
  process_all(certificate.valid_to());
  process_all(certificate.valid_from());
  process(certificate.signature_algorithm()).process(certificate.serial_number());
  process_signed(certificate.version());
}

void PeHash::visit(const pe::SignerInfo& signer) {
  process(size_t{signer.version}).process(std::span<const uint8_t>(signer.serial_number));
  process(signer.issuer);
  process(size_t{signer.digest_encryption_algorithm}).process(size_t{signer.digest_algorithm});
  process(signer.encrypted_digest);
  for (const auto& attribute : signer.authenticated_attributes) process(*attribute);
  for (const auto& attribute : signer.unauthenticated_attributes) process(*attribute);
}

void PeHash::visit(const pe::ContentInfo& info) {
  if (!info.value) return;
  process(info.value->content_type);
  info.value->accept(*this);
}

void PeHash::visit(const pe::Attribute& attribute) { process(size_t{attribute.type}); }

void PeHash::visit(const pe::ContentTypeAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process(attribute.oid);
}

void PeHash::visit(const pe::GenericContent& content) {
  process(std::span<const uint8_t>(content.raw)).process(content.content_type);
}

void PeHash::visit(const pe::SpcIndirectData& content) {
  process(content.content_type).process(std::span<const uint8_t>(content.digest));
  process(size_t{content.digest_algorithm});
}

void PeHash::visit(const pe::GenericTypeAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process(std::span<const uint8_t>(attribute.raw)).process(attribute.oid);
}

void PeHash::visit(const pe::MsCounterSignAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
}

void PeHash::visit(const pe::MsManifestBinaryIdAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process(attribute.manifest_id);
}

void PeHash::visit(const pe::MsSpcNestedSignatureAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process(attribute.signature);
}

void PeHash::visit(const pe::MsSpcStatementTypeAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process(attribute.oid);
}

void PeHash::visit(const pe::SpcRelaxedPeMarkerCheckAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process(size_t{attribute.value});
}

void PeHash::visit(const pe::Pkcs9CounterSignatureAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process(attribute.signer);
}

void PeHash::visit(const pe::Pkcs9MessageDigestAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process(std::span<const uint8_t>(attribute.digest));
}

void PeHash::visit(const pe::Pkcs9SigningTimeAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process_all(attribute.time);
}

void PeHash::visit(const pe::SpcSpOpusInfoAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process(attribute.program_name).process(attribute.more_info);
}

void PeHash::visit(const pe::Pkcs9AtSequenceNumberAttribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
  process(size_t{attribute.number});
}

void PeHash::visit(const pe::SigningCertificateV2Attribute& attribute) {
  visit(static_cast<const pe::Attribute&>(attribute));
}

}  // namespace morv
