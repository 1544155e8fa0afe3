#include "elf/builder/string_table_optimizer.hpp"

#include <algorithm>
#include <memory>
#include <numeric>
#include <string_view>

#include "elf/symbol.hpp"

namespace morv {
namespace {

// Compares as the reversed strings would, unsigned bytes from the end: of two where one ends
// the other, the longer first, so that each such string meets the last stored one that ends
// with it in a single pass.
bool suffix_order(std::string_view a, std::string_view b) {
  auto x = a.rbegin();
  auto y = b.rbegin();
  for (; x != a.rend() && y != b.rend(); ++x, ++y) {
    if (*x != *y) {
      return static_cast<unsigned char>(*x) < static_cast<unsigned char>(*y);
    }
  }
  return a.size() > b.size();
}

// Views of the callers' names, which outlive the call: no name is copied until it is stored.
std::vector<std::string> optimize(std::vector<std::string_view> names, uint32_t& offset,
                                  string_offsets_t* offsets) {
  // string_view compares as unsigned bytes (char_traits<char>::compare does).
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.empty()) {
    return {};
  }
  std::sort(names.begin(), names.end(), suffix_order);
  std::vector<std::string_view> stored;
  // A merged name and the index of the stored name that ends with it.
  std::vector<std::pair<std::string_view, size_t>> merged;
  for (std::string_view name : names) {
    if (!stored.empty() && stored.back().ends_with(name)) {
      merged.emplace_back(name, stored.size() - 1);
    } else {
      stored.push_back(name);
    }
  }
  if (!stored.empty() && stored.front().empty()) {
    stored.clear();  // the empty name was the only one
  }
  std::vector<size_t> order(stored.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&stored](size_t a, size_t b) { return stored[a] < stored[b]; });
  std::vector<std::string> table;
  table.reserve(stored.size());
  std::vector<uint32_t> stored_offsets(stored.size());
  for (size_t i : order) {
    table.emplace_back(stored[i]);
    stored_offsets[i] = offset;
    if (offsets != nullptr) {
      offset += static_cast<uint32_t>(stored[i].size() + 1);
    }
  }
  if (offsets == nullptr) {
    return table;
  }
  offsets->reserve(offsets->size() + names.size() + 1);
  (*offsets)[std::string()] = 0;
  for (size_t i = 0; i < stored.size(); ++i) {
    (*offsets)[std::string(stored[i])] = stored_offsets[i];
  }
  for (const auto& [name, container] : merged) {
    if (!name.empty()) {
      (*offsets)[std::string(name)] =
          stored_offsets[container] + static_cast<uint32_t>(stored[container].size() - name.size());
    }
  }
  return table;
}

}  // namespace

std::vector<std::string> optimize_string_table(const std::vector<std::string>& names, uint32_t& offset,
                                               string_offsets_t* offsets) {
  return optimize(std::vector<std::string_view>(names.begin(), names.end()), offset, offsets);
}

std::vector<std::string> optimize_string_table(const std::vector<std::unique_ptr<Symbol>>& symbols,
                                               uint32_t& offset, string_offsets_t* offsets) {
  std::vector<std::string_view> names;
  names.reserve(symbols.size());
  for (const auto& symbol : symbols) {
    names.emplace_back(symbol->name());
  }
  return optimize(std::move(names), offset, offsets);
}

void append_string_table(std::vector<uint8_t>& table, const std::vector<std::string>& names) {
  if (table.empty()) {
    table.push_back(0);
  }
  for (const std::string& name : names) {
    table.insert(table.end(), name.begin(), name.end());
    table.push_back(0);
  }
}

}  // namespace morv
