#pragma once
// Streams over a note's description, or a part of it, in the byte order the note keeps.
#include <cstdint>
#include <vector>

#include "core/binary_stream.hpp"
#include "elf/note.hpp"

namespace morv {

// True when the description's multi-byte fields must be reversed to read them on this host.
inline bool note_needs_swap(const Note& note) { return note.is_big_endian() != HOST_IS_BIG_ENDIAN; }

// A stream at position 0 over the whole description; the note must outlive it.
class DescriptionStream {
 public:
  explicit DescriptionStream(const Note& note) : stream_(note.description().data(), note.description().size()) {
    stream_.set_swap(note_needs_swap(note));
  }

  SpanStream& operator*() { return stream_; }
  SpanStream* operator->() { return &stream_; }

 private:
  SpanStream stream_;
};

}  // namespace morv
