/*
 * Reads the ABI tag as four consecutive 32-bit words: the operating system at offset 0, then the
 * three version numbers. os() reports a failed read as an error, while version() falls back to
 * zeros.
 */
#include "elf/notes/note_gnu_abi_tag.hpp"

#include <fmt/format.h>

#include "core/visitor.hpp"

namespace morv {

NoteGnuAbiTag::~NoteGnuAbiTag() = default;

void NoteGnuAbiTag::accept(Visitor& visitor) const { visitor.visit(*this); }

std::unique_ptr<Note> NoteGnuAbiTag::clone() const { return std::make_unique<NoteGnuAbiTag>(*this); }

Result<AbiTagOs> NoteGnuAbiTag::os() const {
  Result<uint32_t> value = read_u32(0);
  if (!value) {
    return value.error();
  }
  // The cast checks no range, so a value without a named enumerator passes through.
  return static_cast<AbiTagOs>(*value);
}

std::array<uint32_t, 3> NoteGnuAbiTag::version() const {
  Result<uint32_t> major = read_u32(4);
  Result<uint32_t> minor = read_u32(8);
  Result<uint32_t> patch = read_u32(12);
  if (!major || !minor || !patch) {
    return {0, 0, 0};
  }
  return {*major, *minor, *patch};
}

std::ostream& NoteGnuAbiTag::print(std::ostream& os) const {
  Note::print(os);
  const std::array<uint32_t, 3> v = version();
  // The stream parameter hides the method os(), hence the explicit this.
  Result<AbiTagOs> system = this->os();
  os << fmt::format("\n   {}.{}.{} '{}'", v[0], v[1], v[2], system ? abi_tag_os_name(*system) : "???");
  return os;
}

}  // namespace morv
