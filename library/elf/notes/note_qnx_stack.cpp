#include "elf/notes/note_qnx_stack.hpp"

#include "core/visitor.hpp"

namespace morv {

NoteQnxStack::~NoteQnxStack() = default;

void NoteQnxStack::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteQnxStack::clone() const { return std::make_unique<NoteQnxStack>(*this); }

}  // namespace morv
