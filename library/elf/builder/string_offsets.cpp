/*
 * Implements a hash table from names to string-table offsets with open addressing. Assigning and
 * finding share one probe, which stops at the name or at a free slot. Growth keeps the slot count
 * a power of two with at least half the slots free, so the probe ends.
 */
#include "elf/builder/string_offsets.hpp"

#include <algorithm>
#include <bit>
#include <functional>

namespace morv {
namespace {

// Probing stays short while at most half the slots are taken.
size_t slots_for(size_t count) { return std::bit_ceil(std::max<size_t>(16, 2 * count)); }

}  // namespace

StringOffsets::StringOffsets(std::initializer_list<std::pair<std::string_view, uint32_t>> entries) {
  reserve(entries.size());
  for (const auto& [name, offset] : entries) {
    assign(name, offset);
  }
}

void StringOffsets::reserve(size_t count) {
  if (slots_for(count) > slots_.size()) {
    rehash(slots_for(count));
  }
}

// The slot that holds `name`, or the free slot where it would go.
size_t StringOffsets::slot_of(std::string_view name) const {
  // The mask replaces a modulo only because the slot count is a power of two. The table must have
  // slots by now: callers size it or check it first.
  const size_t mask = slots_.size() - 1;
  size_t i = std::hash<std::string_view>{}(name) & mask;
  while (slots_[i].data != nullptr && std::string_view(slots_[i].data, slots_[i].size) != name) {
    i = (i + 1) & mask;
  }
  return i;
}

void StringOffsets::rehash(size_t slot_count) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slot_count, Slot{});
  for (const Slot& slot : old) {
    if (slot.data != nullptr) {
      slots_[slot_of(std::string_view(slot.data, slot.size))] = slot;
    }
  }
}

void StringOffsets::assign(std::string_view name, uint32_t offset) {
  // Growth comes before the probe, since a rehash would leave the slot reference dangling. A ninth
  // name asks for bit_ceil(18), so 16 slots become 32.
  reserve(size_ + 1);
  Slot& slot = slots_[slot_of(name)];
  if (slot.data == nullptr) {
    slot.data = name.data() != nullptr ? name.data() : "";
    slot.size = name.size();
    ++size_;
  }
  slot.offset = offset;
}

std::optional<uint32_t> StringOffsets::find(std::string_view name) const {
  if (slots_.empty()) {
    return std::nullopt;
  }
  const Slot& slot = slots_[slot_of(name)];
  if (slot.data == nullptr) {
    return std::nullopt;
  }
  return slot.offset;
}

}  // namespace morv
