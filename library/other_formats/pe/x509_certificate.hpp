#pragma once
// Read-only view of a certificate parsed by mbed TLS. The view owns nothing: the record must
// outlive it, and every accessor reads the record afresh.
#include <mbedtls/x509_crt.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/object.hpp"

namespace morv::pe {

class X509Certificate : public Object {
 public:
  // Year, month, day, hour, minute, second.
  using Date = std::array<int, 6>;

  explicit X509Certificate(const mbedtls_x509_crt& record) : record_(&record) {}

  int version() const;
  std::vector<uint8_t> serial_number() const;
  // Dotted text of the signature algorithm's OID.
  std::string signature_algorithm() const;
  Date valid_from() const;
  Date valid_to() const;
  std::string issuer() const;
  std::string subject() const;

  void accept(Visitor& visitor) const override;

 private:
  const mbedtls_x509_crt* record_;
};

}  // namespace morv::pe
