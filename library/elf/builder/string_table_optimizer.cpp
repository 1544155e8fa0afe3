#include "elf/builder/string_table_optimizer.hpp"

#include <algorithm>
#include <new>

#include "core/beside_work.hpp"
#include "core/bounds.hpp"
#include "core/huge_pages.hpp"
#include "elf/builder/name_sort.hpp"
#include "elf/symbol.hpp"

namespace morv {
namespace {

// In tail order the names that end a name come right before it, so each name's holder follows
// from the one before it: that one's holder when it ends with the name, else the name itself.
std::vector<uint32_t> holders(std::span<const std::string_view> names, const std::vector<uint32_t>& tail_order,
                              const std::vector<uint32_t>& shared_tails) {
  std::vector<uint32_t> holder(names.size());
  for (size_t p = 0; p < tail_order.size(); ++p) {
    const uint32_t i = tail_order[p];
    holder[i] = p > 0 && shared_tails[p] >= names[i].size() ? holder[tail_order[p - 1]] : i;
  }
  return holder;
}

// Below this many names a second thread costs more than it saves.
constexpr size_t BESIDE_FROM = 4096;

}  // namespace

// Both sorts start from the names in the callers' order, which is mostly the order their bytes
// lie in memory: the first window of every name is read without a cache miss.
StringTablePlan plan_string_table(std::span<const std::string_view> names, uint32_t first) {
  std::vector<uint32_t> order;
  order.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    if (!names[i].empty()) {  // the empty name is the table's leading NUL
      order.push_back(static_cast<uint32_t>(i));
    }
  }
  std::vector<uint32_t> tail_order = order;
  std::vector<uint32_t> shared_tails;
  // The byte order does not depend on the tail order: a large table sorts it meanwhile.
  BesideWork by_bytes([names, &order] { NameSorter(names).sort(order, NameOrder::BYTES); },
                      order.size() >= BESIDE_FROM);
  NameSorter(names).sort(tail_order, NameOrder::TAILS, shared_tails);
  const std::vector<uint32_t> holder = holders(names, tail_order, shared_tails);
  by_bytes.finish();
  StringTablePlan plan;
  plan.first = first;
  plan.offsets.assign(names.size(), 0);
  plan.stored.reserve(order.size());
  uint32_t offset = first;
  for (const uint32_t i : order) {
    if (holder[i] == i) {
      plan.stored.push_back(i);
      plan.offsets[i] = offset;
      offset += static_cast<uint32_t>(names[i].size() + 1);
    }
  }
  plan.end = offset;
  for (const uint32_t i : order) {
    if (holder[i] != i) {
      plan.offsets[i] = plan.offsets[holder[i]] + static_cast<uint32_t>(names[holder[i]].size() - names[i].size());
    }
  }
  return plan;
}

// The names are copied in the callers' order, each to its offset: reads in memory order, writes
// scattered over the table, which costs less than the other way round.
void append_string_table(std::vector<uint8_t>& table, std::span<const std::string_view> names,
                         const StringTablePlan& plan) {
  const size_t at = std::max<size_t>(table.size(), 1);
  size_t size = at;
  std::vector<bool> stored(names.size());
  for (const uint32_t i : plan.stored) {
    size += names[i].size() + 1;
    stored[i] = true;
  }
  reserve_large(table, size);
  table.resize(size);  // zeros: the leading NUL and every name's NUL
  for (size_t i = 0; i < names.size(); ++i) {
    const size_t position = at + (plan.offsets[i] - plan.first);
    // Offsets are 32-bit: past 4 GiB they wrap, and such a name is not written at all.
    if (stored[i] && range_in_bounds(position, names[i].size(), size)) {
      std::copy(names[i].begin(), names[i].end(), table.begin() + static_cast<ptrdiff_t>(position));
    }
  }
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
