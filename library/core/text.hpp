#pragma once
// Small text conversions shared by the models.
#include <cstdint>
#include <span>
#include <string>

namespace morv {

// UTF-16 to UTF-8; unpaired surrogates are dropped. With cut_at_nul the result ends before
// its first NUL byte.
std::string u16_to_utf8(const std::u16string& text, bool cut_at_nul);

// Appends the UTF-8 form (1 to 4 bytes) of the code point and returns the text.
std::string& append_utf8(uint32_t code_point, std::string& text);

// The bytes 0x20 to 0x7e of the input, in order; every other byte is dropped.
std::string printable_string(std::span<const uint8_t> bytes);

}  // namespace morv
