#include "elf/notes/note_core_auxv.hpp"

#include "core/visitor.hpp"

namespace morv {

NoteCoreAuxv::~NoteCoreAuxv() = default;

void NoteCoreAuxv::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteCoreAuxv::clone() const { return std::make_unique<NoteCoreAuxv>(*this); }

}  // namespace morv
