#include "other_formats/pe/x509_certificate.hpp"

#include <mbedtls/oid.h>

#include "core/visitor.hpp"
#include "other_formats/pe/distinguished_name.hpp"

namespace morv::pe {

namespace {

X509Certificate::Date to_date(const mbedtls_x509_time& t) {
  return {t.year, t.mon, t.day, t.hour, t.min, t.sec};
}

std::string name_text(const mbedtls_x509_name& name) {
  char buffer[1024] = {};
  format_distinguished_name(buffer, sizeof buffer, &name);
  return buffer;
}

}  // namespace

int X509Certificate::version() const { return record_->version; }

std::vector<uint8_t> X509Certificate::serial_number() const {
  const mbedtls_x509_buf& serial = record_->serial;
  if (serial.len == 0 || serial.p == nullptr) return {};
  return {serial.p, serial.p + serial.len};
}

std::string X509Certificate::signature_algorithm() const {
  // Whatever the conversion returns, the buffer holds a NUL-terminated text.
  char buffer[256] = {};
  mbedtls_oid_get_numeric_string(buffer, sizeof buffer, &record_->sig_oid);
  return buffer;
}

X509Certificate::Date X509Certificate::valid_from() const { return to_date(record_->valid_from); }

X509Certificate::Date X509Certificate::valid_to() const { return to_date(record_->valid_to); }

std::string X509Certificate::issuer() const { return name_text(record_->issuer); }

std::string X509Certificate::subject() const { return name_text(record_->subject); }

void X509Certificate::accept(Visitor& visitor) const { visitor.visit(*this); }

}  // namespace morv::pe
