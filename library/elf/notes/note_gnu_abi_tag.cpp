#include "elf/notes/note_gnu_abi_tag.hpp"

#include "core/visitor.hpp"

namespace morv {

NoteGnuAbiTag::~NoteGnuAbiTag() = default;

void NoteGnuAbiTag::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteGnuAbiTag::clone() const { return std::make_unique<NoteGnuAbiTag>(*this); }

}  // namespace morv
