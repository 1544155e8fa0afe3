/*
 * Rebuilds the dynamic table together with the pointer arrays it refers to (init, fini and
 * preinit). The size functions first compare what the tables need with what was parsed and record
 * in the layout the ones that need new room. Later write_dynamic brings the entries up to date in
 * memory, has write_arrays patch the arrays and set their sizes, and only then encodes the entries
 * and stores them through both the section and the segment. The encoders only produce bytes and
 * leave the binary alone.
 */
#include "elf/builder/dynamic_table_writer.hpp"

#include <algorithm>

#include "core/logger.hpp"
#include "core/output_stream.hpp"
#include "elf/builder/builder.hpp"
#include "elf/builder/dynamic_strings.hpp"
#include "elf/builder/exe_layout.hpp"
#include "elf/builder/held_zeros.hpp"
#include "elf/data_handler.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {

// A reader of the table stops at DT_NULL, so the last record has to be one; an empty list needs it
// too. The size and the encoding both ask this function, which keeps them in agreement.
bool needs_closing_null(const Binary::dynamic_entries_t& entries) {
  return entries.empty() || entries.back()->tag() != DynamicTag::DT_NULL_;
}

// For ELF64, with 16 bytes per record, 20 entries ending in DT_NULL take 320 bytes; 20 entries
// without it take 336, as the closing record is counted.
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
    // A value-initialized record has a zero tag and a zero value, which is DT_NULL.
    out.write_value(Dyn{});
  }
  return out.take();
}

// Each value takes one slot of the class's address size, so three values give 12 bytes for ELF32
// and 24 for ELF64. No values give an empty result, which write_arrays doesn't patch in.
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

