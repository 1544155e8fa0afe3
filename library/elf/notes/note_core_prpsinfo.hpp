#pragma once
// The process information of a core file.
#include <memory>

#include "elf/note.hpp"

namespace morv {

class NoteCorePrpsinfo : public Note {
 public:
  // Core notes are not tied to a section.
  NoteCorePrpsinfo(uint32_t e_machine, uint32_t elf_class, std::string name, uint32_t raw_type,
                   std::vector<uint8_t> description, bool big_endian = HOST_IS_BIG_ENDIAN)
      : Note(std::move(name), NoteType::CORE_PRPSINFO, raw_type, std::move(description), std::string(),
             big_endian),
        e_machine_(e_machine),
        elf_class_(elf_class) {}
  NoteCorePrpsinfo(const NoteCorePrpsinfo&) = default;
  ~NoteCorePrpsinfo() override;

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
