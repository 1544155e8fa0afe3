// Moving everything that lies at or behind a threshold once bytes were inserted there.
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/bounds.hpp"
#include "core/endian.hpp"
#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/dynamic_entry.hpp"
#include "elf/dynamic_entry_array.hpp"
#include "elf/relocation.hpp"
#include "elf/mips_got.hpp"
#include "elf/relocation_patchers.hpp"
#include "elf/relocation_shift.hpp"
#include "elf/section.hpp"
#include "elf/section_flag.hpp"
#include "elf/segment.hpp"
#include "elf/symbol.hpp"
#include "elf/symbol_shift.hpp"

namespace morv {
namespace {

constexpr uint16_t SHN_ABS = 0xfff1;

constexpr DynamicTag tag_of(uint64_t raw) { return static_cast<DynamicTag>(raw); }

// Tags whose value is an address in the image.
constexpr DynamicTag ADDRESS_TAGS[] = {
    DynamicTag::PLTGOT,  DynamicTag::HASH,     DynamicTag::STRTAB,   DynamicTag::SYMTAB,
    DynamicTag::RELA,    DynamicTag::INIT,     DynamicTag::FINI,     DynamicTag::REL,
    DynamicTag::JMPREL,  DynamicTag::RELR,     DynamicTag::GNU_HASH, DynamicTag::VERSYM,
    DynamicTag::VERDEF,  DynamicTag::VERNEED,
    // Android packed and RELR tables, TLS descriptors (DT_TLSDESC_PLT, DT_TLSDESC_GOT), DT_SYMINFO.
    DynamicTag::ANDROID_REL, DynamicTag::ANDROID_RELA, DynamicTag::ANDROID_RELR, tag_of(0x6ffffef6),
    tag_of(0x6ffffef7), tag_of(0x6ffffeff),
    // Processor-specific tags that hold addresses.
    DynamicTag::MIPS_BASE_ADDRESS, DynamicTag::MIPS_CONFLICT, DynamicTag::MIPS_LIBLIST,
    DynamicTag::MIPS_RLD_MAP, DynamicTag::MIPS_DELTA_CLASS, DynamicTag::MIPS_DELTA_INSTANCE,
    DynamicTag::MIPS_DELTA_RELOC, DynamicTag::MIPS_DELTA_SYM, DynamicTag::MIPS_DELTA_CLASSSYM,
    DynamicTag::MIPS_PIXIE_INIT, DynamicTag::MIPS_OPTIONS, DynamicTag::MIPS_INTERFACE,
    DynamicTag::MIPS_PLTGOT, DynamicTag::MIPS_RWPLT, DynamicTag::MIPS_XHASH, DynamicTag::MIPS_GP_VALUE,
    DynamicTag::MIPS_RLD_TEXT_RESOLVE_ADDR,
    DynamicTag::AARCH64_MEMTAG_GLOBALS, DynamicTag::HEXAGON_PLT, DynamicTag::PPC_GOT,
    DynamicTag::PPC64_GLINK, DynamicTag::X86_64_PLT, DynamicTag::IA_64_PLT_RESERVE,
};

constexpr DynamicTag ARRAY_TAGS[] = {DynamicTag::INIT_ARRAY, DynamicTag::FINI_ARRAY,
                                     DynamicTag::PREINIT_ARRAY};

template <class T>
bool contains(const T& list, DynamicTag tag) {
  return std::find(std::begin(list), std::end(list), tag) != std::end(list);
}

// 0 and all-ones are sentinels in these arrays, not addresses.
bool array_element_moves(uint64_t element, uint64_t from, ElfClass elf_class) {
  if (element < from) {
    return false;
  }
  if (elf_class == ElfClass::ELF32) {
    return static_cast<int32_t>(static_cast<uint32_t>(element)) > 0;
  }
  if (elf_class == ElfClass::ELF64) {
    return static_cast<int64_t>(element) > 0;
  }
  return false;
}

// Symbols the linkers define as absolute although they name a place of the image.
constexpr std::string_view LINKER_ADDRESS_SYMBOLS[] = {
    "_DYNAMIC", "_GLOBAL_OFFSET_TABLE_", "_PROCEDURE_LINKAGE_TABLE_", "__global_pointer$", "_gp", "__gnu_local_gp",
    "_SDA_BASE_", "_SDA2_BASE_", "__bss_start", "_edata", "edata", "_end", "end", "_etext", "etext",
};

bool in_range(uint64_t value, uint64_t start, uint64_t size) { return value >= start && value - start < size; }

// Inside an allocated section as it is now, or as it was before it moved by `shift`.
bool inside_allocated_section(const Binary& binary, uint64_t value, uint64_t from, uint64_t shift) {
  for (const auto& section : binary.sections()) {
    const uint64_t address = section->virtual_address();
    if (!section->has(SectionFlag::ALLOC) || address == 0) {
      continue;
    }
    if (in_range(value, address, section->size()) ||
        (address >= from + shift && in_range(value, address - shift, section->size()))) {
      return true;
    }
  }
  return false;
}

template <class T>
void shift_got_entries(Binary& binary, uint64_t from, uint64_t shift) {
  // A MIPS GOT[1] is a flag, not an address, and the entries behind it hold addresses the
  // loader relocates without relocation records.
  if (binary.header().machine_type() == MachineType::MIPS) {
    shift_mips_got(binary, from, shift);
    return;
  }
  const DynamicEntry* pltgot = binary.get_dynamic_entry(DynamicTag::PLTGOT);
  if (pltgot == nullptr) {
    return;
  }
  constexpr size_t SIZE = 3 * sizeof(T);
  const std::span<const uint8_t> content = binary.get_content_from_virtual_address(pltgot->value(), SIZE);
  if (content.size() < SIZE) {
    log_error("Can't read got entries!");
    return;
  }
  T got[3];
  std::memcpy(got, content.data(), SIZE);
  // GOT[2] is the resolver the loader fills in; only the first two can hold link-time addresses.
  for (int i = 0; i < 2; ++i) {
    T value = got[i];
    if (binary.is_big_endian()) {
      swap_endian(value);
    }
    // All-ones is a sentinel (RISC-V's GOT[0]), not an address.
    if (value > from && value != static_cast<T>(~T{0})) {
      value = static_cast<T>(value + shift);
    }
    if (binary.is_big_endian()) {
      swap_endian(value);
    }
    got[i] = value;
  }
  std::vector<uint8_t> bytes(SIZE);
  std::memcpy(bytes.data(), got, SIZE);
  binary.patch_address(pltgot->value(), bytes);
}

}  // namespace

bool symbol_value_moves(const Binary& binary, const Symbol& symbol, uint64_t value, uint64_t from, uint64_t shift) {
  if (value < from || symbol.type() == SymbolType::TLS) {
    return false;
  }
  // A symbol of a section that is not loaded (debug information) holds an offset in it.
  if (const Section* section = symbol.section(); section != nullptr && !section->has(SectionFlag::ALLOC)) {
    return false;
  }
  if (symbol.shndx() != SHN_ABS) {
    return true;
  }
  const std::string& name = symbol.name();
  if (std::find(std::begin(LINKER_ADDRESS_SYMBOLS), std::end(LINKER_ADDRESS_SYMBOLS), name) !=
      std::end(LINKER_ADDRESS_SYMBOLS)) {
    return true;
  }
  return (symbol.type() == SymbolType::OBJECT || symbol.type() == SymbolType::FUNC) &&
         inside_allocated_section(binary, value, from, shift);
}

void Binary::shift_sections(uint64_t from, uint64_t shift) {
  for (auto& section : sections_) {
    if (section->content_disabled() || section->offset() < from) {
      continue;
    }
    section->set_offset(section->offset() + shift);
    if (section->virtual_address() != 0) {
      section->set_virtual_address(section->virtual_address() + shift);
    }
  }
}

void Binary::move_section_offsets(uint64_t from, uint64_t shift) {
  for (auto& section : sections_) {
    if (section->content_disabled() || section->offset() < from || section->type() == SectionType::NOBITS) {
      continue;
    }
    // An empty loaded section right at the insertion point ends the loaded bytes in front of
    // it (gold's .tm_clone_table at the end of .data): moved, it would lie outside its segment.
    if (section->size() == 0 && section->offset() == from && section->has(SectionFlag::ALLOC)) {
      continue;
    }
    section->set_offset(section->offset() + shift);
  }
}

void Binary::shift_segments(uint64_t from, uint64_t shift) {
  for (auto& segment : segments_) {
    if (segment->file_offset() < from) {
      continue;
    }
    segment->set_file_offset(segment->file_offset() + shift);
    segment->set_virtual_address(segment->virtual_address() + shift);
    segment->set_physical_address(segment->physical_address() + shift);
  }
}

void Binary::shift_dynamic_entries(uint64_t from, uint64_t shift) {
  for (auto& entry : dynamic_entries_) {
    const DynamicTag tag = entry->tag();
    if (contains(ARRAY_TAGS, tag)) {
      if (auto* array = dynamic_cast<DynamicEntryArray*>(entry.get())) {
        for (uint64_t& element : array->array()) {
          if (array_element_moves(element, from, elf_class_)) {
            element += shift;
          }
        }
      }
    } else if (!contains(ADDRESS_TAGS, tag)) {
      continue;
    }
    if (entry->value() >= from) {
      entry->set_value(entry->value() + shift);
    }
  }
}

void Binary::shift_symbols(uint64_t from, uint64_t shift) {
  for (Symbol* symbol : get_symbols()) {
    if (symbol_value_moves(*this, *symbol, symbol->value(), from, shift)) {
      symbol->set_value(symbol->value() + shift);
    }
  }
}

void Binary::shift_relocations(uint64_t from, uint64_t shift) {
  if (!has_relocation_patcher(static_cast<uint32_t>(header_.machine_type()))) {
    return;
  }
  shift_relocation_words(*this, from, shift, [&](Relocation& relocation, int32_t width) {
    if (width == 2) {
      patch_relocation_value<uint16_t>(relocation, from, shift);
    } else if (width == 4) {
      patch_relocation_value<uint32_t>(relocation, from, shift);
    } else {
      patch_relocation_value<uint64_t>(relocation, from, shift);
    }
  });
}

// The word at a relocation's address through the segment that holds it, for the words no
// segment's bytes reach directly; the relocation's addend has moved already.
template <class T>
void Binary::patch_relocation_value(Relocation& relocation, uint64_t from, uint64_t shift) {
  const uint64_t address = relocation.address();
  Segment* segment = segment_from_virtual_address(address);
  if (segment == nullptr) {
    log_error("Can't find segment with the virtual address 0x{:x}", address);
  }
  const Result<uint64_t> offset = virtual_address_to_offset(address);
  if (!offset) {
    log_error("Can't convert the virtual address 0x{:06x} into an offset", address);
    return;
  }
  if (segment == nullptr) {
    return;
  }
  const uint64_t position = *offset - segment->file_offset();
  const uint64_t size = segment->content_size();
  if (size == 0) {
    log_warn("Segment is empty nothing to do");
    return;
  }
  // Words in the memory-only tail have no file bytes to patch.
  if (!range_in_bounds(position, sizeof(T), size) || position > UINT32_MAX) {
    return;
  }
  const T stored = segment->get_content_value<T>(static_cast<uint32_t>(position));
  segment->set_content_value<T>(static_cast<uint32_t>(position), shifted_word(stored, from, shift, big_endian_));
}

void Binary::shift_got_entries32(uint64_t from, uint64_t shift) { shift_got_entries<uint32_t>(*this, from, shift); }

void Binary::shift_got_entries64(uint64_t from, uint64_t shift) { shift_got_entries<uint64_t>(*this, from, shift); }

}  // namespace morv
