#pragma once
// The one way the builder makes a string table: each distinct name stored once, and a name
// that ends another stored name not stored at all (it points into the longer one).
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace morv {

class Symbol;

using string_offsets_t = std::unordered_map<std::string, uint32_t>;

// Returns the strings to write, in table order; the caller writes each one followed by a NUL,
// starting at `offset`. With a map, every name gets its offset there, the empty name 0, and
// `offset` ends just behind the last stored string. Without one nothing is assigned.
std::vector<std::string> optimize_string_table(const std::vector<std::string>& names, uint32_t& offset,
                                               string_offsets_t* offsets);
// The same over the stored names of symbols.
std::vector<std::string> optimize_string_table(const std::vector<std::unique_ptr<Symbol>>& symbols,
                                               uint32_t& offset, string_offsets_t* offsets);

// Appends the leading NUL when `table` is empty, then every string of `names` with its NUL.
void append_string_table(std::vector<uint8_t>& table, const std::vector<std::string>& names);

}  // namespace morv
