#pragma once
// The auxiliary vector of the process of a core file.
#include <memory>

#include "elf/note.hpp"

namespace morv {

class NoteCoreAuxv : public Note {
 public:
  // Core notes are not tied to a section.
  NoteCoreAuxv(uint32_t e_machine, uint32_t elf_class, std::string name, uint32_t raw_type,
               std::vector<uint8_t> description, bool big_endian = HOST_IS_BIG_ENDIAN)
      : Note(std::move(name), NoteType::CORE_AUXV, raw_type, std::move(description), std::string(),
             big_endian),
        e_machine_(e_machine),
        elf_class_(elf_class) {}
  NoteCoreAuxv(const NoteCoreAuxv&) = default;
  ~NoteCoreAuxv() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;

  // The file's e_machine and ELF class, which the description layout depends on.
  uint32_t e_machine() const { return e_machine_; }
  uint32_t elf_class() const { return elf_class_; }

 private:
  uint32_t e_machine_ = 0;
  uint32_t elf_class_ = 0;
};

}  // namespace morv
