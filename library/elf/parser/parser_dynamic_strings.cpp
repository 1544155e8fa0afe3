// Finding the dynamic string table: from DT_STRTAB, wherever in the table it stands, or from
// the .dynstr section when its address does not convert.
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/parser/dynamic_records.hpp"
#include "elf/parser/parser.hpp"
#include "elf/parser/parser_limits.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {
namespace {

// Puts a stream back where it was when the scan is done.
class PositionGuard {
 public:
  // Keeps a reference, so the stream must outlive the guard. The destructor does the restoring,
  // which covers the early returns in the scans below.
  explicit PositionGuard(BinaryStream& stream) : stream_(stream), position_(stream.position()) {}
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;
  ~PositionGuard() { stream_.set_position(position_); }

 private:
  BinaryStream& stream_;
  uint64_t position_;
};

}  // namespace

// Tries three sources in turn: the stored entry, the stream now being read, then the PT_DYNAMIC
// segment in the file. Only LOOKUP_FAILED moves on to the next; any other error is returned, and
// callers then use the .dynstr section.
template <class ELF_T>
Result<uint64_t> Parser::dynamic_string_table_offset(BinaryStream* stream) {
  using Dyn = typename ELF_T::Dyn;
  if (const DynamicEntry* strtab = binary_->get_dynamic_entry(DynamicTag::STRTAB); strtab != nullptr) {
    return binary_->virtual_address_to_offset(strtab->value());
  }
  // While a table is being parsed its entries are not stored yet, so the records ahead are scanned
  // instead. The guard lets the parse then read them from the same place.
  if (stream != nullptr && stream->position() < stream->size()) {
    const PositionGuard guard(*stream);
    Result<uint64_t> found = find_strtab_record<ELF_T>(*stream, parser_limits::MAX_STRTAB_SCAN, false);
    if (found || found.error() != ErrorCode::LOOKUP_FAILED) {
      return found;
    }
  }
  if (const Segment* dynamic = binary_->get_segment(SegmentType::DYNAMIC); dynamic != nullptr) {
    const PositionGuard guard(*stream_);
    stream_->set_position(dynamic->file_offset());
    // The segment's file size sets the limit: 464 bytes of 16-byte ELF64 records give 29.
    const auto count = static_cast<uint32_t>(dynamic->physical_size() / sizeof(Dyn));
    Result<uint64_t> found = find_strtab_record<ELF_T>(*stream_, count, true);
    if (found || found.error() != ErrorCode::LOOKUP_FAILED) {
      return found;
    }
  }
  // Zero is a success that means "no string table", distinct from the error for an address that
  // does not convert.
  return uint64_t{0};
}

// Scans up to `count` records from the stream's position for DT_STRTAB and converts its address;
// LOOKUP_FAILED when there is none.
template <class ELF_T>
Result<uint64_t> Parser::find_strtab_record(BinaryStream& stream, uint64_t count, bool log_unreadable) {
  using Dyn = typename ELF_T::Dyn;
  // The machine is passed along because a record's tag is interpreted for it. A DT_NULL does not
  // end this scan; the count, the end of the stream or an unreadable record does.
  const auto machine = binary_->header().machine_type();
  for (uint64_t i = 0; i < count && stream.position() < stream.size(); ++i) {
    Result<Dyn> record = stream.read_value<Dyn>();
    if (!record) {
      if (log_unreadable) {
        log_error("Can't read dynamic entry #{}", i);
      }
      break;
    }
    if (dynamic_records::tag_of(*record, machine) == DynamicTag::STRTAB) {
      return binary_->virtual_address_to_offset(record->d_val);
    }
  }
  return ErrorCode::LOOKUP_FAILED;
}

// Both type and name must match, so section names have to be set before this is called. The first
// match wins, and 0 means there is none.
uint64_t Parser::dynstr_section_offset() const {
  for (const auto& section : binary_->sections()) {
    if (section->type() == SectionType::STRTAB && section->name() == ".dynstr") {
      return section->offset();
    }
  }
  return 0;
}

// Chooses the limit for a known offset. A table found through its section takes that section's
// size; otherwise DT_STRSZ applies if it is among the stored entries, and without it the table has
// no limit.
StringTable Parser::dynamic_string_bounds(uint64_t offset, bool from_section) const {
  if (offset == 0) {
    return StringTable{};
  }
  if (from_section) {
    for (const auto& section : binary_->sections()) {
      if (section->type() == SectionType::STRTAB && section->name() == ".dynstr") {
        return StringTable{offset, section->size()};
      }
    }
  }
  if (const DynamicEntry* size = binary_->get_dynamic_entry(DynamicTag::STRSZ); size != nullptr) {
    return StringTable{offset, size->value()};
  }
  return StringTable{offset, BinaryStream::NO_LIMIT};
}

// Combines the search and the bounds for callers outside the table parse. The flag passed on has
// to match where the offset came from, or the wrong size would bound the names.
template <class ELF_T>
StringTable Parser::dynamic_string_table(BinaryStream* stream) {
  Result<uint64_t> offset = dynamic_string_table_offset<ELF_T>(stream);
  if (offset) {
    return dynamic_string_bounds(*offset, false);
  }
  return dynamic_string_bounds(dynstr_section_offset(), true);
}

// These two are called from other files and need explicit instantiation; find_strtab_record is
// used only here and follows from them.
template Result<uint64_t> Parser::dynamic_string_table_offset<ELF32>(BinaryStream*);
template Result<uint64_t> Parser::dynamic_string_table_offset<ELF64>(BinaryStream*);
template StringTable Parser::dynamic_string_table<ELF32>(BinaryStream*);
template StringTable Parser::dynamic_string_table<ELF64>(BinaryStream*);

}  // namespace morv