// Works in two passes: the first looks up every string and the second sets the values. If one
// string has no offset, the function returns before the second pass and no entry is left half
// updated. Entries that name no string keep their value.
Status assign_string_offsets(Binary::dynamic_entries_t& entries, const StringOffsets& offsets) {
  std::vector<std::pair<DynamicEntry*, uint32_t>> found;
  for (const auto& entry : entries) {
    const std::string* text = dynamic_entry_string(*entry);
    if (text == nullptr) {
      continue;
    }
    const std::optional<uint32_t> offset = offsets.find(*text);
    if (!offset) {
      log_error("Can't find string offset in .dynstr for {}", *text);
      return ErrorCode::LOOKUP_FAILED;
    }
    found.emplace_back(entry.get(), *offset);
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

namespace {

// Describes one array by pointers to members, so that size_arrays and write_arrays can treat all
// the arrays in one loop. Each row selects its own switch in the configuration, its parsed size
// and the layout field that receives a new size.
struct ArrayRow {
  DynamicTag array;
  DynamicTag size;
  bool BuilderConfig::*rebuild;
  uint64_t ParsedTableSizes::*parsed;
  uint64_t ExeLayout::*new_size;
  const char* missing;
  // May be null, in which case size_arrays logs nothing when the array has to move.
  const char* move_warning;
};

constexpr ArrayRow ARRAYS[] = {
    {DynamicTag::INIT_ARRAY, DynamicTag::INIT_ARRAYSZ, &BuilderConfig::rebuild_init_array,
     &ParsedTableSizes::init_array_size, &ExeLayout::new_init_array_size, "Can't find the DT_INIT_ARRAYSZ / .init_array",
     "Relocating DT_INIT_ARRAY on Linux may corrupt the final binary"},
    {DynamicTag::FINI_ARRAY, DynamicTag::FINI_ARRAYSZ, &BuilderConfig::rebuild_fini_array,
     &ParsedTableSizes::fini_array_size, &ExeLayout::new_fini_array_size, "Can't find the DT_FINI_ARRAYSZ / .fini_array",
     "Relocating .fini_array on Linux may corrupt the final binary"},
    {DynamicTag::PREINIT_ARRAY, DynamicTag::PREINIT_ARRAYSZ, &BuilderConfig::rebuild_preinit_array,
     &ParsedTableSizes::preinit_array_size, &ExeLayout::new_preinit_array_size,
     "Can't find the DT_PREINIT_ARRAYSZ / .preinit_array", nullptr},
};

// An array entry whose values were never read (its address did not convert) is not an
// empty array: its bytes and its size entry stay as they are.
DynamicEntryArray* readable_array(Binary& binary, const ArrayRow& row) {
  // The cast also gives null when the entry is absent. An empty list counts as unread only if the
  // parsed size wasn't zero: with a parsed size of 16 and no values the array is skipped, with a
  // parsed size of 0 it is returned.
  auto* array = dynamic_cast<DynamicEntryArray*>(binary.get_dynamic_entry(row.array));
  if (array == nullptr || (array->array().empty() && binary.parsed_sizes().*row.parsed != 0)) {
    return nullptr;
  }
  return array;
}

}  // namespace

template <class ELF>
void Builder::size_dynamic() {
  ExeLayout& layout = *exe_layout();
  if (!config_.rebuild_dynamic || binary_.get_segment(SegmentType::DYNAMIC) == nullptr) {
    return;
  }
  const uint64_t size = dynamic_table_size<ELF>(binary_.dynamic_entries());
  // A table that still fits is moved only under force_relocation, and force_skips_dynamic exempts
  // it from that. Growth counts regardless of both: 320 parsed bytes against 336 needed always
  // records the new size.
  if (binary_.parsed_sizes().dynamic_size < size || (config_.force_relocation && !config_.force_skips_dynamic)) {
    layout.new_dynamic_size = size;
  }
}

// The arrays move only when they grew, whatever force_relocation says.
template <class ELF>
void Builder::size_arrays() {
  ExeLayout& layout = *exe_layout();
  for (const ArrayRow& row : ARRAYS) {
    const DynamicEntryArray* array = readable_array(binary_, row);
    if (!(config_.*row.rebuild) || array == nullptr || binary_.get_dynamic_entry(row.size) == nullptr) {
      continue;
    }
    const uint64_t size = array->array().size() * sizeof(typename ELF::uint);
    // For ELF64, a parsed size of 16 holds two values: a third needs 24 bytes and is recorded,
    // while two or fewer leave the array in place.
    if (binary_.parsed_sizes().*row.parsed >= size) {
      continue;
    }
    layout.*row.new_size = size;
    // Reached only for an array that outgrew its place, and logged only if the file has a symbol
    // for the C library's start function.
    if (row.move_warning != nullptr && binary_.get_symbol("__libc_start_main") != nullptr) {
      log_warn("{}", row.move_warning);
    }
  }
}

template <class ELF>
Status Builder::write_arrays() {
  for (const ArrayRow& row : ARRAYS) {
    DynamicEntryArray* array = readable_array(binary_, row);
    if (!(config_.*row.rebuild) || array == nullptr) {
      continue;
    }
    DynamicEntry* size = binary_.get_dynamic_entry(row.size);
    if (size == nullptr) {
      log_error("{}", row.missing);
      // A missing size entry is logged but isn't an error for the caller: this array is left alone
      // and the next row is handled.
      continue;
    }
    const std::vector<uint8_t> slots = encode_array_slots<ELF>(array->array(), exe_layout()->big_endian());
    // The entry holds a size in bytes, not a count, so three ELF64 slots store 24. It changes only
    // in memory here, which is why this function has to run before the dynamic table is encoded.
    size->set_value(slots.size());
    if (!slots.empty()) {
      if (Status written = patch_address(array->value(), slots); !written) {
        return written;
      }
    }
  }
  return {};
}

// Every value the table holds is final before it is encoded: the string offsets, the size of
// the new string table and the array sizes.
template <class ELF>
Status Builder::write_dynamic() {
  ExeLayout& layout = *exe_layout();
  Binary::dynamic_entries_t& entries = binary_.dynamic_entries();
  // An empty buffer means that no new string table was built, so the entries keep the offsets and
  // the size they have.
  if (!layout.raw_dynstr.empty()) {
    if (Status assigned = assign_string_offsets(entries, layout.dynstr_offsets); !assigned) {
      return assigned;
    }
    if (DynamicEntry* strsz = binary_.get_dynamic_entry(DynamicTag::STRSZ); strsz != nullptr) {
      strsz->set_value(layout.raw_dynstr.size());
    }
  }
  if (Status arrays = write_arrays<ELF>(); !arrays) {
    return arrays;
  }
  Segment* segment = binary_.get_segment(SegmentType::DYNAMIC);
  if (segment == nullptr) {
    log_error("Can't find the PT_DYNAMIC segment");
    return ErrorCode::INVALID_STRUCTURE;
  }
  std::vector<uint8_t> table = encode_dynamic_entries<ELF>(entries, layout.big_endian());
  // A table that got shorter keeps the room it stands in, as DT_NULL records: the linker's
  // spare ones (gold leaves several) stay for later edits, and _DYNAMIC's size, which gold
  // sets, still fits the section.
  // Only room the file holds (a size read from a hostile header may claim far more), and no
  // more than the .dynamic section, whose size the table's content sets.
  const DataHandler* bytes = binary_.data_handler();
  uint64_t room = segment->physical_size();
  if (const Section* section = binary_.get_section(".dynamic");
      section != nullptr && section->offset() == segment->file_offset()) {
    room = std::min(room, section->size());
  }
  // The offset is compared with the file size first, so the subtraction after it can't wrap below
  // zero. A table that fills or exceeds the room isn't padded.
  if (bytes != nullptr && room > table.size() && segment->file_offset() <= bytes->size() &&
      room <= bytes->size() - segment->file_offset()) {
    // With 400 bytes of room and a table of 320, the added 80 zero bytes read as five more ELF64
    // DT_NULL records.
    table.resize(room, 0);
  }
  // Zeros first: a shorter table leaves no stale entry behind its DT_NULL.
  if (Section* section = binary_.get_section(".dynamic"); section != nullptr) {
    section->set_content(held_zeros(section->data_handler(), section->offset(), section->size()));
    section->set_content(table);
  } else {
    log_info("Can't find the .dynamic section; will still try to update PT_DYNAMIC.");
  }
  // The segment is written even when there is no section, because the loader finds the table
  // through PT_DYNAMIC.
  segment->set_content(held_zeros(segment->data_handler(), segment->file_offset(), segment->physical_size()));
  segment->set_content(table);
  // Both sizes include the padding added above, so the segment keeps covering the spare records.
  segment->set_physical_size(table.size());
  segment->set_virtual_size(table.size());
  return {};
}

#define MORV_DYNAMIC_INSTANTIATE(ELF)            \
  template void Builder::size_dynamic<ELF>();    \
  template void Builder::size_arrays<ELF>();     \
  template Status Builder::write_arrays<ELF>();  \
  template Status Builder::write_dynamic<ELF>();
MORV_DYNAMIC_INSTANTIATE(ELF32)
MORV_DYNAMIC_INSTANTIATE(ELF64)
#undef MORV_DYNAMIC_INSTANTIATE

}  // namespace morv
