/*
 * Turns the description of an auxiliary vector note into a map from entry type to value. values()
 * picks the record layout by the file's class, and print() lists what it returns.
 */
#include "elf/notes/note_core_auxv.hpp"

#include <fmt/format.h>

#include "core/elf_records.hpp"
#include "core/visitor.hpp"
#include "elf/notes/note_bytes.hpp"

namespace morv {
namespace {

template <class ELFT>
std::map<AuxType, uint64_t> decode_auxv(const Note& note) {
  using Auxv = typename ELFT::Auxv;
  // The map sorts by type, so the order of the entries in the note is lost, for print() too.
  std::map<AuxType, uint64_t> values;
  DescriptionStream stream(note);
  while (stream->position() < stream->size()) {
    Result<Auxv> entry = stream->read_value<Auxv>();
    if (!entry) {
      // A cut-off last record ends the walk, and the entries before it are kept.
      break;
    }
    // Only the low 32 bits of a 64-bit a_type carry the type.
    const auto type = static_cast<AuxType>(static_cast<int32_t>(static_cast<uint32_t>(entry->a_type)));
    if (type == AuxType::END) {
      break;
    }
    // When a type occurs twice, the later value replaces the earlier one.
    values[type] = entry->a_val;
  }
  return values;
}

}  // namespace

NoteCoreAuxv::~NoteCoreAuxv() = default;

void NoteCoreAuxv::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteCoreAuxv::clone() const { return std::make_unique<NoteCoreAuxv>(*this); }

std::map<AuxType, uint64_t> NoteCoreAuxv::values() const {
  // Any class other than ELF32 is decoded with the 64-bit layout.
  return elf_class() == ELF32::elf_class ? decode_auxv<ELF32>(*this) : decode_auxv<ELF64>(*this);
}

std::ostream& NoteCoreAuxv::print(std::ostream& os) const {
  Note::print(os);
  const std::map<AuxType, uint64_t> entries = values();
  if (!entries.empty()) {
    os << "\n";
  }
  for (const auto& [type, value] : entries) {
    os << fmt::format("  {}: 0x{:08x}\n", aux_type_name(type), value);
  }
  return os;
}

}  // namespace morv
