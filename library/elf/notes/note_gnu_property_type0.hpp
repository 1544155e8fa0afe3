#pragma once
// The GNU property list (processor features the file uses or needs).
#include <memory>

#include "elf/note.hpp"

namespace morv {

class NoteGnuPropertyType0 : public Note {
 public:
  NoteGnuPropertyType0(uint32_t e_machine, uint32_t elf_class, std::string name, uint32_t raw_type,
                       std::vector<uint8_t> description, std::string section_name, bool big_endian = HOST_IS_BIG_ENDIAN)
      : Note(std::move(name), NoteType::GNU_PROPERTY_TYPE_0, raw_type, std::move(description), std::move(section_name),
             big_endian),
        e_machine_(e_machine),
        elf_class_(elf_class) {}
  NoteGnuPropertyType0(const NoteGnuPropertyType0&) = default;
  ~NoteGnuPropertyType0() override;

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
