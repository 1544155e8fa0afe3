#pragma once
// Reads the NUL-terminated names of one parse: each within the table that holds it and all of
// them within one budget of bytes, so that a hostile file whose names all run into one long
// stretch without a NUL costs time in proportion to its size, not to its size squared.
#include <cstdint>
#include <string>

#include "core/binary_stream.hpp"
#include "core/result.hpp"

namespace morv {

// A run of the file that holds names: a string-table section, the dynamic string table
// (DT_STRTAB, DT_STRSZ) or a segment's bytes. A size of NO_LIMIT reaches to the end of the file.
struct StringTable {
  uint64_t offset = 0;
  uint64_t size = BinaryStream::NO_LIMIT;
};

class NameReader {
 public:
  // Budget for a file of this size: a few times the file, far above what any real file's
  // names add up to.
  static uint64_t budget_for(uint64_t file_size);

  explicit NameReader(uint64_t budget = 0) : remaining_(budget) {}

  // The name at `index` in the table. It ends at its NUL, at the table's last byte or at the
  // stream's last byte (neither of which belongs to a name). An index outside the table gives
  // the empty name; past the budget every name is empty (one warning for the parse). A failure
  // only when the stream cannot give the bytes.
  Result<std::string> read(const BinaryStream& stream, const StringTable& table, uint64_t index);

  // The text at `offset` with at most max_length - 1 bytes, as BinaryStream::peek_cstring_at,
  // within the budget.
  Result<std::string> read_at(const BinaryStream& stream, uint64_t offset, uint64_t max_length);

  // As read, for a part of a table read on a thread of its own: it logs nothing and leaves this
  // reader as it is. The bytes the name would take of the budget are added to `taken`; a name
  // the budget could cut fails, as does one read() fails. Names read so add up to what read()
  // would give only while their bytes stay within remaining(); take() then counts them.
  Result<std::string> read_quietly(const BinaryStream& stream, const StringTable& table, uint64_t index,
                                   uint64_t& taken) const;

  // Takes `bytes` (at most remaining()) of the budget, as read() would have for the names that
  // read_quietly() gave.
  void take(uint64_t bytes) { remaining_ -= bytes; }

  uint64_t remaining() const { return remaining_; }

 private:
  // A text read within `budget`: the bytes it takes of it, and whether the budget may have cut it.
  struct Text {
    Result<std::string> text;
    uint64_t cost = 0;
    bool cut = false;
  };

  // Where the name at `index` in the table starts and the most bytes it can span (as read_at's
  // max_length); false when it is empty for lying outside the table or the stream.
  static bool name_span(const BinaryStream& stream, const StringTable& table, uint64_t index, uint64_t& start,
                        uint64_t& max_length);
  static Text text_at(const BinaryStream& stream, uint64_t offset, uint64_t max_length, uint64_t budget);

  uint64_t remaining_;
  bool warned_ = false;
};

}  // namespace morv
