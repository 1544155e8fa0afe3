#pragma once
// The one way the builder makes a string table: each distinct name stored once, and a name
// that ends another stored name not stored at all (it points into the longer one).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace morv {

class Symbol;

using string_offsets_t = std::unordered_map<std::string, uint32_t>;

// Where each of a list of names goes in a table.
struct StringTablePlan {
  // The names to write, as indexes into the list, in table order; each is followed by a NUL.
  std::vector<uint32_t> stored;
  // The offset of every name of the list; the empty name's is 0.
  std::vector<uint32_t> offsets;
  // Where the first stored name starts, and just behind the last one.
  uint32_t first = 0;
  uint32_t end = 0;
};

// Plans the table whose first stored name starts at `first`.
StringTablePlan plan_string_table(std::span<const std::string_view> names, uint32_t first);
// Appends the leading NUL when `table` is empty, then the plan's stored names with their NULs;
// the plan's first offset is the table's size.
void append_string_table(std::vector<uint8_t>& table, std::span<const std::string_view> names,
                         const StringTablePlan& plan);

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
