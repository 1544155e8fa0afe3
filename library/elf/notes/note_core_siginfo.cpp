#include "elf/notes/note_core_siginfo.hpp"

#include "core/visitor.hpp"

namespace morv {

NoteCoreSiginfo::~NoteCoreSiginfo() = default;

void NoteCoreSiginfo::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteCoreSiginfo::clone() const { return std::make_unique<NoteCoreSiginfo>(*this); }

}  // namespace morv
