#pragma once
// The GNU property list (processor features the file uses or needs).
#include <memory>

#include "elf/notes/gnu_property.hpp"
#include "elf/notes/note_with_context.hpp"

namespace morv {

class NoteGnuPropertyType0 : public NoteWithContext {
 public:
  NoteGnuPropertyType0(uint32_t e_machine, uint32_t elf_class, std::string name, uint32_t raw_type,
                       std::vector<uint8_t> description, std::string section_name, bool big_endian = HOST_IS_BIG_ENDIAN)
      : NoteWithContext(e_machine, elf_class, std::move(name), NoteType::GNU_PROPERTY_TYPE_0, raw_type, std::move(description),
                        std::move(section_name), big_endian) {}
  NoteGnuPropertyType0(const NoteGnuPropertyType0&) = default;
  ~NoteGnuPropertyType0() override;

  void accept(Visitor& visitor) const override;
  std::unique_ptr<Note> clone() const override;
  std::ostream& print(std::ostream& os) const override;

  // The property records in description order, decoded anew on each call; the list ends at
  // the first record that cannot be read.
  std::vector<std::unique_ptr<GnuProperty>> properties() const;
};

}  // namespace morv
