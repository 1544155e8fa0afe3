#include "elf/builder/note_writer.hpp"

#include "core/output_stream.hpp"
#include "elf/note.hpp"

namespace morv {
namespace {

uint64_t align_up(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// A name read from the file already holds its NUL (and whatever padding n_namesz counted);
// only a name without one gets a NUL, so a record keeps its n_namesz through every rewrite.
uint64_t name_size(const Note& note) {
  const std::string& name = note.name();
  return !name.empty() && name.back() == '\0' ? name.size() : name.size() + 1;
}

// The description in the target's byte order: the note's bytes as they are when the orders
// agree, else each 4-byte word reversed. A trailing group of 1 to 3 bytes is no word and
// stays as it is, so its bytes keep their place inside descsz.
void write_description(const Note& note, bool big_endian, OutputStream& out) {
  const std::vector<uint8_t>& bytes = note.description();
  if (note.is_big_endian() == big_endian) {
    out.write(bytes.data(), bytes.size());
    return;
  }
  const size_t whole = bytes.size() / 4 * 4;
  for (size_t i = 0; i < whole; i += 4) {
    const uint8_t word[4] = {bytes[i + 3], bytes[i + 2], bytes[i + 1], bytes[i]};
    out.write(word, sizeof(word));
  }
  out.write(bytes.data() + whole, bytes.size() - whole);
}

}  // namespace

uint64_t note_record_size(const Note& note, uint64_t alignment) {
  return align_up(align_up(12 + name_size(note), alignment) + note.description().size(), alignment);
}

void encode_note(const Note& note, bool big_endian, uint64_t alignment, OutputStream& out) {
  const auto namesz = static_cast<uint32_t>(name_size(note));
  out.write_value(namesz).write_value(static_cast<uint32_t>(note.description().size())).write_value(note.raw_type());
  const std::string& name = note.name();
  out.write(name.data(), name.size());
  if (namesz > name.size()) {
    out.write_value(uint8_t{0});
  }
  out.align_to(alignment);
  write_description(note, big_endian, out);
  out.align_to(alignment);
}

std::vector<uint8_t> encode_notes(std::span<const Note* const> notes, bool big_endian, uint64_t alignment,
                                  std::unordered_map<const Note*, uint64_t>& offsets) {
  OutputStream out;
  out.set_swap(big_endian);
  uint64_t total = 0;
  for (const Note* note : notes) {
    total += note_record_size(*note, alignment);
  }
  out.reserve(total);
  for (const Note* note : notes) {
    offsets[note] = out.size();
    encode_note(*note, big_endian, alignment, out);
  }
  return out.take();
}

}  // namespace morv
