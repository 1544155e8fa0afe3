#include "elf/notes/note_core_prstatus.hpp"

#include "core/visitor.hpp"

namespace morv {

NoteCorePrstatus::~NoteCorePrstatus() = default;

void NoteCorePrstatus::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteCorePrstatus::clone() const { return std::make_unique<NoteCorePrstatus>(*this); }

}  // namespace morv
