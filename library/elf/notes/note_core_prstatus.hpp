#pragma once
// The status and registers of one thread of a core file.
#include <memory>

#include "elf/notes/note_with_context.hpp"

namespace morv {

class NoteCorePrstatus : public NoteWithContext {
 public:
  // Core notes are not tied to a section.
  NoteCorePrstatus(uint32_t e_machine, uint32_t elf_class, std::string name, uint32_t raw_type,
                   std::vector<uint8_t> description, bool big_endian = HOST_IS_BIG_ENDIAN)
      : NoteWithContext(e_machine, elf_class, std::move(name), NoteType::CORE_PRSTATUS, raw_type, std::move(description),
                        std::string(), big_endian) {}
  NoteCorePrstatus(const NoteCorePrstatus&) = default;
  ~NoteCorePrstatus() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;
};

}  // namespace morv
