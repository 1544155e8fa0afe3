#include "elf/builder/string_table_optimizer.hpp"

#include <algorithm>

#include "elf/builder/name_sort.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

// In tail order each name that ends a longer one directly follows the names it ends, so one
// pass finds, for every name, the stored name that holds it: itself, or the last one stored.
std::vector<uint32_t> holders_in_tail_order(std::span<const std::string_view> names, NameSorter& sorter,
                                            std::vector<uint32_t>& stored) {
  std::vector<uint32_t> order;
  order.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty()) {  // the empty name is the table's leading NUL
      order.push_back(static_cast<uint32_t>(i));
    }
  }
  sorter.sort(order, NameOrder::TAILS);
  std::vector<uint32_t> holder(names.size());
  for (const uint32_t i : order) {
    if (!stored.empty() && names[stored.back()].ends_with(names[i])) {
      holder[i] = stored.back();
    } else {
      stored.push_back(i);
      holder[i] = i;
    }
  }
  return holder;
}

// Appends `count` strings, string(i) being the i-th, each with its NUL.
template <class StringAt>
void append_strings(std::vector<uint8_t>& table, size_t count, StringAt string) {
  size_t at = table.size() == 0 ? 1 : table.size();
  size_t size = at;
  for (size_t i = 0; i < count; ++i) {
    size += string(i).size() + 1;
  }
  table.resize(size);  // zeros: the leading NUL and every string's NUL
  for (size_t i = 0; i < count; ++i) {
    const std::string_view name = string(i);
    std::copy(name.begin(), name.end(), table.begin() + static_cast<ptrdiff_t>(at));
    at += name.size() + 1;
  }
}

}  // namespace

StringTablePlan plan_string_table(std::span<const std::string_view> names, uint32_t first) {
  StringTablePlan plan;
  NameSorter sorter(names);
  const std::vector<uint32_t> holder = holders_in_tail_order(names, sorter, plan.stored);
  sorter.sort(plan.stored, NameOrder::BYTES);
  plan.offsets.assign(names.size(), 0);
  uint32_t offset = first;
  for (const uint32_t i : plan.stored) {
    plan.offsets[i] = offset;
    offset += static_cast<uint32_t>(names[i].size() + 1);
  }
  plan.end = offset;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty() && holder[i] != i) {
      plan.offsets[i] = plan.offsets[holder[i]] + static_cast<uint32_t>(names[holder[i]].size() - names[i].size());
    }
  }
  return plan;
}

void append_string_table(std::vector<uint8_t>& table, std::span<const std::string_view> names,
                         const StringTablePlan& plan) {
  append_strings(table, plan.stored.size(), [&](size_t i) { return names[plan.stored[i]]; });
}

void append_string_table(std::vector<uint8_t>& table, const std::vector<std::string>& names) {
  append_strings(table, names.size(), [&](size_t i) { return std::string_view(names[i]); });
}

namespace {

// Views of the callers' names, which outlive the call: no name is copied until it is stored.
std::vector<std::string> optimize(const std::vector<std::string_view>& names, uint32_t& offset,
                                  string_offsets_t* offsets) {
  if (names.empty()) {
    return {};
  }
  const StringTablePlan plan = plan_string_table(names, offset);
  if (offsets != nullptr) {
    offsets->reserve(offsets->size() + names.size() + 1);
    (*offsets)[std::string()] = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      if (!names[i].empty()) {
        (*offsets)[std::string(names[i])] = plan.offsets[i];
      }
    }
    offset = plan.end;
  }
  std::vector<std::string> table;
  table.reserve(plan.stored.size());
  for (const uint32_t i : plan.stored) {
    table.emplace_back(names[i]);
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
  return optimize(names, offset, offsets);
}

}  // namespace morv
