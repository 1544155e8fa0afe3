#pragma once
// One-line text of an X.509 distinguished name held by mbed TLS.
#include <mbedtls/x509.h>

#include <cstddef>

namespace morv::pe {

// Writes "CN=name, O=org + OU=unit" into the buffer, always NUL-terminated when size > 0.
// Attributes without a short name in mbed TLS print their table name or dotted OID. Returns
// the length written, or -1 when the text was cut or an OID could not be converted.
int format_distinguished_name(char* buffer, size_t size, const mbedtls_x509_name* head);

}  // namespace morv::pe
