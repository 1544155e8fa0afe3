#pragma once
// Note records as a PT_NOTE segment holds them: namesz, descsz, type, the name with its NUL,
// the description, each part padded to the segment's alignment (4, or 8 for the GNU property
// notes of 64-bit files).
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "elf/binary.hpp"

namespace morv {

class Note;
class OutputStream;
class Segment;

// The notes of one PT_NOTE segment. They are encoded for that segment alone, padded to its
// own alignment: segments of 4- and 8-byte alignment are never merged.
struct NoteGroup {
  Segment* segment = nullptr;
  uint64_t alignment = 4;
  std::vector<const Note*> notes;
  // Where the group's records lie in ExeLayout::raw_notes.
  uint64_t begin = 0;
  uint64_t size = 0;
};

// Appends one record. The description keeps its length; it is copied unchanged when the
// target's byte order is the note's, else swapped word by word.
void encode_note(const Note& note, bool big_endian, uint64_t alignment, OutputStream& out);

// The records of the notes back to back; offsets receives where each record starts.
std::vector<uint8_t> encode_notes(std::span<const Note* const> notes, bool big_endian, uint64_t alignment,
                                  std::unordered_map<const Note*, uint64_t>& offsets);

// Byte size of one record.
uint64_t note_record_size(const Note& note, uint64_t alignment);

// The notes of each PT_NOTE segment: a note belongs to the segment that holds its section, or
// to the only PT_NOTE when it has no section. Notes of sections outside every PT_NOTE stay
// where they are. With several PT_NOTE segments a note without a section can't be placed.
Result<std::vector<NoteGroup>> group_notes_by_segment(Binary& binary);

}  // namespace morv
