#include "elf/notes/note_core_prpsinfo.hpp"

#include "core/visitor.hpp"

namespace morv {

NoteCorePrpsinfo::~NoteCorePrpsinfo() = default;

void NoteCorePrpsinfo::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteCorePrpsinfo::clone() const { return std::make_unique<NoteCorePrpsinfo>(*this); }

}  // namespace morv
