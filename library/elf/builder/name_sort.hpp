#pragma once
// The two orders a string table is planned in, for tens of thousands of long names that share
// long beginnings and endings (C++ symbol names).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace morv {

enum class NameOrder {
  // Unsigned bytes from the first; a name before the longer names it begins.
  BYTES,
  // Unsigned bytes from the last, as the reversed names would compare; a name after the longer
  // names it ends, so that each such name directly follows one of them.
  TAILS,
};

// Sorts indexes into one list of names, as often as needed.
class NameSorter {
 public:
  explicit NameSorter(std::span<const std::string_view> names);
  NameSorter(const NameSorter&) = delete;
  NameSorter& operator=(const NameSorter&) = delete;
  ~NameSorter();

  // Sorts `indexes` so that their names come in `order`. Equal names end up next to each
  // other, in no particular order among themselves.
  void sort(std::vector<uint32_t>& indexes, NameOrder order);
  // The same, and shared[p] becomes the number of bytes the p-th name has in common with the
  // one before it, read the way the order reads them (0 for the first).
  void sort(std::vector<uint32_t>& indexes, NameOrder order, std::vector<uint32_t>& shared);

  // A name's index with the part of its name the sort compares now.
  struct Keyed;

  // From this many names on, a sort is cut into parts sorted on several threads; below, the
  // threads would cost more than they save.
  static constexpr size_t PARTS_FROM = 8192;

 private:
  void sort_indexes(std::vector<uint32_t>& indexes, NameOrder order, std::vector<uint32_t>* shared);
  template <NameOrder ORDER>
  void sort_keys(std::span<const uint32_t> indexes, std::span<uint32_t> shared);

  std::span<const std::string_view> names_;
  // Kept from one sort to the next: on a big table, touching new pages costs more than sorting.
  std::unique_ptr<Keyed[]> keys_;
  size_t capacity_ = 0;
};

}  // namespace morv
