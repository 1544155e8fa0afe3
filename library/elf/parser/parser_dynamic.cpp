// The dynamic table: where its bytes are, its records, their texts and the arrays they name.
#include <algorithm>
#include <memory>
#include <span>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/dynamic_entry_library.hpp"
#include "elf/dynamic_entry_rpath.hpp"
#include "elf/dynamic_entry_runpath.hpp"
#include "elf/dynamic_entry_string.hpp"
#include "elf/dynamic_shared_object.hpp"
#include "elf/parser/dynamic_records.hpp"
#include "elf/parser/parser.hpp"
#include "elf/parser/parser_limits.hpp"
#include "elf/segment.hpp"

namespace morv {
namespace {

// The last PT_LOAD whose memory range holds the whole of the dynamic segment's, or null.
const Segment* holder_of(const Binary& binary, const Segment& dynamic) {
  // The loop runs on after a match, which is why the last fitting segment wins. With a load of
  // 0x1000 to 0x3000, a dynamic range of 0x2000 to 0x2200 is held, while 0x2f00 to 0x3100 is not,
  // since it ends outside.
  const Segment* holder = nullptr;
  const uint64_t start = dynamic.virtual_address();
  const uint64_t end = start + dynamic.virtual_size();
  for (const auto& load : binary.segments()) {
    if (load->type() != SegmentType::LOAD) {
      continue;
    }
    const uint64_t load_start = load->virtual_address();
    const uint64_t load_end = load_start + load->virtual_size();
    if (load_start <= start && start < load_end && load_start < end && end <= load_end) {
      holder = load.get();
    }
  }
  return holder;
}

// The message of an entry whose text can't be read; null for an entry without text.
const char* text_read_failure(DynamicTag tag) {
  // The null result is also how read_dynamic_texts tells entries to skip, so a tag that gains a
  // text needs a message here or must be known to is_string_tag.
  switch (tag) {
    case DynamicTag::NEEDED: return "Can't read library name for DT_NEEDED entry";
    case DynamicTag::SONAME: return "Can't read library name for DT_SONAME entry";
    case DynamicTag::RPATH: return "Can't read rpath string value for DT_RPATH";
    case DynamicTag::RUNPATH: return "Can't read runpath string value for DT_RUNPATH";
    default: return is_string_tag(tag) ? "Can't read the string of a dynamic entry" : nullptr;
  }
}

}  // namespace

// Picks the bytes to read the table from: the content of the PT_LOAD that holds it in memory, or
// the segment's own file offset when none does. Only the second way reads the records through
// stream_, whose position it then restores.
template <class ELF_T>
Status Parser::parse_dynamic_segment(const Segment& dynamic) {
  binary_->parsed_sizes().dynamic_size = dynamic.physical_size();
  const Segment* holder = holder_of(*binary_, dynamic);
  if (holder == nullptr) {
    const uint64_t position = stream_->position();
    stream_->set_position(dynamic.file_offset());
    Status status = parse_dynamic_table<ELF_T>(*stream_);
    stream_->set_position(position);
    return status;
  }
  // Read through the addresses: the loader finds the table there, whatever p_offset says.
  const std::span<const uint8_t> bytes = holder->content();
  // The distance between the addresses is also the distance into the content: a table at 0x1e00 in
  // a segment at 0x1000 starts at byte 0xe00. The segment's memory may be larger than its content,
  // so the result is checked against the bytes present.
  const uint64_t rel = dynamic.virtual_address() - holder->virtual_address();
  if (bytes.empty() || rel >= bytes.size()) {
    return ErrorCode::MALFORMED;
  }
  // The view runs to the end of the holder's content, not of the dynamic segment, so the table
  // normally ends at its DT_NULL. A new stream knows nothing of the file's byte order, hence the
  // copied swap flag.
  SpanStream span(bytes.data() + rel, static_cast<size_t>(bytes.size() - rel));
  span.set_swap(stream_->should_swap());
  return parse_dynamic_table<ELF_T>(span);
}

// Works in three steps that must keep their order: find the string table, store all records, then
// resolve texts and arrays, which look up other entries by tag.
template <class ELF_T>
Status Parser::parse_dynamic_table(BinaryStream& stream) {
  using Dyn = typename ELF_T::Dyn;
  Result<uint64_t> strtab = dynamic_string_table_offset<ELF_T>(&stream);
  // True only when DT_STRTAB exists but its address does not convert. A table without DT_STRTAB
  // gives a successful offset 0 and does not turn to the section.
  const bool from_section = !strtab;
  const uint64_t strtab_offset = strtab ? *strtab : dynstr_section_offset();

  auto& entries = binary_->dynamic_entries();
  // Entries stored before this call are left alone; only those from this index on get their texts
  // read.
  const size_t first = entries.size();
  const auto machine = binary_->header().machine_type();
  while (stream.position() < stream.size()) {
    Result<Dyn> record = stream.read_value<Dyn>();
    if (!record) {
      break;
    }
    // The record is stored before its tag is checked, so the closing DT_NULL becomes an entry too.
    entries.push_back(dynamic_records::make_entry(*record, machine));
    if (entries.back()->tag() == DynamicTag::DT_NULL_) {
      break;
    }
  }
  // The texts are read once the table is whole, so that DT_STRSZ, wherever it stands, bounds
  // the string table they are read from.
  read_dynamic_texts(first, dynamic_string_bounds(strtab_offset, from_section));
  // Comes after the record loop for two reasons: a size entry may stand behind its array entry,
  // and reading the arrays moves stream_, which may be the very stream the records came from.
  read_dynamic_arrays<ELF_T>();
  return {};
}

void Parser::read_dynamic_texts(size_t first, const StringTable& table) {
  auto& entries = binary_->dynamic_entries();
  for (size_t i = first; i < entries.size(); ++i) {
    DynamicEntry& entry = *entries[i];
    const char* message = text_read_failure(entry.tag());
    if (message == nullptr) {
      continue;
    }
    // Texts come from the file stream even when the records came from a segment's content, because
    // the table is given as a file offset. The entry's value is the index into it.
    Result<std::string> text = names_.read(*stream_, table, entry.value());
    if (!text) {
      log_error("{}", message);
      continue;
    }
    // The object's class, not its tag, picks the setter; an entry of none of these classes keeps
    // only its raw value.
    if (auto* library = dynamic_cast<DynamicEntryLibrary*>(&entry)) {
      library->set_name(std::move(text).value());
    } else if (auto* soname = dynamic_cast<DynamicSharedObject*>(&entry)) {
      soname->set_name(std::move(text).value());
    } else if (auto* rpath = dynamic_cast<DynamicEntryRpath*>(&entry)) {
      rpath->set_rpath(std::move(text).value());
    } else if (auto* runpath = dynamic_cast<DynamicEntryRunPath*>(&entry)) {
      runpath->set_runpath(std::move(text).value());
    } else if (auto* string = dynamic_cast<DynamicEntryString*>(&entry)) {
      string->set_text(std::move(text).value());
    }
  }
}

// An array whose entry is absent leaves its recorded size untouched.
template <class ELF_T>
void Parser::read_dynamic_arrays() {
  ParsedTableSizes& sizes = binary_->parsed_sizes();
  read_array_values<ELF_T>(DynamicTag::INIT_ARRAY, DynamicTag::INIT_ARRAYSZ, sizes.init_array_size,
                           "The binary is not consistent. Found DT_INIT_ARRAY but missing DT_INIT_ARRAYSZ");
  read_array_values<ELF_T>(DynamicTag::FINI_ARRAY, DynamicTag::FINI_ARRAYSZ, sizes.fini_array_size,
                           "The binary is not consistent. Found DT_FINI_ARRAY but missing DT_FINI_ARRAYSZ");
  read_array_values<ELF_T>(
      DynamicTag::PREINIT_ARRAY, DynamicTag::PREINIT_ARRAYSZ, sizes.preinit_array_size,
      "The binary is not consistent. Found DT_PREINIT_ARRAY but missing DT_PREINIT_ARRAYSZ");
}

// Fills one array entry with the words at its address, 4 bytes each for ELF32 and 8 for ELF64. The
// position of stream_ is not kept.
template <class ELF_T>
void Parser::read_array_values(DynamicTag array_tag, DynamicTag size_tag, uint64_t& recorded_size,
                               const char* missing_message) {
  using word = typename ELF_T::uint;
  auto* array = dynamic_cast<DynamicEntryArray*>(binary_->get_dynamic_entry(array_tag));
  if (array == nullptr) {
    return;
  }
  const DynamicEntry* size = binary_->get_dynamic_entry(size_tag);
  if (size == nullptr) {
    log_warn("{}", missing_message);
    return;
  }
  // Recorded before the address is converted, so the size is known even when the values can't be
  // read.
  recorded_size = size->value();
  Result<uint64_t> offset = binary_->virtual_address_to_offset(array->value());
  if (!offset) {
    return;
  }
  // A partial word at the end is dropped: 20 bytes of 8-byte words give 2 values.
  const auto count = static_cast<uint32_t>(size->value() / sizeof(word));
  const uint64_t fit = parser_limits::records_that_fit(stream_->size(), *offset, sizeof(word));
  // The size entry is only a claim, so the reservation is held to the words that fit between the
  // offset and the end of the file. The loop below likewise stops at the first failed read.
  array->array().reserve(static_cast<size_t>(std::min<uint64_t>(count, fit)));
  stream_->set_position(*offset);
  for (uint32_t i = 0; i < count; ++i) {
    Result<word> value = stream_->read_value<word>();
    if (!value) {
      break;
    }
    array->array().push_back(*value);
  }
}

// Only this template is called from other files; the others here are instantiated through it.
template Status Parser::parse_dynamic_segment<ELF32>(const Segment&);
template Status Parser::parse_dynamic_segment<ELF64>(const Segment&);

}  // namespace morv
