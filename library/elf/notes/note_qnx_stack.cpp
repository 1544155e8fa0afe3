/*
 * Decodes a QNX stack note on demand: two 32-bit words at bytes 0 and 4 of the description and a
 * flag byte at 8, with a description too short for a field giving 0 or false instead of an error.
 */
#include "elf/notes/note_qnx_stack.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"

namespace morv {

NoteQnxStack::~NoteQnxStack() = default;

void NoteQnxStack::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteQnxStack::clone() const { return std::make_unique<NoteQnxStack>(*this); }

uint32_t NoteQnxStack::stack_size() const {
  Result<uint32_t> value = read_u32(0);
  return value ? *value : 0;
}

uint32_t NoteQnxStack::stack_allocated() const {
  Result<uint32_t> value = read_u32(4);
  return value ? *value : 0;
}

// The byte is a "not executable" flag: 0 means the stack may be executed.
bool NoteQnxStack::is_executable() const {
  Result<uint8_t> flag = read_u8(8);
  return flag && *flag == 0;
}

std::ostream& NoteQnxStack::print(std::ostream& os) const {
  Note::print(os);
  // A field that cannot be read prints just like a stored 0 or a non-executable stack.
  os << fmt::format("\n  Stack Size:      0x{:x}\n  Stack allocated: 0x{:x}\n  Executable:      {}\n", stack_size(),
                    stack_allocated(), is_executable());
  return os;
}

}  // namespace morv
