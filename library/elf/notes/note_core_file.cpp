#include "elf/notes/note_core_file.hpp"

#include <fmt/format.h>

#include "core/elf_records.hpp"
#include "core/logger.hpp"
#include "core/visitor.hpp"
#include "elf/notes/note_bytes.hpp"

namespace morv {
namespace {

// A process has a few hundred mappings; a larger count is taken for a corrupt note.
constexpr uint64_t MAX_ENTRIES = 6000;

}  // namespace

NoteCoreFile::~NoteCoreFile() = default;

void NoteCoreFile::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteCoreFile::clone() const { return std::make_unique<NoteCoreFile>(*this); }

void NoteCoreFile::parse_entries() {
  if (elf_class() == ELF32::elf_class) {
    parse_entries_of_class<ELF32>();
  } else {
    parse_entries_of_class<ELF64>();
  }
}

// The count and the page size, `count` (start, end, file offset) records, then `count`
// NUL-terminated paths. Entries whose record or path the description cuts off stay zero or
// without a path.
template <class ELFT>
void NoteCoreFile::parse_entries_of_class() {
  using Word = typename ELFT::uint;
  DescriptionStream stream(*this);
  Result<Word> count = stream->read_value<Word>();
  if (!count) {
    return;
  }
  if (*count > MAX_ENTRIES) {
    log_error("Too many entries ({} while limited at {})", *count, MAX_ENTRIES);
    return;
  }
  Result<Word> page_size = stream->read_value<Word>();
  if (!page_size) {
    return;
  }
  page_size_ = *page_size;
  files_.resize(*count);
  for (CoreFileEntry& entry : files_) {
    Result<typename ELFT::FileEntry> record = stream->read_value<typename ELFT::FileEntry>();
    if (!record) {
      break;
    }
    entry.start = record->start;
    entry.end = record->end;
    entry.file_ofs = record->file_ofs;
  }
  for (CoreFileEntry& entry : files_) {
    Result<std::string> path = stream->read_cstring();
    if (!path) {
      break;
    }
    entry.path = std::move(*path);
  }
}

std::ostream& NoteCoreFile::print(std::ostream& os) const {
  Note::print(os);
  if (!files_.empty()) {
    os << "\n";
  }
  for (const CoreFileEntry& entry : files_) {
    os << fmt::format("  {}: [0x{:04x}, 0x{:04x}]@0x{:x}\n", entry.path, entry.start, entry.end, entry.file_ofs);
  }
  return os;
}

}  // namespace morv
