#pragma once
// The process information of a core file.
#include <memory>

#include "elf/notes/note_with_context.hpp"

namespace morv {

class NoteCorePrpsinfo : public NoteWithContext {
 public:
  // Core notes are not tied to a section.
  NoteCorePrpsinfo(uint32_t e_machine, uint32_t elf_class, std::string name, uint32_t raw_type,
                   std::vector<uint8_t> description, bool big_endian = HOST_IS_BIG_ENDIAN)
      : NoteWithContext(e_machine, elf_class, std::move(name), NoteType::CORE_PRPSINFO, raw_type, std::move(description),
                        std::string(), big_endian) {}
  NoteCorePrpsinfo(const NoteCorePrpsinfo&) = default;
  ~NoteCorePrpsinfo() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;
};

}  // namespace morv
