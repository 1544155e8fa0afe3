#pragma once
// The Android ident: the SDK level and the NDK that built the file.
#include <cstdint>
#include <memory>
#include <string>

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
  std::ostream& print(std::ostream& os) const override;

  Result<uint32_t> sdk() const;
  // The NDK version and build texts; empty when they cannot be read.
  std::string ndk() const;
  std::string ndk_build() const;
};

}  // namespace morv
