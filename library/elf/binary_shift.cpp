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

// The relocations the loader applies. Relocation sections that a linked file keeps
// (--emit-relocs) describe the same words again: their addresses move, nothing else.
bool is_loader_relocation(const Relocation& relocation) {
  return relocation.purpose() == RelocationPurpose::DYNAMIC || relocation.purpose() == RelocationPurpose::PLTGOT;
}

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

// A word a relocation patches, as stored in the file's byte order, after the shift: an address
// at or behind `from` moves.
template <class T>
T shifted_word(T stored, uint64_t from, uint64_t shift, bool big_endian) {
  T value = stored;
  if (big_endian) {
    swap_endian(value);
  }
  if (static_cast<uint64_t>(value) >= from) {
    value = static_cast<T>(value + shift);
  }
  if (big_endian) {
    swap_endian(value);
  }
  return value;
}

// What the shift does to the relocations of one type, found once per type: a large library
// holds hundreds of thousands of relocations of a handful of types.
struct ShiftRule {
  RelocationType type;
  int32_t width;  // of the word it patches; 0: none, -1: a type the patchers do not know
  bool tls;
  bool lazy_binding_slot;
};

class ShiftRules {
 public:
  ShiftRules(uint32_t e_machine, ElfClass elf_class) : machine_(e_machine), elf_class_(elf_class) {}

  const ShiftRule& of(RelocationType type) {
    for (const ShiftRule& rule : known_) {
      if (rule.type == type) {
        return rule;
      }
    }
    known_.push_back({type, relocation_patch_width(machine_, elf_class_, type), is_tls_relocation(type),
                      is_lazy_binding_slot(type)});
    return known_.back();
  }

 private:
  uint32_t machine_;
  ElfClass elf_class_;
  std::vector<ShiftRule> known_;
};

// A negative addend is a difference, not an address.
void shift_addend(Relocation& relocation, uint64_t from, uint64_t shift, bool moves_addend) {
  const int64_t addend = relocation.addend();
  if (moves_addend && addend >= 0 && static_cast<uint64_t>(addend) >= from) {
    relocation.set_addend(static_cast<int64_t>(static_cast<uint64_t>(addend) + shift));
  }
}

// The words the relocations patch, reached through one view of each segment's bytes. Between
// two consecutive segment bounds every address lies in the same segments, so the segment that
// holds a word and the PT_LOAD that gives its file offset are looked up once per such span,
// not once per relocation; nor are a segment's bytes looked up again for every word.
class TargetWords {
 public:
  explicit TargetWords(Binary& binary);

  // Shifts the word at the address (a relocation's, after the shift) as the general path does,
  // when it lies in a span whose segment's bytes are at hand; false, with nothing done, otherwise.
  template <class T>
  bool shift(uint64_t address, uint64_t from, uint64_t shift, bool big_endian);

 private:
  struct Span {
    uint64_t start = 0;
    uint64_t end = 0;
    Segment* segment = nullptr;
    bool has_offset = false;
    uint64_t offset_delta = 0;  // file offset - address, modulo 2^64
  };
  struct SegmentBytes {
    Segment* segment = nullptr;
    std::span<uint8_t> bytes;
    bool usable = false;
    bool written = false;
  };
  const Span* span_of(uint64_t address);
  SegmentBytes* bytes_of(Segment* segment);

  std::vector<Span> spans_;
  size_t last_ = 0;
  std::vector<SegmentBytes> segments_;
};

