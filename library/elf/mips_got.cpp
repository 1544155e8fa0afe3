#include "elf/mips_got.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/bounds.hpp"
#include "core/endian.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/relocation.hpp"
#include "elf/relocation_patchers.hpp"
#include "elf/section.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_shift.hpp"

namespace morv {
namespace {

constexpr uint32_t R_MIPS_NONE = 0;
constexpr uint32_t R_MIPS_REL32 = 3;
constexpr uint32_t R_MIPS_64 = 18;
constexpr uint32_t R_MIPS_COPY = 126;
constexpr uint32_t R_MIPS_JUMP_SLOT = 127;
constexpr uint32_t R_MIPS_IRELATIVE = 128;
// A page entry holds (address + 0x8000) & ~0xffff and the code adds the sign-extended low
// half of the address to it.
constexpr uint64_t GOT_PAGE = 0x10000;
constexpr uint64_t GOT_PAGE_REACH = 0x8000;
// ODK_REGINFO in .MIPS.options: its descriptor ends with the gp value.
constexpr uint8_t ODK_REGINFO = 1;
constexpr size_t OPTION_HEADER_SIZE = 8;
constexpr size_t REGINFO32_SIZE = 24;

const DynamicEntry* mips_tag(const Binary& binary, DynamicTag tag) { return binary.get_dynamic_entry(tag); }

size_t word_size(const Binary& binary) { return binary.elf_class() == ElfClass::ELF64 ? 8 : 4; }

// A local entry moves when it is an address at or behind `from`, or a page base whose page
// reaches there: the code and data it serves all lie behind the program headers.
bool local_entry_moves(uint64_t value, uint64_t from) {
  return value >= from || (value % GOT_PAGE == 0 && value + GOT_PAGE_REACH > from);
}

template <class T>
T load_word(const Binary& binary, const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  if (binary.is_big_endian()) {
    swap_endian(value);
  }
  return value;
}

template <class T>
void store_word(const Binary& binary, uint8_t* bytes, T value) {
  if (binary.is_big_endian()) {
    swap_endian(value);
  }
  std::memcpy(bytes, &value, sizeof(T));
}

template <class T>
void shift_got_words(Binary& binary, const MipsGot& got, uint64_t from, uint64_t shift) {
  const uint64_t count = got.local_count + got.global_count;
  const std::span<const uint8_t> content = binary.get_content_from_virtual_address(got.address, count * sizeof(T));
  if (content.size() < count * sizeof(T)) {
    log_error("Can't read got entries!");
    return;
  }
  std::vector<uint8_t> bytes(content.begin(), content.end());
  // GOT[0] is the lazy resolver; GOT[1] is the module pointer when its top bit says so.
  constexpr T GNU_MODULE_MASK = T{1} << (8 * sizeof(T) - 1);
  const uint64_t first_local = got.local_count > 1 && (load_word<T>(binary, &bytes[sizeof(T)]) & GNU_MODULE_MASK) ? 2 : 1;
  for (uint64_t i = first_local; i < got.local_count; ++i) {
    const T value = load_word<T>(binary, &bytes[i * sizeof(T)]);
    if (local_entry_moves(value, from)) {
      store_word<T>(binary, &bytes[i * sizeof(T)], static_cast<T>(value + shift));
    }
  }
  for (uint64_t i = 0; i < got.global_count; ++i) {
    uint8_t* slot = &bytes[(got.local_count + i) * sizeof(T)];
    const T value = load_word<T>(binary, slot);
    const Symbol& symbol = *binary.dynamic_symbols()[got.first_global_symbol + i];
    if (value >= from && symbol_value_moves(binary, symbol, value, from, shift)) {
      store_word<T>(binary, slot, static_cast<T>(value + shift));
    }
  }
  binary.patch_address(got.address, bytes);
}

// Moves the word of `size` bytes at `position` in a section's bytes when it is at or
// behind `from`.
void shift_section_word(const Binary& binary, std::vector<uint8_t>& bytes, size_t position, size_t size,
                        uint64_t from, uint64_t shift) {
  if (!range_in_bounds(position, size, bytes.size())) {
    return;
  }
  if (size == 8) {
    const uint64_t value = load_word<uint64_t>(binary, &bytes[position]);
    if (value >= from) {
      store_word<uint64_t>(binary, &bytes[position], value + shift);
    }
  } else {
    const uint32_t value = load_word<uint32_t>(binary, &bytes[position]);
    if (value >= from) {
      store_word<uint32_t>(binary, &bytes[position], static_cast<uint32_t>(value + shift));
    }
  }
}

// The gp value the linker recorded: in .reginfo (o32) and in each ODK_REGINFO descriptor of
// .MIPS.options (n64), as the last word of the register record.
void shift_gp_values(Binary& binary, uint64_t from, uint64_t shift) {
  const size_t word = word_size(binary);
  for (auto& section : binary.sections()) {
    const bool reginfo = section->type() == SectionType::MIPS_REGINFO;
    if ((!reginfo && section->type() != SectionType::MIPS_OPTIONS) || section->content_disabled()) {
      continue;
    }
    const std::span<const uint8_t> content = section->content();
    std::vector<uint8_t> bytes(content.begin(), content.end());
    if (reginfo) {
      shift_section_word(binary, bytes, REGINFO32_SIZE - 4, 4, from, shift);
    } else {
      const size_t reginfo_size = OPTION_HEADER_SIZE + (word == 8 ? 32 : REGINFO32_SIZE);
      // Every descriptor gives its own size; a size of 0 would never end the walk.
      for (size_t at = 0; at + OPTION_HEADER_SIZE <= bytes.size() && bytes[at + 1] != 0; at += bytes[at + 1]) {
        if (bytes[at] == ODK_REGINFO && bytes[at + 1] == reginfo_size) {
          shift_section_word(binary, bytes, at + reginfo_size - word, word, from, shift);
        }
      }
    }
    if (!std::equal(bytes.begin(), bytes.end(), content.begin())) {
      section->set_content(bytes);
    }
  }
}

}  // namespace

Result<MipsGot> mips_got(const Binary& binary) {
  const DynamicEntry* pltgot = mips_tag(binary, DynamicTag::PLTGOT);
  const DynamicEntry* local = mips_tag(binary, DynamicTag::MIPS_LOCAL_GOTNO);
  const DynamicEntry* gotsym = mips_tag(binary, DynamicTag::MIPS_GOTSYM);
  const DynamicEntry* symtabno = mips_tag(binary, DynamicTag::MIPS_SYMTABNO);
  if (pltgot == nullptr || local == nullptr || gotsym == nullptr || symtabno == nullptr) {
    return ErrorCode::LOOKUP_FAILED;
  }
  // Each count is bounded by the symbols the file holds, so the GOT's byte size cannot wrap.
  const uint64_t symbols = binary.dynamic_symbols().size();
  if (gotsym->value() > symtabno->value() || symtabno->value() > symbols || local->value() > UINT32_MAX) {
    return ErrorCode::MALFORMED;
  }
  return MipsGot{pltgot->value(), local->value(), gotsym->value(), symtabno->value() - gotsym->value()};
}

bool mips_relocation_can_shift(const Relocation& relocation, ElfClass elf_class) {
  const uint32_t type = relocation_type_to_raw(relocation.type());
  if (relocation_group(relocation.type()) != RelocationGroup::MIPS || relocation.r_ssym() != 0 ||
      relocation.r_type3() != R_MIPS_NONE) {
    return false;
  }
  // A 64-bit REL32 word is REL32 composed with R_MIPS_64; REL32 alone would be a 32-bit word.
  if (type == R_MIPS_REL32) {
    return relocation.r_type2() == (elf_class == ElfClass::ELF64 ? R_MIPS_64 : R_MIPS_NONE);
  }
  if (relocation.r_type2() != R_MIPS_NONE) {
    return false;
  }
  return type == R_MIPS_NONE || type == R_MIPS_COPY || type == R_MIPS_JUMP_SLOT || type == R_MIPS_IRELATIVE ||
         is_tls_relocation(relocation.type());
}

bool mips_image_can_shift(const Binary& binary) {
  const Result<MipsGot> got = mips_got(binary);
  if (!got) {
    log_info("The MIPS GOT is not described by the dynamic table: its addresses can't be moved");
    return false;
  }
  const uint64_t words = got->local_count + got->global_count;
  if (binary.get_content_from_virtual_address(got->address, words * word_size(binary)).size() <
      words * word_size(binary)) {
    log_info("The MIPS GOT at 0x{:x} can't be read: its addresses can't be moved", got->address);
    return false;
  }
  if (mips_tag(binary, DynamicTag::MIPS_PLTGOT) != nullptr || mips_tag(binary, DynamicTag::MIPS_RWPLT) != nullptr) {
    log_info("A MIPS PLT holds the address of its GOT in its code: it can't be moved");
    return false;
  }
  for (const auto& relocation : binary.relocations()) {
    const RelocationPurpose purpose = relocation->purpose();
    if ((purpose == RelocationPurpose::DYNAMIC || purpose == RelocationPurpose::PLTGOT) &&
        !mips_relocation_can_shift(*relocation, binary.elf_class())) {
      log_info("MIPS relocation {} can't be moved", relocation_type_name(relocation->type()));
      return false;
    }
  }
  return true;
}

void shift_mips_got(Binary& binary, uint64_t from, uint64_t shift) {
  const Result<MipsGot> got = mips_got(binary);
  if (got) {
    if (binary.elf_class() == ElfClass::ELF64) {
      shift_got_words<uint64_t>(binary, *got, from, shift);
    } else {
      shift_got_words<uint32_t>(binary, *got, from, shift);
    }
  }
  shift_gp_values(binary, from, shift);
}

}  // namespace morv
