/*
 * Checks that a dotted object identifier string maps to its display name and that text without a
 * row passes through unchanged. The fixed pairs and the unknown texts go through oid_to_name,
 * while the last test walks the rows exposed by oid_names directly. Together they pin the spelling
 * of sampled names, exact matching on the whole key, and the shape of the table itself.
 */
#include "other_formats/pe/oid_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "other_formats/pe/oid_table.hpp"

namespace morv::pe {
namespace {

// Samples keys under several root arcs, so the expected names are spelled out here and not read
// from the table. The last two keys end in a dot, which is part of the key and must stay.
TEST(OidNames, FixedRows) {
  const std::pair<const char*, const char*> rows[] = {
      {"0.2.262.1.10", "TELESEC"},
      {"0.2.262.1.10.1.0.1", "PASSWORD_AUTHENTICATION"},
      {"0.9.2342.19200300.100.1.25", "DOMAIN_COMPONENT"},
      {"1.0.10118.3.0.55", "WHIRLPOOL"},
      {"1.2.840.10045.2.1", "EC_PUBLIC_KEY"},
      {"1.2.840.10045.4.3.2", "ECDSA_WITH_SHA256"},
      {"1.2.840.113549.1.1.1", "RSA_ENCRYPTION"},
      {"1.2.840.113549.1.1.11", "SHA256_WITH_RSA_ENCRYPTION"},
      {"1.2.840.113549.1.7.2", "SIGNED_DATA"},
      {"1.2.840.113549.1.9.1", "EMAIL_ADDRESS"},
      {"1.2.840.113549.1.9.20", "FRIENDLY_NAME_(FOR_PKCS_#12)"},
      {"1.2.840.113549.2.5", "MD5"},
      {"1.3.6.1.4.1.311.2.1.4", "SPC_INDIRECT_DATA_CONTENT"},
      {"1.3.6.1.4.1.311.2.1.12", "SPC_SP_OPUS_INFO"},
      {"1.3.6.1.5.5.7.3.3", "CODE_SIGNING"},
      {"1.3.14.3.2.26", "SHA1"},
      {"1.3.36.3.3.2.8.1.1.7", "BRAINPOOL_P256R1"},
      {"1.3.132.0.34", "SECP384R1"},
      {"2.5.4.3", "COMMON_NAME"},
      {"2.5.4.6", "COUNTRY_NAME"},
      {"2.5.29.15", "KEY_USAGE"},
      {"2.5.29.19", "BASIC_CONSTRAINTS"},
      {"2.16.840.1.101.3.4.1.42", "AES256_CBC"},
      {"2.16.840.1.101.3.4.2.1", "SHA_256"},
      {"2.16.840.1.114171.500.9", "WELLS_FARGO_EV_POLICY"},
      {"1.3.6.1.4.1.311.10.3.28", "szOID_PLATFORM_MANIFEST_BINARY_ID"},
      {"1.3.6.1.4.1.311.2.6.1", "SPC_RELAXED_PE_MARKER_CHECK_OBJID"},
      {"1.2.840.10070.", "IEC62351"},
      {"1.2.840.113583.1.2.", "ACROBAT_CPS"},
  };
  // Streaming the key names the failing row, since the loop reports them all from one source line.
  for (const auto& [key, name] : rows) EXPECT_EQ(oid_to_name(key), name) << key;
}

TEST(OidNames, UnknownTextComesBackUnchanged) {
  // Lookups are exact: the keys with a trailing dot are not found without it.
  for (const char* text : {"1.2.840.10070", "1.2.840.113583.1.2", "9.9.9", "", " 2.5.4.3", "2.5.4.3."}) {
    // The input is its own expected result, so an empty text gives an empty text, and a leading
    // space or an extra dot is neither trimmed nor forgiven.
    EXPECT_EQ(oid_to_name(text), text);
  }
}

TEST(OidNames, TableKeysAreDistinctAndInOrder) {
  // An empty table must stop the test here, because front and back below need at least one row.
  const auto rows = oid_names();
  ASSERT_FALSE(rows.empty());
  // Order is pinned by the two ends: a row added before the first or after the last has to update
  // these names.
  EXPECT_STREQ(rows.front().name, "TELESEC");
  EXPECT_STREQ(rows.back().name, "SPC_RELAXED_PE_MARKER_CHECK_OBJID");
  std::set<std::string> keys;
  for (const OidName& row : rows) {
    // insert reports false in second when the key is already in the set, so a repeated key fails
    // at its second row and is printed.
    EXPECT_TRUE(keys.insert(row.key).second) << row.key;
    EXPECT_NE(*row.name, '\0') << row.key;
  }
}

}  // namespace
}  // namespace morv::pe