TargetWords::TargetWords(Binary& binary) {
  std::vector<uint64_t> bounds;
  for (const auto& segment : binary.segments()) {
    const uint64_t start = segment->virtual_address();
    if (segment->virtual_size() > UINT64_MAX - start) {
      return;  // a range that wraps: every word takes the general path
    }
    bounds.push_back(start);
    bounds.push_back(start + segment->virtual_size());
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  for (size_t i = 0; i + 1 < bounds.size(); ++i) {
    Span span{bounds[i], bounds[i + 1], binary.segment_from_virtual_address(bounds[i])};
    if (const Result<uint64_t> offset = binary.virtual_address_to_offset(bounds[i]); offset) {
      span.has_offset = true;
      span.offset_delta = *offset - bounds[i];
    }
    spans_.push_back(span);
  }
}

const TargetWords::Span* TargetWords::span_of(uint64_t address) {
  if (last_ < spans_.size() && address >= spans_[last_].start && address < spans_[last_].end) {
    return &spans_[last_];
  }
  auto after = std::upper_bound(spans_.begin(), spans_.end(), address,
                                [](uint64_t a, const Span& span) { return a < span.start; });
  if (after == spans_.begin() || address >= std::prev(after)->end) {
    return nullptr;
  }
  last_ = static_cast<size_t>(std::prev(after) - spans_.begin());
  return &spans_[last_];
}

// A segment's bytes are used directly when its view covers all the bytes it reports; a node
// that runs past the file's bytes leaves its words to the general path.
TargetWords::SegmentBytes* TargetWords::bytes_of(Segment* segment) {
  for (SegmentBytes& known : segments_) {
    if (known.segment == segment) {
      return &known;
    }
  }
  const std::span<uint8_t> bytes = segment->content();
  const uint64_t size = segment->content_size();
  segments_.push_back({segment, bytes, size != 0 && bytes.size() == size});
  return &segments_.back();
}

template <class T>
bool TargetWords::shift(uint64_t address, uint64_t from, uint64_t shift, bool big_endian) {
  const Span* span = span_of(address);
  if (span == nullptr || span->segment == nullptr || !span->has_offset) {
    return false;
  }
  SegmentBytes* target = bytes_of(span->segment);
  if (!target->usable) {
    return false;
  }
  const uint64_t position = address + span->offset_delta - span->segment->file_offset();
  // Words in the memory-only tail have no file bytes to patch.
  if (!range_in_bounds(position, sizeof(T), target->bytes.size()) || position > UINT32_MAX) {
    return true;
  }
  T value;
  std::memcpy(&value, target->bytes.data() + position, sizeof(T));
  value = shifted_word(value, from, shift, big_endian);
  // A typed write also sets the segment's physical size to its node's, as the general path does.
  if (!target->written && span->segment->data_handler() != nullptr) {
    span->segment->set_physical_size(target->bytes.size());
  }
  target->written = true;
  std::memcpy(target->bytes.data() + position, &value, sizeof(T));
  return true;
}

}  // namespace

bool symbol_value_moves(const Binary& binary, const Symbol& symbol, uint64_t value, uint64_t from, uint64_t shift) {
  if (value < from || symbol.type() == SymbolType::TLS) {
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
  const auto machine = static_cast<uint32_t>(header_.machine_type());
  if (!has_relocation_patcher(machine)) {
    return;
  }
  ShiftRules rules(machine, elf_class_);
  TargetWords words(*this);
  for (auto& relocation : relocations_) {
    uint64_t address = relocation->address();
    if (address >= from) {
      address += shift;
      relocation->set_address(address);
    }
    const ShiftRule& rule = rules.of(relocation->type());
    const int32_t width = rule.width;
    if (width < 0) {
      log_warn("Relocation {} not supported!", relocation_type_name(relocation->type()));
      continue;
    }
    if (width == 0 || rule.tls || !is_loader_relocation(*relocation)) {
      continue;
    }
    // In S + A the addend is an offset from the symbol, whose value moves by itself, and a REL
    // word holds that offset; only a lazy-binding slot stores an address of this file (its PLT
    // stub) until the loader binds it.
    const bool names_symbol = relocation->info() != 0;
    if (names_symbol && !rule.lazy_binding_slot) {
      continue;
    }
    const bool moves_addend = !names_symbol;
    // The word of the width (a value of that type names it) through the span's bytes, or the
    // general path where those are not at hand.
    const auto patch = [&](auto width_of) {
      using T = decltype(width_of);
      if (words.shift<T>(address, from, shift, big_endian_)) {
        shift_addend(*relocation, from, shift, moves_addend);
      } else {
        patch_relocation_value<T>(*relocation, from, shift, moves_addend);
      }
    };
    if (width == 2) {
      patch(uint16_t{});
    } else if (width == 4) {
      patch(uint32_t{});
    } else {
      patch(uint64_t{});
    }
  }
}

template <class T>
void Binary::patch_relocation_value(Relocation& relocation, uint64_t from, uint64_t shift, bool moves_addend) {
  shift_addend(relocation, from, shift, moves_addend);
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
