#include "elf/builder/dynamic_table_writer.hpp"

#include "core/logger.hpp"
#include "core/output_stream.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_string.hpp"

namespace morv {

bool needs_closing_null(const Binary::dynamic_entries_t& entries) {
  return entries.empty() || entries.back()->tag() != DynamicTag::DT_NULL_;
}

template <class ELF_T>
uint64_t dynamic_table_size(const Binary::dynamic_entries_t& entries) {
  const uint64_t count = entries.size() + (needs_closing_null(entries) ? 1 : 0);
  return count * sizeof(typename ELF_T::Dyn);
}

template <class ELF_T>
std::vector<uint8_t> encode_dynamic_entries(const Binary::dynamic_entries_t& entries, bool big_endian) {
  using Dyn = typename ELF_T::Dyn;
  using Tag = decltype(Dyn::d_tag);
  using Value = decltype(Dyn::d_val);
  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(dynamic_table_size<ELF_T>(entries));
  for (const auto& entry : entries) {
    const Dyn record{static_cast<Tag>(DynamicEntry::tag_to_value(entry->tag())), static_cast<Value>(entry->value())};
    out.write_value(record);
  }
  if (needs_closing_null(entries)) {
    out.write_value(Dyn{});
  }
  return out.take();
}

template <class ELF_T>
std::vector<uint8_t> encode_array_slots(const std::vector<uint64_t>& values, bool big_endian) {
  using Slot = typename ELF_T::uint;
  OutputStream out;
  out.set_swap(big_endian);
  out.reserve(values.size() * sizeof(Slot));
  for (const uint64_t value : values) {
    out.write_value(static_cast<Slot>(value));
  }
  return out.take();
}

Status assign_string_offsets(Binary::dynamic_entries_t& entries, const StringOffsets& offsets) {
  std::vector<std::pair<DynamicEntry*, uint32_t>> found;
  for (const auto& entry : entries) {
    const std::string* text = dynamic_entry_text(*entry);
    if (text == nullptr) {
      continue;
    }
    auto offset = offsets.find(*text);
    if (offset == offsets.end()) {
      log_error("Can't find string offset in .dynstr for {}", *text);
      return ErrorCode::LOOKUP_FAILED;
    }
    found.emplace_back(entry.get(), offset->second);
  }
  for (auto& [entry, offset] : found) {
    entry->set_value(offset);
  }
  return {};
}

template uint64_t dynamic_table_size<ELF32>(const Binary::dynamic_entries_t&);
template uint64_t dynamic_table_size<ELF64>(const Binary::dynamic_entries_t&);
template std::vector<uint8_t> encode_dynamic_entries<ELF32>(const Binary::dynamic_entries_t&, bool);
template std::vector<uint8_t> encode_dynamic_entries<ELF64>(const Binary::dynamic_entries_t&, bool);
template std::vector<uint8_t> encode_array_slots<ELF32>(const std::vector<uint64_t>&, bool);
template std::vector<uint8_t> encode_array_slots<ELF64>(const std::vector<uint64_t>&, bool);

}  // namespace morv
