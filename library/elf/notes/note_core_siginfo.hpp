#pragma once
// The signal that ended the process of a core file.
#include <cstdint>
#include <memory>

#include "elf/note.hpp"

namespace morv {

class NoteCoreSiginfo : public Note {
 public:
  NoteCoreSiginfo(std::string name, uint32_t raw_type, std::vector<uint8_t> description, std::string section_name,
                  bool big_endian = HOST_IS_BIG_ENDIAN)
      : Note(std::move(name), NoteType::CORE_SIGINFO, raw_type, std::move(description), std::move(section_name),
             big_endian) {}
  NoteCoreSiginfo(const NoteCoreSiginfo&) = default;
  ~NoteCoreSiginfo() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;
  std::ostream& print(std::ostream& os) const override;

  // -1 when they cannot be read.
  int32_t signo() const;
  int32_t code() const;
  int32_t sigerrno() const;
};

}  // namespace morv
