#pragma once
// The files mapped into the process of a core file.
#include <memory>
#include <string>
#include <vector>

#include "elf/note.hpp"

namespace morv {

// One file mapped into the process; the file offset counts in pages, as the note stores it.
struct CoreFileEntry {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t file_ofs = 0;
  std::string path;
};

class NoteCoreFile : public Note {
 public:
  // Core notes are not tied to a section.
  NoteCoreFile(uint32_t e_machine, uint32_t elf_class, std::string name, uint32_t raw_type,
               std::vector<uint8_t> description, bool big_endian = HOST_IS_BIG_ENDIAN)
      : Note(std::move(name), NoteType::CORE_FILE, raw_type, std::move(description), std::string(),
             big_endian),
        e_machine_(e_machine),
        elf_class_(elf_class) {}
  NoteCoreFile(const NoteCoreFile&) = default;
  ~NoteCoreFile() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;

  // The file's e_machine and ELF class, which the description layout depends on.
  uint32_t e_machine() const { return e_machine_; }
  uint32_t elf_class() const { return elf_class_; }

  // The mapped files and the page size their file offsets count in.
  const std::vector<CoreFileEntry>& files() const { return files_; }
  uint64_t page_size() const { return page_size_; }

 private:
  std::vector<CoreFileEntry> files_;
  uint64_t page_size_ = 0;
  uint32_t e_machine_ = 0;
  uint32_t elf_class_ = 0;
};

}  // namespace morv
