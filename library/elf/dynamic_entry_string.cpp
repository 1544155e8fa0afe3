/*
 * Copies and prints the dynamic entries that carry a plain text, and decides by tag value which
 * entries are of that kind.
 */
#include "elf/dynamic_entry_string.hpp"

#include "elf/dynamic_entry_text.hpp"

namespace morv {
namespace {

constexpr uint64_t DT_AUDIT = 0x6ffffefc;
constexpr uint64_t DT_DEPAUDIT = 0x6ffffefb;
constexpr uint64_t DT_CONFIG = 0x6ffffefa;
constexpr uint64_t DT_FILTER = 0x7fffffff;
constexpr uint64_t DT_AUXILIARY = 0x7ffffffd;
constexpr uint64_t DT_USED = 0x7ffffffe;

}  // namespace

std::unique_ptr<DynamicEntry> DynamicEntryString::clone() const {
  return std::make_unique<DynamicEntryString>(*this);
}

std::ostream& DynamicEntryString::print(std::ostream& os) const { return print_text_entry(os, *this, text_); }

bool is_string_tag(DynamicTag tag) {
  // Compares the numeric value and not the enumerator, so a tag matches without a case for each
  // architecture group it may carry.
  switch (DynamicEntry::tag_to_value(tag)) {
    case DT_AUDIT:
    case DT_DEPAUDIT:
    case DT_CONFIG:
    case DT_FILTER:
    case DT_AUXILIARY:
    case DT_USED:
      return true;
    default:
      return false;
  }
}

}  // namespace morv
