#pragma once
// Note records as a PT_NOTE segment holds them: namesz, descsz, type, the name with its NUL,
// the description, each part padded to the segment's alignment (4, or 8 for the GNU property
// notes of 64-bit files).
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"

namespace morv {

class Note;
class OutputStream;

// Appends one record. The description keeps its length; it is copied unchanged when the
// target's byte order is the note's, else swapped word by word.
void encode_note(const Note& note, bool big_endian, uint64_t alignment, OutputStream& out);

// The records of the notes back to back; offsets receives where each record starts.
std::vector<uint8_t> encode_notes(std::span<const Note* const> notes, bool big_endian, uint64_t alignment,
                                  std::unordered_map<const Note*, uint64_t>& offsets);

// Byte size of one record.
uint64_t note_record_size(const Note& note, uint64_t alignment);

}  // namespace morv
