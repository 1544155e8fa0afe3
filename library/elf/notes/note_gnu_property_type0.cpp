#include "elf/notes/note_gnu_property_type0.hpp"

#include "core/visitor.hpp"

namespace morv {

NoteGnuPropertyType0::~NoteGnuPropertyType0() = default;

void NoteGnuPropertyType0::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteGnuPropertyType0::clone() const { return std::make_unique<NoteGnuPropertyType0>(*this); }

}  // namespace morv
