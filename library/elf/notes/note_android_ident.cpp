#include "elf/notes/note_android_ident.hpp"

#include "core/visitor.hpp"

namespace morv {

NoteAndroidIdent::~NoteAndroidIdent() = default;

void NoteAndroidIdent::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteAndroidIdent::clone() const { return std::make_unique<NoteAndroidIdent>(*this); }

}  // namespace morv
