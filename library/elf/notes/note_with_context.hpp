#pragma once
// A note whose description layout depends on the file's machine and class.
#include <string>
#include <utility>
#include <vector>

#include "elf/note.hpp"

namespace morv {

class NoteWithContext : public Note {
 public:
  // The file's e_machine and ELF class, which the description layout depends on.
  uint32_t e_machine() const { return e_machine_; }
  uint32_t elf_class() const { return elf_class_; }

 protected:
  NoteWithContext(uint32_t e_machine, uint32_t elf_class, std::string name, NoteType type, uint32_t raw_type,
                  std::vector<uint8_t> description, std::string section_name, bool big_endian)
      : Note(std::move(name), type, raw_type, std::move(description), std::move(section_name), big_endian),
        e_machine_(e_machine),
        elf_class_(elf_class) {}
  NoteWithContext(const NoteWithContext&) = default;

 private:
  uint32_t e_machine_ = 0;
  uint32_t elf_class_ = 0;
};

}  // namespace morv
