#pragma once
// The ABI tag: the operating system and the oldest kernel version the file runs on.
#include <memory>

#include "elf/note.hpp"

namespace morv {

class NoteGnuAbiTag : public Note {
 public:
  NoteGnuAbiTag(std::string name, uint32_t raw_type, std::vector<uint8_t> description, std::string section_name,
                bool big_endian = HOST_IS_BIG_ENDIAN)
      : Note(std::move(name), NoteType::GNU_ABI_TAG, raw_type, std::move(description), std::move(section_name),
             big_endian) {}
  NoteGnuAbiTag(const NoteGnuAbiTag&) = default;
  ~NoteGnuAbiTag() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;
};

}  // namespace morv
