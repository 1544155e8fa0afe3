#pragma once
// One relocation entry, whatever record form it was read from.
#include <cstdint>
#include <new>
#include <ostream>

#include "core/abstract_relocation.hpp"
#include "core/elf_records.hpp"
#include "core/object_block.hpp"
#include "elf/relocation_type.hpp"

namespace morv {

class Binary;
class Section;
class Symbol;
class Visitor;

// The table a relocation came from.
enum class RelocationPurpose : uint32_t {
  NONE = 0,     // relocation sections of files with segments
  PLTGOT = 1,   // DT_JMPREL
  DYNAMIC = 2,  // DT_REL, DT_RELA, DT_RELR and Android packed tables
  OBJECT = 3,   // relocation sections of files without segments
};

// The record form a relocation was read from.
enum class RelocationEncoding : uint32_t {
  UNKNOWN = 0,
  REL = 1,
  RELA = 2,
  RELR = 3,
  ANDROID_PACKED = 4,
};

// A MIPS64 r_info is not one number: a 32-bit symbol index, then r_ssym, r_type3, r_type2 and
// r_type, one byte each, in file order. A big-endian file read as a 64-bit word gives the index
// in the high half and r_type in the low byte; a little-endian one gives the index in the low
// half and the bytes reversed. The model takes the big-endian order; these convert a
// little-endian file's word to it and back.
constexpr uint64_t mips64_r_info_from_little_endian(uint64_t word) {
  return (word << 32) | ((word >> 56) & 0xff) | ((word >> 40) & 0xff00) | ((word >> 24) & 0xff0000) |
         ((word >> 8) & 0xff000000);
}
constexpr uint64_t mips64_r_info_to_little_endian(uint64_t word) {
  return (word >> 32) | ((word & 0xff) << 56) | ((word & 0xff00) << 40) | ((word & 0xff0000) << 24) |
         ((word & 0xff000000) << 8);
}

class Relocation : public AbstractRelocation {
 public:
  Relocation() = default;
  // Records are expected in host byte order; e_machine decides the type's group.
  Relocation(const details::Elf32_Rel& record, RelocationPurpose purpose,
             RelocationEncoding encoding, uint32_t e_machine);
  Relocation(const details::Elf32_Rela& record, RelocationPurpose purpose,
             RelocationEncoding encoding, uint32_t e_machine);
  Relocation(const details::Elf64_Rel& record, RelocationPurpose purpose,
             RelocationEncoding encoding, uint32_t e_machine);
  Relocation(const details::Elf64_Rela& record, RelocationPurpose purpose,
             RelocationEncoding encoding, uint32_t e_machine);
  // A decoded RELR address: no symbol, purpose NONE, the machine taken from the type's group.
  Relocation(uint64_t address, RelocationType type, RelocationEncoding encoding);
  Relocation(const Relocation&) = default;
  Relocation& operator=(const Relocation&) = default;
  ~Relocation() override = default;

  // The relocations of a table are made in one ObjectBlock (see the parser); deleting one
  // gives its slot back to the block, deleting any other its memory to the heap.
  static void operator delete(Relocation* relocation, std::destroying_delete_t) { ObjectBlock::destroy(relocation); }

  void accept(Visitor& visitor) const override;

  // The width of the relocated field by type (relocation_size), not the base's size byte.
  int32_t size() const override;

  RelocationType type() const { return type_; }
  void set_type(RelocationType type) { type_ = type; }
  int64_t addend() const { return addend_; }
  void set_addend(int64_t addend) { addend_ = addend; }
  RelocationEncoding encoding() const { return static_cast<RelocationEncoding>(encoding_); }
  void set_encoding(RelocationEncoding encoding) { encoding_ = static_cast<uint8_t>(encoding); }
  RelocationPurpose purpose() const { return static_cast<RelocationPurpose>(purpose_); }
  void set_purpose(RelocationPurpose purpose) { purpose_ = static_cast<uint8_t>(purpose); }
  uint32_t machine() const { return machine_; }
  // The symbol index of r_info.
  uint32_t info() const { return info_; }
  void set_info(uint32_t info) { info_ = info; }

  // The three fields a MIPS64 r_info holds beside r_type (0 on every other machine): the
  // special symbol and the types of the second and third operation of a composed relocation.
  uint8_t r_ssym() const { return r_ssym_; }
  uint8_t r_type2() const { return r_type2_; }
  uint8_t r_type3() const { return r_type3_; }
  void set_mips64_fields(uint8_t r_ssym, uint8_t r_type2, uint8_t r_type3);

  // r_info as a record of that class holds it: the same word the relocation was read from.
  // For a MIPS64 file it is in the order of a big-endian file (see mips64_r_info_to_little_endian).
  uint32_t r_info32() const;
  uint64_t r_info64() const;

  // Non-owning links, set by the parser.
  Symbol* symbol() const { return symbol_; }
  bool has_symbol() const { return symbol_ != nullptr; }
  void set_symbol(Symbol* symbol) { symbol_ = symbol; }
  // For a relocation section: the section it applies to (sh_info) and its symbol table (sh_link).
  Section* section() const { return section_; }
  bool has_section() const { return section_ != nullptr; }
  void set_section(Section* section) { section_ = section; }
  Section* symbol_table() const { return symbol_table_; }
  void set_symbol_table(Section* section) { symbol_table_ = section; }
  Binary* binary() const { return binary_; }
  void set_binary(Binary* binary) { binary_ = binary; }

  // "0xaddress TYPE (size) 0xaddend 0xinfo symbol", without a line end.
  std::ostream& print(std::ostream& os) const;

 private:
  template <class Rel>
  void init_rel32(const Rel& record, uint32_t e_machine);
  template <class Rel>
  void init_rel64(const Rel& record, uint32_t e_machine);

  friend class ObjectBlock;

  // Large files hold hundreds of thousands of relocations: the small fields come first,
  // one byte for the two enums (every value fits), so that they share the space behind
  // the base's fields and a relocation takes 80 bytes.
  // e_machine is a 16-bit field, which leaves room for the MIPS64 bytes.
  uint8_t encoding_ = static_cast<uint8_t>(RelocationEncoding::UNKNOWN);
  uint8_t purpose_ = static_cast<uint8_t>(RelocationPurpose::NONE);
  uint8_t r_ssym_ = 0;
  RelocationType type_ = RelocationType::UNKNOWN;
  uint16_t machine_ = 0;
  uint8_t r_type2_ = 0;
  uint8_t r_type3_ = 0;
  uint32_t info_ = 0;
  int64_t addend_ = 0;
  Symbol* symbol_ = nullptr;
  Section* section_ = nullptr;
  Section* symbol_table_ = nullptr;
  Binary* binary_ = nullptr;
  BlockLink block_;
};

}  // namespace morv
