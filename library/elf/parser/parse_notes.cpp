/*
 * Walks the note areas of a file, attaches each note to the section that holds it, and copies what
 * lies behind the file content as overlay. parse_notes sends segments and then sections through
 * one NoteReader; parse_area sets the position and repeats step, which either reads a note or
 * jumps over one already recorded. The record map and the byte budget are shared by all areas,
 * while failures are counted per area. HolderIndex answers which section an offset belongs to.
 */
#include "elf/parser/parse_notes.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/binary_stream.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/note.hpp"
#include "elf/parser/parse_relocations.hpp"
#include "elf/parser/parser.hpp"
#include "elf/section.hpp"
#include "elf/segment.hpp"

namespace morv {

// The section that holds a file offset, as Binary::section_from_offset finds it (the first in
// list order, SHT_NOBITS skipped), in logarithmic time: a file with many sections over its
// notes would otherwise cost sections × notes.
class NoteReader::HolderIndex {
 public:
  // Cuts the file at every section start and end and stores section indexes over the pieces. With
  // section 1 at [0x100, 0x200) and section 2 at [0x180, 0x300), the cuts are 0x100, 0x180, 0x200
  // and 0x300, so there are 4 leaves.
  explicit HolderIndex(const Binary& binary) : binary_(binary) {
    struct Span {
      uint64_t start;
      uint64_t end;
      size_t index;
    };
    std::vector<Span> spans;
    const auto& sections = binary.sections();
    for (size_t i = 0; i < sections.size(); ++i) {
      const Section& section = *sections[i];
      if (section.type() == SectionType::NOBITS || section.size() == 0) {
        continue;
      }
      const uint64_t start = section.offset();
      // A corrupt size must not wrap the end below the start, so it is clamped.
      const uint64_t end = section.size() > UINT64_MAX - start ? UINT64_MAX : start + section.size();
      spans.push_back({start, end, i});
      coords_.push_back(start);
      coords_.push_back(end);
    }
    std::sort(coords_.begin(), coords_.end());
    coords_.erase(std::unique(coords_.begin(), coords_.end()), coords_.end());
    leaves_ = coords_.size();
    tree_.assign(2 * leaves_, NONE);
    for (const Span& span : spans) {
      cover(slot(span.start), slot(span.end), span.index);
    }
  }

  // The name of the holding section; empty when no section holds the offset.
  std::string name_at(uint64_t offset) const {
    // The piece holding the offset begins at the last cut not above it. An offset before the first
    // cut or at or past the last has no piece, and without any sections this returns before the
    // empty tree is touched.
    auto after = std::upper_bound(coords_.begin(), coords_.end(), offset);
    if (after == coords_.begin() || after == coords_.end()) {
      return {};
    }
    size_t best = NONE;
    // In the constructor's example 0x190 falls in piece 1, so p goes 5, 2, 1 and meets indexes 2,
    // 1 and NONE; section 1 wins.
    for (size_t p = static_cast<size_t>(after - coords_.begin()) - 1 + leaves_; p >= 1; p >>= 1) {
      best = std::min(best, tree_[p]);
    }
    return best == NONE ? std::string() : binary_.sections()[best]->name();
  }

 private:
  static constexpr size_t NONE = std::numeric_limits<size_t>::max();

  size_t slot(uint64_t coordinate) const {
    return static_cast<size_t>(std::lower_bound(coords_.begin(), coords_.end(), coordinate) - coords_.begin());
  }

  // Every elementary range in [l, r) gets the index when it is the lower one: a bottom-up
  // segment tree whose point query takes the minimum on the way to the root.
  void cover(size_t l, size_t r, size_t index) {
    // For section 1 of that example, [0, 2) becomes l = 4, r = 6, then 2 and 3, where r is odd and
    // node 2 alone takes the index for both pieces.
    for (l += leaves_, r += leaves_; l < r; l >>= 1, r >>= 1) {
      if ((l & 1) != 0) {
        tree_[l] = std::min(tree_[l], index);
        ++l;
      }
      if ((r & 1) != 0) {
        --r;
        tree_[r] = std::min(tree_[r], index);
      }
    }
  }

