#pragma once
// The process information of a core file.
#include <cstdint>
#include <memory>
#include <string>

#include "elf/notes/note_with_context.hpp"

namespace morv {

// The process description of a core file; the two texts are the whole fixed-size fields, NUL
// bytes included.
struct CoreProcessInfo {
  uint8_t state = 0;
  char state_name = 0;
  bool zombie = false;
  uint8_t nice = 0;
  uint64_t flag = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t pid = 0;
  uint32_t ppid = 0;
  uint32_t pgrp = 0;
  uint32_t sid = 0;
  std::string filename;
  std::string args;
};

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
  std::ostream& print(std::ostream& os) const override;

  // READ_FAILED when the description is shorter than the class's record.
  Result<CoreProcessInfo> info() const;
};

}  // namespace morv
