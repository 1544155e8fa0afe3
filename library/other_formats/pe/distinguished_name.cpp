/*
 * Prints a linked list of mbed TLS name entries into the caller's buffer as one line. Each entry
 * gives a separator, an attribute name and an escaped value, while NameWriter tracks the space
 * left. The first piece that does not fit ends the work with -1 and leaves the cut text in the
 * buffer, still NUL-terminated.
 */
#include "other_formats/pe/distinguished_name.hpp"

#include <mbedtls/oid.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "other_formats/pe/oid_names.hpp"

namespace morv::pe {

namespace {

// At most this many value bytes are printed; an escapable byte in the last slot ends the
// value, since its backslash would take the slot.
constexpr size_t MAX_VALUE_BYTES = 255;
constexpr char ESCAPED[] = ",=+<>#;\"\\";

// The bounded output: every write must fit whole, or the printing stops there.
class NameWriter {
 public:
  NameWriter(char* buffer, size_t size) : pos_(buffer), left_(size) {}

  bool write(const char* format, const char* text) {
    const int n = std::snprintf(pos_, left_, format, text);
    // snprintf returns the length it wanted without the NUL, so n equal to left_ is already a cut:
    // "abcd" gives 4 but needs 5 bytes.
    if (n < 0 || static_cast<size_t>(n) >= left_) return false;
    pos_ += n;
    left_ -= static_cast<size_t>(n);
    written_ += n;
    return true;
  }

  int written() const { return written_; }

 private:
  char* pos_;
  size_t left_;
  int written_ = 0;
};

std::optional<std::string> attribute_name(const mbedtls_x509_buf& oid) {
  const char* short_name = nullptr;
  if (mbedtls_oid_get_attr_short_name(&oid, &short_name) == 0) return std::string(short_name);
  char dotted[64] = {};
  const int n = mbedtls_oid_get_numeric_string(dotted, sizeof dotted, &oid);
  if (n < 0) return std::nullopt;
  return oid_to_name(std::string(dotted, static_cast<size_t>(n)));
}

std::string attribute_value(const mbedtls_x509_buf& val) {
  std::string text;
  // The limit counts input bytes, skipped ones included; added backslashes come on top.
  const size_t count = val.len < MAX_VALUE_BYTES ? val.len : MAX_VALUE_BYTES;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = val.p[i];
    // Must come before the strchr test, which would match a zero byte with the terminator of
    // ESCAPED and add a backslash.
    if (c == 0) continue;
    if (std::strchr(ESCAPED, c) != nullptr) {
      if (i == MAX_VALUE_BYTES - 1) break;
      text += '\\';
      text += static_cast<char>(c);
    } else if (c >= 0x20) {
      text += static_cast<char>(c);
    }
  }
  return text;
}

}  // namespace

int format_distinguished_name(char* buffer, size_t size, const mbedtls_x509_name* head) {
  if (size == 0) return -1;
  // With a null head the result is this empty string and a return value of 0.
  buffer[0] = '\0';
  NameWriter out(buffer, size);
  bool merged = false;
  for (const mbedtls_x509_name* entry = head; entry != nullptr; entry = entry->next) {
    if (entry->oid.p == nullptr) continue;
    if (entry != head && !out.write("%s", merged ? " + " : ", ")) return -1;
    const std::optional<std::string> name = attribute_name(entry->oid);
    if (!name || !out.write("%s=", name->c_str())) return -1;
    if (!out.write("%s", attribute_value(entry->val).c_str())) return -1;
    // Kept for the next round: an entry whose next_merged is set is joined to its successor with "
    // + ", otherwise with ", ".
    merged = entry->next_merged != 0;
  }
  return out.written();
}

}  // namespace morv::pe
