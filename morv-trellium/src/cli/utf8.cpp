#include "cli/utf8.hpp"

#include <algorithm>

namespace morv::cli {
namespace {

// The well-formed sequences by lead byte: their length, and the range of the second byte,
// which alone rules out overlong forms, surrogates and values past U+10FFFF; later bytes are
// 0x80 to 0xBF. A lead byte of length 0 begins no sequence.
struct LeadForm {
  size_t length;
  unsigned char second_min;
  unsigned char second_max;
};

LeadForm lead_form(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead < 0xC2) return {0, 0, 0};
  if (lead < 0xE0) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead < 0xF0) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead < 0xF4) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from `pos` begin a well-formed sequence (its maximal subpart): the whole
// sequence's length when it is complete, fewer when it is cut or broken, 0 for a byte that
// begins none.
size_t matched_length(std::string_view bytes, size_t pos, const LeadForm& form) {
  if (form.length <= 1) {
    return form.length;
  }
  size_t matched = 1;
  while (matched < form.length && pos + matched < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[pos + matched]);
    const bool fits = matched == 1 ? byte >= form.second_min && byte <= form.second_max : (byte & 0xC0) == 0x80;
    if (!fits) {
      break;
    }
    ++matched;
  }
  return matched;
}

}  // namespace

std::optional<DecodedChar> decode_utf8_at(std::string_view bytes, size_t pos) {
  if (pos >= bytes.size()) {
    return std::nullopt;
  }
  const auto lead = static_cast<unsigned char>(bytes[pos]);
  const LeadForm form = lead_form(lead);
  if (form.length == 0 || matched_length(bytes, pos, form) != form.length) {
    return std::nullopt;
  }
  static constexpr unsigned char LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t code_point = lead & LEAD_MASK[form.length];
  for (size_t i = 1; i < form.length; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[pos + i]) & 0x3F);
  }
  return DecodedChar{code_point, form.length};
}

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    const auto decoded = decode_utf8_at(bytes, pos);
    if (!decoded) {
      return false;
    }
    pos += decoded->length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    if (const auto decoded = decode_utf8_at(bytes, pos)) {
      out.append(bytes.substr(pos, decoded->length));
      pos += decoded->length;
    } else {
      // One replacement for each maximal subpart, as Unicode recommends: a cut-off
      // four-byte sequence is one U+FFFD, a stray continuation byte another.
      out.append("\xEF\xBF\xBD");
      const auto lead = static_cast<unsigned char>(bytes[pos]);
      pos += std::max<size_t>(1, matched_length(bytes, pos, lead_form(lead)));
    }
  }
  return out;
}

}  // namespace morv::cli
