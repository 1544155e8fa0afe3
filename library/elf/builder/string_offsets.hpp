#pragma once
// Name -> offset in a new string table, for the writers that look names up by the thousand
// (one per dynamic symbol). The keys are views: the map stores no string of its own, so each
// key's bytes must outlive the map (the finished table's own bytes, or string literals).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace morv {

class StringOffsets {
 public:
  StringOffsets() = default;
  StringOffsets(std::initializer_list<std::pair<std::string_view, uint32_t>> entries);

  // Room for `count` names without a rehash.
  void reserve(size_t count);
  // Gives `name` its offset, replacing the one it had.
  void assign(std::string_view name, uint32_t offset);
  std::optional<uint32_t> find(std::string_view name) const;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  // Open addressing with linear probing; a slot without data is free (an empty key points at
  // a literal, never at null).
  struct Slot {
    const char* data = nullptr;
    size_t size = 0;
    uint32_t offset = 0;
  };

  size_t slot_of(std::string_view name) const;
  void rehash(size_t slot_count);

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace morv
