#pragma once
// One ELF note: owner name, kind, raw n_type, description bytes, name of its section.
#include <bit>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "core/object.hpp"
#include "core/result.hpp"
#include "elf/note_type.hpp"

namespace morv {

class BinaryStream;
class Visitor;

inline constexpr bool HOST_IS_BIG_ENDIAN = std::endian::native == std::endian::big;

class Note : public Object {
 public:
  // The description holds the bytes as the file stores them, in the file's byte order
  // (`big_endian`); the default is the host's order, for notes made in memory.
  Note(std::string name, NoteType type, uint32_t raw_type, std::vector<uint8_t> description,
       std::string section_name, bool big_endian = HOST_IS_BIG_ENDIAN);
  Note(const Note&) = default;
  Note& operator=(const Note&) = delete;
  ~Note() override;

  // Reads one note at the stream's position and moves the position over it. Nothing when the
  // header cannot be read, n_namesz is 0 or the name cannot be read.
  static std::unique_ptr<Note> parse(BinaryStream& stream, const std::string& section_name, uint32_t e_type,
                                     uint32_t e_machine, uint32_t elf_class);

  // The typed note of a raw n_type; a plain note of kind UNKNOWN when the kind is unresolved
  // or cannot be built.
  static std::unique_ptr<Note> create_from_raw(const std::string& name, uint32_t raw_type,
                                               const std::vector<uint8_t>& description,
                                               const std::string& section_name, uint32_t e_type, uint32_t e_machine,
                                               uint32_t elf_class, bool big_endian = HOST_IS_BIG_ENDIAN);

  // The note of the kind's class, with the kind's owner and raw n_type; nothing (after a log
  // line) when the owner or raw type cannot be resolved or the kind needs a context it lacks.
  static std::unique_ptr<Note> create(std::string name, NoteType type, std::vector<uint8_t> description,
                                      std::string section_name, uint32_t e_machine, uint32_t elf_class,
                                      bool big_endian = HOST_IS_BIG_ENDIAN);

  void accept(Visitor& visitor) const override;
  virtual std::unique_ptr<Note> clone() const;
  // The note's line, without a line end.
  virtual std::ostream& print(std::ostream& os) const;

  const std::string& name() const { return name_; }
  NoteType type() const { return type_; }
  uint32_t raw_type() const { return raw_type_; }
  const std::vector<uint8_t>& description() const { return description_; }
  const std::string& section_name() const { return section_name_; }
  // Byte order of the description bytes (that of the file the note came from).
  bool is_big_endian() const { return big_endian_; }

  // Bytes the note takes in a file.
  uint64_t size() const;

  Result<uint8_t> read_u8(uint64_t offset) const;
  // Multi-byte values are read in the description's byte order and returned in the host's.
  Result<uint32_t> read_u32(uint64_t offset) const;
  Result<uint64_t> read_u64(uint64_t offset) const;
  // The NUL-terminated text at the offset; max_length 0 means no limit.
  Result<std::string> read_string(uint64_t offset, uint64_t max_length) const;

 private:
  std::string name_;
  NoteType type_ = NoteType::UNKNOWN;
  uint32_t raw_type_ = 0;
  std::vector<uint8_t> description_;
  std::string section_name_;
  bool big_endian_ = HOST_IS_BIG_ENDIAN;
};

std::ostream& operator<<(std::ostream& os, const Note& note);

// The first `count` bytes (all when 0 or more than there are) as "xx xx xx", "..." when some
// are left out.
std::string hex_dump(std::span<const uint8_t> bytes, size_t count);

}  // namespace morv
