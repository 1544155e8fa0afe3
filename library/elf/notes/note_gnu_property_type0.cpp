/*
 * Walks the description as a run of property records and builds one object for each. properties()
 * decodes anew on every call and hands ownership to the caller; print() uses such a temporary
 * list. The machine decides how records are aligned.
 */
#include "elf/notes/note_gnu_property_type0.hpp"

#include "core/visitor.hpp"
#include "elf/machine_type.hpp"
#include "elf/notes/note_bytes.hpp"

namespace morv {
namespace {

// Records are aligned to 8 on the 64-bit machines that use the property note, whatever the
// file's class, and to 4 elsewhere.
uint64_t record_alignment(uint32_t e_machine) {
  switch (static_cast<MachineType>(e_machine)) {
    case MachineType::IA_64:
    case MachineType::X86_64:
    case MachineType::AARCH64:
    case MachineType::LOONGARCH:
      return 8;
    default:
      return 4;
  }
}

}  // namespace

NoteGnuPropertyType0::~NoteGnuPropertyType0() = default;

void NoteGnuPropertyType0::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteGnuPropertyType0::clone() const { return std::make_unique<NoteGnuPropertyType0>(*this); }

std::vector<std::unique_ptr<GnuProperty>> NoteGnuPropertyType0::properties() const {
  std::vector<std::unique_ptr<GnuProperty>> list;
  DescriptionStream stream(*this);
  const uint64_t alignment = record_alignment(e_machine());
  // A null result from create() ends the walk, and the properties found before it are kept.
  while (std::unique_ptr<GnuProperty> property = GnuProperty::create(e_machine(), *stream)) {
    list.push_back(std::move(property));
    // The next record starts at an aligned position: from 12, the stream moves to 16 with
    // alignment 8 and stays at 12 with alignment 4.
    stream->align_to(alignment);
  }
  return list;
}

std::ostream& NoteGnuPropertyType0::print(std::ostream& os) const {
  Note::print(os);
  os << "\n";
  for (const std::unique_ptr<GnuProperty>& property : properties()) {
    os << "  ";
    property->print(os);
    os << "\n";
  }
  return os;
}

}  // namespace morv
