#pragma once
// The Android ident: the SDK level and the NDK that built the file.
#include <memory>

#include "elf/note.hpp"

namespace morv {

class NoteAndroidIdent : public Note {
 public:
  NoteAndroidIdent(std::string name, uint32_t raw_type, std::vector<uint8_t> description, std::string section_name,
                   bool big_endian = HOST_IS_BIG_ENDIAN)
      : Note(std::move(name), NoteType::ANDROID_IDENT, raw_type, std::move(description), std::move(section_name),
             big_endian) {}
  NoteAndroidIdent(const NoteAndroidIdent&) = default;
  ~NoteAndroidIdent() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;
};

}  // namespace morv
