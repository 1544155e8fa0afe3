#pragma once
// The status and registers of one thread of a core file.
#include <cstdint>
#include <memory>
#include <vector>

#include "elf/notes/note_with_context.hpp"

namespace morv {

struct CoreTimeval {
  uint64_t sec = 0;
  uint64_t usec = 0;
};

// The status block of one thread, before its registers.
struct CoreStatusBlock {
  int32_t signo = 0;
  int32_t code = 0;
  int32_t sigerrno = 0;
  uint16_t cursig = 0;
  uint16_t reserved = 0;
  uint64_t sigpend = 0;
  uint64_t sighold = 0;
  int32_t pid = 0;
  int32_t ppid = 0;
  int32_t pgrp = 0;
  int32_t sid = 0;
  CoreTimeval utime;
  CoreTimeval stime;
  CoreTimeval cutime;
  CoreTimeval cstime;
};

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
  std::ostream& print(std::ostream& os) const override;

  // All zero when the description is shorter than the class's status block.
  CoreStatusBlock status() const;
  // The machine's general registers in note order: all of them, or none when the description
  // does not hold them all or the machine has no register table.
  std::vector<uint64_t> register_values() const;
};

}  // namespace morv
