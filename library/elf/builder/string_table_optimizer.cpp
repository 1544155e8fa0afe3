#include "elf/builder/string_table_optimizer.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include "elf/symbol.hpp"

namespace morv {
namespace {

// Reversed, a string that ends another is its prefix; with the longer of the two first, each
// such string meets the last stored one that ends with it in a single pass.
bool suffix_order(const std::string& a, const std::string& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) {
      return x < y;
    }
  }
  return a.size() > b.size();
}

struct Merged {
  std::vector<std::string> stored;
  // A merged name and the stored name that ends with it, both in reading order.
  std::vector<std::pair<std::string, std::string>> merged;
};

Merged merge_suffixes(std::vector<std::string> reversed) {
  std::sort(reversed.begin(), reversed.end(), suffix_order);
  Merged result;
  for (std::string& s : reversed) {
    if (!result.stored.empty()) {
      const std::string& k = result.stored.back();
      if (s.size() <= k.size() && k.compare(0, s.size(), s) == 0) {
        result.merged.emplace_back(std::string(s.rbegin(), s.rend()), std::string(k.rbegin(), k.rend()));
        continue;
      }
    }
    result.stored.push_back(std::move(s));
  }
  if (!result.stored.empty() && result.stored.front().empty()) {
    result.stored.clear();  // the empty name was the only one
  }
  for (std::string& s : result.stored) {
    std::reverse(s.begin(), s.end());
  }
  // std::string compares as unsigned bytes (char_traits<char>::lt does).
  std::sort(result.stored.begin(), result.stored.end());
  return result;
}

std::vector<std::string> optimize(const std::set<std::string>& distinct, uint32_t& offset,
                                  string_offsets_t* offsets) {
  if (distinct.empty()) {
    return {};
  }
  std::vector<std::string> reversed;
  reversed.reserve(distinct.size());
  for (const std::string& name : distinct) {
    reversed.emplace_back(name.rbegin(), name.rend());
  }
  Merged result = merge_suffixes(std::move(reversed));
  if (offsets == nullptr) {
    return std::move(result.stored);
  }
  (*offsets)[std::string()] = 0;
  for (const std::string& s : result.stored) {
    (*offsets)[s] = offset;
    offset += static_cast<uint32_t>(s.size() + 1);
  }
  for (const auto& [name, container] : result.merged) {
    if (!name.empty()) {
      (*offsets)[name] = (*offsets)[container] + static_cast<uint32_t>(container.size() - name.size());
    }
  }
  return std::move(result.stored);
}

}  // namespace

std::vector<std::string> optimize_string_table(const std::vector<std::string>& names, uint32_t& offset,
                                               string_offsets_t* offsets) {
  const std::set<std::string> distinct(names.begin(), names.end());
  return optimize(distinct, offset, offsets);
}

std::vector<std::string> optimize_string_table(const std::vector<std::unique_ptr<Symbol>>& symbols,
                                               uint32_t& offset, string_offsets_t* offsets) {
  std::set<std::string> distinct;
  for (const auto& symbol : symbols) {
    distinct.insert(symbol->name());
  }
  return optimize(distinct, offset, offsets);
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
