#pragma once
// Rows of the sorted enum-to-text tables and the binary searches over them.
#include <algorithm>
#include <span>

namespace morv {

template <class E>
struct NameRow {
  E value;
  const char* name;
};

// The name of the first row that carries the value, or the fallback.
template <class E>
const char* find_name(std::span<const NameRow<E>> rows, E value, const char* fallback) {
  auto it = std::lower_bound(rows.begin(), rows.end(), value,
                             [](const NameRow<E>& row, E v) { return row.value < v; });
  if (it == rows.end() || it->value != value) {
    return fallback;
  }
  return it->name;
}

}  // namespace morv
