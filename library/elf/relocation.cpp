/*
 * Splits the r_info word of ELF relocation records into symbol index and type, and packs it again.
 * Each record constructor stores the table's purpose, encoding and machine, then hands over to
 * init_rel32 or init_rel64. r_info32 and r_info64 are the inverse and read the fields as they are
 * then, so changes made through the setters show in the word.
 */
#include "elf/relocation.hpp"

#include <string>

#include <fmt/format.h>

#include "core/visitor.hpp"
#include "elf/symbol.hpp"

namespace morv {

// Serves Rel and Rela alike, as both have r_offset and r_info; the addend is left to the
// constructors. An r_info of 0x507 gives index 5 and type 7.
template <class Rel>
void Relocation::init_rel32(const Rel& record, uint32_t e_machine) {
  address_ = record.r_offset;
  type_ = relocation_type_from_raw(record.r_info & 0xff, e_machine);
  info_ = record.r_info >> 8;
}

namespace {

// 32-bit MIPS files have this machine number too, but go through init_rel32 and keep the three
// extra bytes at 0.
constexpr uint32_t EM_MIPS = 8;

}  // namespace

template <class Rel>
void Relocation::init_rel64(const Rel& record, uint32_t e_machine) {
  address_ = record.r_offset;
  info_ = static_cast<uint32_t>(record.r_info >> 32);
  if (e_machine == EM_MIPS) {
    // The low half holds four byte fields, r_type alone in its lowest byte.
    type_ = relocation_type_from_raw(record.r_info & 0xff, e_machine);
    // The arguments run r_ssym, r_type2, r_type3 while the word holds r_type3 above r_type2, hence
    // the shifts 24, 8, 16. A low half of 0x1203 gives type 3 and r_type2 0x12.
    set_mips64_fields(static_cast<uint8_t>(record.r_info >> 24), static_cast<uint8_t>(record.r_info >> 8),
                      static_cast<uint8_t>(record.r_info >> 16));
  } else {
    type_ = relocation_type_from_raw(static_cast<uint32_t>(record.r_info), e_machine);
  }
}

void Relocation::set_mips64_fields(uint8_t r_ssym, uint8_t r_type2, uint8_t r_type3) {
  r_ssym_ = r_ssym;
  r_type2_ = r_type2;
  r_type3_ = r_type3;
}

// The index has 24 bits here; higher bits of info_ are shifted out.
uint32_t Relocation::r_info32() const { return info_ << 8 | (relocation_type_to_raw(type_) & 0xff); }

uint64_t Relocation::r_info64() const {
  // The bytes are widened to uint32_t first: as int, an r_ssym of 0x80 or more would reach the
  // sign bit and spill into the index half. The type is not masked, since ELF64 types such as
  // AArch64's 1027 need more than a byte.
  const uint64_t low = uint32_t{r_ssym_} << 24 | uint32_t{r_type3_} << 16 | uint32_t{r_type2_} << 8 |
                       relocation_type_to_raw(type_);
  return static_cast<uint64_t>(info_) << 32 | low;
}

// A Rel record has no addend field, so addend_ stays 0.
Relocation::Relocation(const details::Elf32_Rel& record, RelocationPurpose purpose,
                       RelocationEncoding encoding, uint32_t e_machine)
    : encoding_(static_cast<uint8_t>(encoding)), purpose_(static_cast<uint8_t>(purpose)), machine_(static_cast<uint16_t>(e_machine)) {
  init_rel32(record, e_machine);
}

Relocation::Relocation(const details::Elf32_Rela& record, RelocationPurpose purpose,
                       RelocationEncoding encoding, uint32_t e_machine)
    : encoding_(static_cast<uint8_t>(encoding)),
      purpose_(static_cast<uint8_t>(purpose)),
      machine_(static_cast<uint16_t>(e_machine)),
      addend_(record.r_addend) {
  init_rel32(record, e_machine);
}

Relocation::Relocation(const details::Elf64_Rel& record, RelocationPurpose purpose,
                       RelocationEncoding encoding, uint32_t e_machine)
    : encoding_(static_cast<uint8_t>(encoding)), purpose_(static_cast<uint8_t>(purpose)), machine_(static_cast<uint16_t>(e_machine)) {
  init_rel64(record, e_machine);
}

Relocation::Relocation(const details::Elf64_Rela& record, RelocationPurpose purpose,
                       RelocationEncoding encoding, uint32_t e_machine)
    : encoding_(static_cast<uint8_t>(encoding)),
      purpose_(static_cast<uint8_t>(purpose)),
      machine_(static_cast<uint16_t>(e_machine)),
      addend_(record.r_addend) {
  init_rel64(record, e_machine);
}

// The machine is derived once, here; a later set_type does not update it.
Relocation::Relocation(uint64_t address, RelocationType type, RelocationEncoding encoding)
    : encoding_(static_cast<uint8_t>(encoding)),
      type_(type),
      machine_(static_cast<uint16_t>(relocation_group_machine(relocation_group(type)))) {
  address_ = address;
}

void Relocation::accept(Visitor& visitor) const { visitor.visit(*this); }

int32_t Relocation::size() const { return relocation_size(type_); }

std::ostream& Relocation::print(std::ostream& os) const {
  std::string symbol_name;
  // Without a symbol the name stays empty and the line ends in a space.
  if (symbol_ != nullptr) {
    symbol_name = symbol_->demangled_name();
    if (symbol_name.empty()) {
      symbol_name = symbol_->name();
    }
  }
  // The size prints unsigned, so an unknown width reads 4294967295; a negative addend
  // keeps its sign after the "0x".
  os << fmt::format("0x{:06x} {} ({}) 0x{:04x} 0x{:02x} {}", address(),
                    relocation_type_name(type_), static_cast<uint32_t>(size()), addend_, info_,
                    symbol_name);
  return os;
}

}  // namespace morv
