#pragma once
// The ABI tag: the operating system and the oldest kernel version the file runs on.
#include <array>
#include <cstdint>
#include <memory>

#include "elf/note.hpp"
#include "elf/notes/core_names.hpp"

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
  std::ostream& print(std::ostream& os) const override;

  // The operating system; failure when the description cannot hold it.
  Result<AbiTagOs> os() const;
  // (major, minor, patch); all 0 unless the description holds all three.
  std::array<uint32_t, 3> version() const;
};

}  // namespace morv
