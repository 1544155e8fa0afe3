#pragma once
// The auxiliary vector of the process of a core file.
#include <cstdint>
#include <map>
#include <memory>

#include "elf/notes/core_names.hpp"
#include "elf/notes/note_with_context.hpp"

namespace morv {

class NoteCoreAuxv : public NoteWithContext {
 public:
  // Core notes are not tied to a section.
  NoteCoreAuxv(uint32_t e_machine, uint32_t elf_class, std::string name, uint32_t raw_type,
               std::vector<uint8_t> description, bool big_endian = HOST_IS_BIG_ENDIAN)
      : NoteWithContext(e_machine, elf_class, std::move(name), NoteType::CORE_AUXV, raw_type, std::move(description),
                        std::string(), big_endian) {}
  NoteCoreAuxv(const NoteCoreAuxv&) = default;
  ~NoteCoreAuxv() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;
  std::ostream& print(std::ostream& os) const override;

  // The vector's entries by type, decoded anew on each call; it ends at the END entry or at
  // the first record the description does not hold whole.
  std::map<AuxType, uint64_t> values() const;
};

}  // namespace morv
