#pragma once
// The QNX stack note: the stack size and whether the stack is executable.
#include <cstdint>
#include <memory>

#include "elf/note.hpp"

namespace morv {

class NoteQnxStack : public Note {
 public:
  NoteQnxStack(std::string name, uint32_t raw_type, std::vector<uint8_t> description, std::string section_name,
               bool big_endian = HOST_IS_BIG_ENDIAN)
      : Note(std::move(name), NoteType::QNX_STACK, raw_type, std::move(description), std::move(section_name),
             big_endian) {}
  NoteQnxStack(const NoteQnxStack&) = default;
  ~NoteQnxStack() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;
  std::ostream& print(std::ostream& os) const override;

  // 0 when they cannot be read.
  uint32_t stack_size() const;
  uint32_t stack_allocated() const;
  // True only when the flag byte is there and is 0.
  bool is_executable() const;
};

}  // namespace morv
