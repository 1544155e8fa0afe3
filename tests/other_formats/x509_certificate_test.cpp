/*
 * Checks the certificate view in two states: filled from a certificate that openssl creates during
 * the test, and built on an mbed TLS record that was initialised but not parsed. In the first test
 * openssl both issues the certificate and prints its dates, so the expected values come from the
 * command line and from a second tool. The same view then goes through the PE hash, alone and
 * inside a signature, and is compared with a hash folded by hand, which pins the order of the
 * fields. An openssl binary must be runnable for this.
 */
#include "other_formats/pe/x509_certificate.hpp"

#include <gtest/gtest.h>
#include <mbedtls/x509_crt.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "other_formats/pe/pe_shapes.hpp"
#include "other_formats/pe_hash.hpp"
#include "support/fixtures.hpp"
#include "support/hash_changes.hpp"
#include "tool/tool_test_support.hpp"

namespace morv::pe {
namespace {

using test::run_command;

// Owns one record parsed by mbed TLS.
class ParsedCertificate {
 public:
  // Initialising here lets the destructor free the record even when parsing failed or was not
  // attempted.
  ParsedCertificate() { mbedtls_x509_crt_init(&record_); }
  ~ParsedCertificate() { mbedtls_x509_crt_free(&record_); }
  // The record holds pointers to heap memory that mbed TLS frees, so a plain copy would release it
  // twice.
  ParsedCertificate(const ParsedCertificate&) = delete;
  ParsedCertificate& operator=(const ParsedCertificate&) = delete;

  int parse_file(const std::string& path) { return mbedtls_x509_crt_parse_file(&record_, path.c_str()); }
  const mbedtls_x509_crt& record() const { return record_; }

 private:
  mbedtls_x509_crt record_;
};

// "notBefore=2026-12-26 13:27:32Z" as openssl prints it with -dateopt iso_8601.
X509Certificate::Date openssl_date(const std::string& line) {
  // Fields that sscanf does not reach stay zero.
  X509Certificate::Date d{};
  const size_t eq = line.find('=');
  EXPECT_NE(eq, std::string::npos) << line;
  // Scanning stops after the sixth number, so the trailing Z or newline is ignored: the line
  // quoted above gives {2026, 12, 26, 13, 27, 32}.
  EXPECT_EQ(std::sscanf(line.c_str() + eq + 1, "%d-%d-%d %d:%d:%d", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5]),
            6)
      << line;
  return d;
}

// Version and digest algorithm of an empty signature.
Hash folded_signature_header() {
  // The hash is returned open, so the caller can fold the content info and certificates after
  // these two zeros.
  Hash h;
  h.process(size_t{0}).process(size_t{0});
  return h;
}

TEST(X509Certificate, ViewOfAnOpensslCertificate) {
  test::ScratchDir dir("x509_view");
  const std::string key = dir.file("key.pem"), cert = dir.file("cert.pem");
  // The serial has a leading 01 byte and bytes above 0x7F, the organisation contains a comma that
  // must come out escaped, and the last name part joins two attributes with a plus.
  const auto made = run_command({"openssl",
                                 "req",
                                 "-x509",
                                 "-newkey",
                                 "ec",
                                 "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1",
                                 "-nodes",
                                 "-keyout",
                                 key,
                                 "-out",
                                 cert,
                                 "-days",
                                 "30",
                                 "-set_serial",
                                 "0x0102A0FF",
                                 "-sha256",
                                 "-multivalue-rdn",
                                 "-subj",
                                 "/C=NZ/O=Acme, Inc/CN=Test+OU=Unit"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const auto dates = run_command(
      {"openssl", "x509", "-in", cert, "-noout", "-startdate", "-enddate", "-dateopt", "iso_8601"});
  ASSERT_EQ(dates.exit_code, 0) << dates.err;
  // The start date is printed first and the end date second, so the first newline separates them.
  const size_t newline = dates.out.find('\n');
  ASSERT_NE(newline, std::string::npos) << dates.out;

  ParsedCertificate parsed;
  ASSERT_EQ(parsed.parse_file(cert), 0);
  const X509Certificate view(parsed.record());

  EXPECT_EQ(view.version(), 3);
  EXPECT_EQ(view.serial_number(), (std::vector<uint8_t>{0x01, 0x02, 0xA0, 0xFF}));
  EXPECT_EQ(view.signature_algorithm(), "1.2.840.10045.4.3.2");
  EXPECT_EQ(view.subject(), "C=NZ, O=Acme\\, Inc, CN=Test + OU=Unit");
  // A certificate made with -x509 is self-signed here, hence one name for both roles.
  EXPECT_EQ(view.issuer(), view.subject());
  EXPECT_EQ(view.valid_from(), openssl_date(dates.out.substr(0, newline)));
  EXPECT_EQ(view.valid_to(), openssl_date(dates.out.substr(newline + 1)));

  // The PE hash reads the view through its accessors, the end of validity before its start.
  Hash expected;
  expected.process(view.subject()).process(view.issuer());
  for (int v : view.valid_to()) expected.process(static_cast<size_t>(v));
  for (int v : view.valid_from()) expected.process(static_cast<size_t>(v));
  expected.process(view.signature_algorithm()).process(view.serial_number()).process(size_t{3});
  EXPECT_EQ(test::value_of<PeHash>(view), expected.value());

  Signature signature;
  const uint32_t unsigned_value = test::value_of<PeHash>(signature);
  signature.certificates.push_back(view);
  Hash with_certificate = folded_signature_header();
  with_certificate.process(signature.content_info).process(view);
  EXPECT_EQ(test::value_of<PeHash>(signature), with_certificate.value());
  // Guards against a signature hash that ignores its certificates, whatever the exact value.
  EXPECT_NE(test::value_of<PeHash>(signature), unsigned_value);
}

TEST(X509Certificate, EmptyRecord) {
  // Without a parse call the record keeps its zeroed state, so the accessors must cope with empty
  // buffers and null pointers.
  ParsedCertificate empty;
  const X509Certificate view(empty.record());
  EXPECT_EQ(view.version(), 0);
  EXPECT_TRUE(view.serial_number().empty());
  EXPECT_EQ(view.signature_algorithm(), "");
  EXPECT_EQ(view.issuer(), "");
  EXPECT_EQ(view.subject(), "");
  EXPECT_EQ(view.valid_to(), (X509Certificate::Date{}));
}

}  // namespace
}  // namespace morv::pe
