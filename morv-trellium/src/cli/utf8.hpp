#pragma once
// Strict UTF-8 decoding for argument bytes, which the kernel hands over unchecked.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morv::cli {

// The code point that starts at `pos` and its length in bytes; nothing when the bytes there
// are not a well-formed sequence (overlong forms, surrogates and values past U+10FFFF are not).
struct DecodedChar {
  uint32_t code_point;
  size_t length;
};
std::optional<DecodedChar> decode_utf8_at(std::string_view bytes, size_t pos);

bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, for messages.
std::string lossy_utf8(std::string_view bytes);

}  // namespace morv::cli