  const Binary& binary_;
  std::vector<uint64_t> coords_;
  size_t leaves_ = 0;
  // Node 1 is the root, node p has children 2p and 2p + 1, and piece i is leaf leaves_ + i.
  std::vector<size_t> tree_;
};

// The index keeps positions in the section list, so that list must not change while the reader
// lives. Dividing by 4 before multiplying keeps the budget from overflowing.
NoteReader::NoteReader(BinaryStream& stream, Binary& binary)
    : stream_(stream),
      binary_(binary),
      holders_(std::make_unique<HolderIndex>(binary)),
      // A sound file holds each note in one segment and one section at most, and none in the
      // header tables; twice that again leaves room for odd layouts.
      budget_(4 * std::min(bytes_outside_headers(binary, stream.size()), UINT64_MAX / 4)) {}

NoteReader::~NoteReader() = default;

// Stops at 0 instead of wrapping, since the last note may be larger than what is left.
void NoteReader::charge(uint64_t bytes) { budget_ -= std::min(bytes, budget_); }

// The stream must already stand at `start`, which serves here only to look up the section name.
NoteReader::ReadRecord NoteReader::read_note(uint64_t start) {
  const Header& header = binary_.header();
  std::unique_ptr<Note> note =
      Note::parse(stream_, holders_->name_at(start), static_cast<uint32_t>(header.file_type()),
                  static_cast<uint32_t>(header.machine_type()), header.identity()[Header::EI_CLASS]);
  // Taken before the note is moved away. If the list cannot grow, the note is lost but still
  // counts as parsed, and the walk goes on.
  const ReadRecord record{stream_.position(), note != nullptr};
  if (note != nullptr) {
    try {
      binary_.notes().push_back(std::move(note));
    } catch (const std::bad_alloc&) {
      log_error("Can't allocate the note list");
    }
  }
  return record;
}

bool NoteReader::step(uint64_t& failures, Status& status) {
  const uint64_t start = stream_.position();
  // The budget is never refilled, so once it is spent each later area ends at its first step, with
  // the warning given just once.
  if (budget_ == 0) {
    if (!budget_warned_) {
      budget_warned_ = true;
      log_warn("Too many note bytes; the note area at 0x{:x} and the ones after it are not read", start);
    }
    status = ErrorCode::MALFORMED;
    return false;
  }
  ReadRecord record{};
  auto known = read_.find(start);
  const bool seen = known != read_.end();
  if (seen) {
    // Read before through another area: the same record, so it is neither built nor
    // reported again.
    record = known->second;
    // Puts the position where the first read left it, so the walk continues as if the note had
    // been parsed again.
    stream_.set_position(record.end);
    failures += record.parsed ? 0 : 1;
  } else {
    record = read_note(start);
    read_.emplace(start, record);
    if (!record.parsed) {
      log_warn("Note not parsed!");
      ++failures;
    }
  }
  // Notes walked over again are charged too; otherwise overlapping areas could repeat the walk at
  // no cost to the budget.
  charge(record.end > start ? record.end - start : 0);
  if (failures >= MAX_FAILURES) {
    if (!seen) {
      log_error("Too many errors while trying to parse notes");
    }
    status = ErrorCode::MALFORMED;
    return false;
  }
  // Without this check a record that does not advance would be met again at the same offset
  // forever, as it charges nothing.
  if (record.end <= start) {
    status = ErrorCode::MALFORMED;
    return false;
  }
  // Reaching the end of the stream ends the area with `status` untouched, so it counts as success.
  return record.end < stream_.size();
}

Status NoteReader::parse_area(uint64_t offset, uint64_t size) {
  stream_.set_position(offset);
  if (offset >= stream_.size()) {
    return ErrorCode::READ_FAILED;
  }
  // The end limits where a note may start; the last one may run past it.
  const uint64_t end = size > UINT64_MAX - offset ? UINT64_MAX : offset + size;
  uint64_t failures = 0;
  Status status;
  try {
    while (stream_.position() < end && step(failures, status)) {
    }
  } catch (const std::bad_alloc&) {
    log_error("Can't allocate the notes of the area at 0x{:x}", offset);
  }
  return status;
}

Status parse_notes(BinaryStream& stream, Binary& binary) {
  // One reader serves both loops, so sections find the notes their segments already gave. The
  // status of an area is dropped so that a bad one does not stop the rest.
  NoteReader reader(stream, binary);
  for (const auto& segment : binary.segments()) {
    if (segment->type() == SegmentType::NOTE) {
      reader.parse_area(segment->file_offset(), segment->physical_size());
    }
  }
  for (const auto& section : binary.sections()) {
    if (section->type() == SectionType::NOTE) {
      reader.parse_area(section->offset(), section->size());
    }
  }
  return {};
}

Status parse_overlay(BinaryStream& stream, Binary& binary) {
  const uint64_t eof = binary.eof_offset();
  const uint64_t n = stream.size();
  if (n <= eof) {
    return {};
  }
  log_info("Overlay detected at 0x{:x} ({} bytes)", eof, n - eof);
  std::vector<uint8_t> bytes;
  try {
    if (!stream.peek_data(bytes, eof, n - eof).ok()) {
      log_warn("Can't read overlay data");
      return ErrorCode::READ_FAILED;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory is reported like a failed read, and the Binary gets an overlay only
    // after a full copy.
    log_warn("Can't read overlay data");
    return ErrorCode::READ_FAILED;
  }
  binary.set_overlay(std::move(bytes));
  return {};
}

void Parser::parse_notes_phase() { parse_notes(*stream_, *binary_); }

// The qualified name is needed because the member hides the free function of the same name.
Status Parser::parse_overlay() { return morv::parse_overlay(*stream_, *binary_); }

}  // namespace morv
