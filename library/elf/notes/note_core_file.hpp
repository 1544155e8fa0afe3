#pragma once
// The files mapped into the process of a core file.
#include <memory>
#include <string>
#include <vector>

#include "elf/notes/note_with_context.hpp"

namespace morv {

// One file mapped into the process; the file offset counts in pages, as the note stores it.
struct CoreFileEntry {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t file_ofs = 0;
  std::string path;
};

class NoteCoreFile : public NoteWithContext {
 public:
  // Core notes are not tied to a section.
  NoteCoreFile(uint32_t e_machine, uint32_t elf_class, std::string name, uint32_t raw_type,
               std::vector<uint8_t> description, bool big_endian = HOST_IS_BIG_ENDIAN)
      : NoteWithContext(e_machine, elf_class, std::move(name), NoteType::CORE_FILE, raw_type, std::move(description),
                        std::string(), big_endian) {
    parse_entries();
  }
  NoteCoreFile(const NoteCoreFile&) = default;
  ~NoteCoreFile() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;
  std::ostream& print(std::ostream& os) const override;

  // The mapped files and the page size their file offsets count in.
  const std::vector<CoreFileEntry>& files() const { return files_; }
  uint64_t page_size() const { return page_size_; }

 private:
  // Decodes the entries once; they do not follow later changes of the description.
  void parse_entries();
  template <class ELFT>
  void parse_entries_of_class();

  std::vector<CoreFileEntry> files_;
  uint64_t page_size_ = 0;
};

}  // namespace morv
