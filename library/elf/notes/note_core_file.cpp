#include "elf/notes/note_core_file.hpp"

#include "core/visitor.hpp"

namespace morv {

NoteCoreFile::~NoteCoreFile() = default;

void NoteCoreFile::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteCoreFile::clone() const { return std::make_unique<NoteCoreFile>(*this); }

}  // namespace morv
