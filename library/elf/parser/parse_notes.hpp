#pragma once
// The notes phase (every PT_NOTE segment, then every SHT_NOTE section) and the overlay phase
// (the bytes behind the end of the file content).
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core/result.hpp"

namespace morv {

class Binary;
class BinaryStream;

// Reads note areas of one parse into the Binary's notes. A note is read once per file offset:
// an area that covers notes already read (a segment and the sections inside it hold the same
// notes) walks over them without building them again, so a record is dropped as a duplicate
// only when it is the very same record. All areas together walk at most four times the file's
// bytes outside its header tables, so thousands of note headers over the same bytes cost time
// in proportion to the file.
class NoteReader {
 public:
  // Up to this many failed notes in one area; the next one ends the area.
  static constexpr unsigned MAX_FAILURES = 7;

  NoteReader(BinaryStream& stream, Binary& binary);
  ~NoteReader();

  // Success; READ_FAILED when the area starts at or beyond the end of the stream; MALFORMED
  // after too many failures, when a read does not advance or when the budget is spent.
  Status parse_area(uint64_t offset, uint64_t size);

  uint64_t budget() const { return budget_; }

 private:
  class HolderIndex;

  // What reading at one offset gave: where the reader stopped, and whether a note came back.
  struct ReadRecord {
    uint64_t end;
    bool parsed;
  };

  // Reads (or walks over) the note at the position; false when the area must end, with
  // `status` set.
  bool step(uint64_t& failures, Status& status);
  ReadRecord read_note(uint64_t start);
  void charge(uint64_t bytes);

  BinaryStream& stream_;
  Binary& binary_;
  std::unique_ptr<HolderIndex> holders_;
  std::unordered_map<uint64_t, ReadRecord> read_;
  uint64_t budget_;
  bool budget_warned_ = false;
};

// The notes phase: every PT_NOTE segment in segment order, then every SHT_NOTE section in
// section order. Always success.
Status parse_notes(BinaryStream& stream, Binary& binary);

// Keeps the bytes from Binary::eof_offset to the end of the stream as the overlay. READ_FAILED
// when they cannot be copied.
Status parse_overlay(BinaryStream& stream, Binary& binary);

}  // namespace morv
