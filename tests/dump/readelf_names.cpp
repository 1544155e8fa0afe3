/*
 * Turns readelf's texts for types and dynamic flags back into numbers and, in the other direction,
 * machine numbers and section flags into readelf's text. Types are looked up by name first and
 * then as an offset from a range base; flag names are looked up one by one and their bits
 * combined. An unknown flag name gives no value at all, whereas an unknown machine or section flag
 * bit still gives a fallback text. No state is kept between calls.
 */
#include "dump/readelf_names.hpp"

#include <array>
#include <sstream>
#include <string_view>
#include <utility>

namespace morv::test {
namespace {

template <size_t N>
std::optional<uint64_t> find_value(const std::array<std::pair<std::string_view, uint64_t>, N>& rows,
                                   std::string_view text) {
  // Exact comparison, first match wins. The tables are searched from name to value; several names
  // share a value, so they could not be searched the other way without knowing the machine.
  for (const auto& [name, value] : rows) {
    if (name == text) {
      return value;
    }
  }
  return std::nullopt;
}

// "LOOS+0x5", "LOPROC+0x1", "LOUSER+0x2": readelf's text for types it has no name for.
std::optional<uint64_t> relative_type(const std::string& text) {
  static constexpr std::array<std::pair<std::string_view, uint64_t>, 3> bases = {{
      {"LOOS+", 0x60000000}, {"LOPROC+", 0x70000000}, {"LOUSER+", 0x80000000}}};
  for (const auto& [prefix, base] : bases) {
    if (text.rfind(prefix, 0) == 0) {
      // "LOOS+0x5" gives 0x60000000 + 5 = 0x60000005. Base 16 accepts the offset with or without
      // its "0x".
      return base + std::stoull(text.substr(prefix.size()), nullptr, 16);
    }
  }
  return std::nullopt;
}

// Processor-specific names overlap in value: ARM_EXIDX, X86_64_UNWIND and MIPS_MSYM are all
// 0x70000001. The array size is written out, so a new row needs a higher count or the table does
// not compile.
constexpr std::array<std::pair<std::string_view, uint64_t>, 52> SECTION_TYPES = {{
    {"NULL", 0}, {"PROGBITS", 1}, {"SYMTAB", 2}, {"STRTAB", 3}, {"RELA", 4}, {"HASH", 5},
    {"DYNAMIC", 6}, {"NOTE", 7}, {"NOBITS", 8}, {"REL", 9}, {"SHLIB", 10}, {"DYNSYM", 11},
    {"INIT_ARRAY", 14}, {"FINI_ARRAY", 15}, {"PREINIT_ARRAY", 16}, {"GROUP", 17},
    {"SYMTAB_SHNDX", 18}, {"RELR", 19},
    {"GNU_ATTRIBUTES", 0x6ffffff5}, {"GNU_HASH", 0x6ffffff6}, {"GNU_LIBLIST", 0x6ffffff7},
    {"VERDEF", 0x6ffffffd}, {"VERNEED", 0x6ffffffe}, {"VERSYM", 0x6fffffff},
    {"LLVM_ODRTAB", 0x6fff4c00}, {"LLVM_LINKER_OPTIONS", 0x6fff4c01},
    {"LLVM_ADDRSIG", 0x6fff4c03}, {"LLVM_DEPENDENT_LIBRARIES", 0x6fff4c04},
    {"LLVM_SYMPART", 0x6fff4c05}, {"LLVM_PART_EHDR", 0x6fff4c06}, {"LLVM_PART_PHDR", 0x6fff4c07},
    {"LLVM_BB_ADDR_MAP", 0x6fff4c0a}, {"LLVM_CALL_GRAPH_PROFILE", 0x6fff4c09},
    {"ARM_EXIDX", 0x70000001}, {"ARM_PREEMPTMAP", 0x70000002}, {"ARM_ATTRIBUTES", 0x70000003},
    {"AARCH64_ATTRIBUTES", 0x70000003}, {"X86_64_UNWIND", 0x70000001},
    {"RISCV_ATTRIBUTES", 0x70000003}, {"MIPS_LIBLIST", 0x70000000}, {"MIPS_MSYM", 0x70000001},
    {"MIPS_CONFLICT", 0x70000002}, {"MIPS_GPTAB", 0x70000003}, {"MIPS_UCODE", 0x70000004},
    {"MIPS_DEBUG", 0x70000005}, {"MIPS_REGINFO", 0x70000006}, {"MIPS_OPTIONS", 0x7000000d},
    {"MIPS_DWARF", 0x7000001e}, {"MIPS_ABIFLAGS", 0x7000002a}, {"MIPS_XHASH", 0x7000002b},
    {"GNU_verdef", 0x6ffffffd}, {"GNU_SFRAME", 0x6ffffff4}}};

// Names cut by the column width stand beside their full forms because find_value() does not match
// prefixes. As with sections, values from 0x70000000 up mean different things on different
// machines.
constexpr std::array<std::pair<std::string_view, uint64_t>, 28> SEGMENT_TYPES = {{
    {"NULL", 0}, {"LOAD", 1}, {"DYNAMIC", 2}, {"INTERP", 3}, {"NOTE", 4}, {"SHLIB", 5},
    {"PHDR", 6}, {"TLS", 7}, {"GNU_EH_FRAME", 0x6474e550}, {"GNU_STACK", 0x6474e551},
    {"GNU_RELRO", 0x6474e552}, {"GNU_PROPERTY", 0x6474e553}, {"GNU_SFRAME", 0x6474e554},
    {"OPENBSD_RANDOMIZE", 0x65a3dbe6}, {"OPENBSD_WXNEEDED", 0x65a3dbe7},
    {"OPENBSD_BOOTDATA", 0x65a41be6}, {"PAX_FLAGS", 0x65041580}, {"EXIDX", 0x70000001},
    {"ARM_EXIDX", 0x70000001}, {"AARCH64_MEMTAG_MTE", 0x70000002}, {"REGINFO", 0x70000000},
    {"RTPROC", 0x70000001}, {"OPTIONS", 0x70000002}, {"ABIFLAGS", 0x70000003},
    {"RISCV_ATTRIBUTES", 0x70000003}, {"ARM_ARCHEXT", 0x70000000},
    // The column is 14 characters wide and cuts longer names.
    {"RISCV_ATTRIBUT", 0x70000003}, {"AARCH64_MEMTAG", 0x70000002}}};

// Kept apart from DT_FLAGS_1_NAMES because the same word can mean another bit there: ORIGIN is 0x1
// here and 0x80 in that table.
constexpr std::array<std::pair<std::string_view, uint64_t>, 5> DT_FLAGS_NAMES = {{
    {"ORIGIN", 0x1}, {"SYMBOLIC", 0x2}, {"TEXTREL", 0x4}, {"BIND_NOW", 0x8}, {"STATIC_TLS", 0x10}}};

constexpr std::array<std::pair<std::string_view, uint64_t>, 31> DT_FLAGS_1_NAMES = {{
    {"NOW", 0x1}, {"GLOBAL", 0x2}, {"GROUP", 0x4}, {"NODELETE", 0x8}, {"LOADFLTR", 0x10},
    {"INITFIRST", 0x20}, {"NOOPEN", 0x40}, {"ORIGIN", 0x80}, {"DIRECT", 0x100},
    {"TRANS", 0x200}, {"INTERPOSE", 0x400}, {"NODEFLIB", 0x800}, {"NODUMP", 0x1000},
    {"CONFALT", 0x2000}, {"ENDFILTEE", 0x4000}, {"DISPRELDNE", 0x8000},
    {"DISPRELPND", 0x10000}, {"NODIRECT", 0x20000}, {"IGNMULDEF", 0x40000},
    {"NOKSYMS", 0x80000}, {"NOHDR", 0x100000}, {"EDITED", 0x200000}, {"NORELOC", 0x400000},
    {"SYMINTPOSE", 0x800000}, {"GLOBAUDIT", 0x1000000}, {"SINGLETON", 0x2000000},
    {"STUB", 0x4000000}, {"PIE", 0x8000000}, {"KMOD", 0x10000000}, {"WEAKFILTER", 0x20000000},
    {"NOCOMMON", 0x40000000}}};

// NONE has a row with value 0, so the word counts as known and adds no bits.
constexpr std::array<std::pair<std::string_view, uint64_t>, 16> MIPS_FLAGS_NAMES = {{
    {"NONE", 0}, {"QUICKSTART", 0x1}, {"NOTPOT", 0x2}, {"NO_LIBRARY_REPLACEMENT", 0x4},
    {"NO_MOVE", 0x8}, {"SGI_ONLY", 0x10}, {"GUARANTEE_INIT", 0x20},
    {"DELTA_C_PLUS_PLUS", 0x40}, {"GUARANTEE_START_INIT", 0x80}, {"PIXIE", 0x100},
    {"DEFAULT_DELAY_LOAD", 0x200}, {"REQUICKSTART", 0x400}, {"REQUICKSTARTED", 0x800},
    {"CORD", 0x1000}, {"NO_UNRES_UNDEF", 0x2000}, {"RLD_ORDER_SAFE", 0x4000}}};

// The bits of space-separated flag names; nothing when a name is unknown.
template <size_t N>
std::optional<uint64_t> flag_bits(const std::array<std::pair<std::string_view, uint64_t>, N>& names,
                                  const std::string& text) {
  std::istringstream words(text);
  uint64_t bits = 0;
  // "BIND_NOW STATIC_TLS" gives 0x8 | 0x10 = 0x18. One unknown word discards the whole result, so
  // a partial value is not mistaken for the real one. Text without any word gives 0, which is
  // still a value.
  for (std::string word; words >> word;) {
    std::optional<uint64_t> bit = find_value(names, word);
    if (!bit) {
      return std::nullopt;
    }
    bits |= *bit;
  }
  return bits;
}

constexpr uint32_t EM_ARM = 40;
constexpr uint32_t EM_PPC = 20;
constexpr uint32_t EM_X86_64 = 62;

}  // namespace

std::string readelf_machine_name(uint32_t e_machine) {
  static constexpr std::array<std::pair<uint32_t, std::string_view>, 12> names = {{
      {3, "Intel 80386"}, {8, "MIPS R3000"}, {20, "PowerPC"}, {21, "PowerPC64"},
      {22, "IBM S/390"}, {40, "ARM"}, {43, "Sparc v9"}, {62, "Advanced Micro Devices X86-64"},
      {183, "AArch64"}, {243, "RISC-V"}, {258, "LoongArch"}, {2, "Sparc"}}};
  for (const auto& [machine, name] : names) {
    if (machine == e_machine) {
      return std::string(name);
    }
  }
  // The number is written in decimal, for example "machine#999".
  return "machine#" + std::to_string(e_machine);
}

std::optional<uint64_t> readelf_section_type(const std::string& text) {
  // Named types come first; what remains may be in the "LOOS+0x5" form.
  if (auto value = find_value(SECTION_TYPES, text)) {
    return value;
  }
  return relative_type(text);
}

std::optional<uint64_t> readelf_segment_type(const std::string& text) {
  if (auto value = find_value(SEGMENT_TYPES, text)) {
    return value;
  }
  return relative_type(text);
}

// Takes one set bit per round and appends its letter: 0x6 gives "AX", 0x32 gives "AMS". The
// machine and the OS ABI matter just for bits that the common table lacks.
std::string readelf_section_flags(uint64_t flags, uint32_t e_machine, uint8_t os_abi) {
  static constexpr std::array<std::pair<uint64_t, char>, 12> letters = {{
      {0x1, 'W'}, {0x2, 'A'}, {0x4, 'X'}, {0x10, 'M'}, {0x20, 'S'}, {0x40, 'I'}, {0x80, 'L'},
      {0x100, 'O'}, {0x200, 'G'}, {0x400, 'T'}, {0x800, 'C'}, {0x80000000, 'E'}}};
  constexpr uint64_t SHF_GNU_RETAIN = 0x200000;
  constexpr uint64_t SHF_GNU_MBIND = 0x1000000;
  constexpr uint8_t ELFOSABI_GNU = 3;
  constexpr uint8_t ELFOSABI_FREEBSD = 9;
  const bool gnu = os_abi == ELFOSABI_GNU || os_abi == ELFOSABI_FREEBSD;
  constexpr uint64_t SHF_MASKOS = 0x0ff00000;
  constexpr uint64_t SHF_MASKPROC = 0xf0000000;
  std::string out;
  // Lowest bit first, as readelf walks them; one 'o' or 'p' stands for all bits of its range.
  while (flags != 0) {
    // Isolates the lowest set bit: for 0x6, the two's complement ANDed with 0x6 is 0x2. Clearing
    // that bit each round guarantees that the loop ends.
    const uint64_t flag = flags & (~flags + 1);
    flags &= ~flag;
    // The letter for a bit that is neither in the table nor in one of the two reserved ranges,
    // such as 0x1000; such bits get one 'x' each.
    char letter = 'x';
    bool named = false;
    for (const auto& [bit, c] : letters) {
      if (bit == flag) {
        letter = c;
        named = true;
      }
    }
    if (!named) {
      // The specific letters have to be tested before the range masks, which cover the same bits.
      // Retain needs a GNU or FreeBSD ABI, while mbind is also accepted for ABI 0: with os_abi 0,
      // 0x200000 gives 'o' but 0x1000000 gives 'D'.
      if (gnu && flag == SHF_GNU_RETAIN) {
        letter = 'R';
      } else if ((gnu || os_abi == 0) && flag == SHF_GNU_MBIND) {
        letter = 'D';
      } else if (e_machine == EM_X86_64 && flag == 0x10000000) {
        letter = 'l';
      } else if (e_machine == EM_ARM && flag == 0x20000000) {
        letter = 'y';
      } else if (e_machine == EM_PPC && flag == 0x10000000) {
        letter = 'v';
      } else if ((flag & SHF_MASKOS) != 0) {
        letter = 'o';
        // The remaining bits of the range go too, even those with a letter of their own: with the
        // GNU ABI, 0x300000 gives just "o", because 0x100000 comes first and clears the retain
        // bit.
        flags &= ~SHF_MASKOS;
      } else if ((flag & SHF_MASKPROC) != 0) {
        letter = 'p';
        // This also removes 0x80000000, so 0x90000000 gives "p" on AArch64, but "lE" on x86-64,
        // where the lower bit has its own letter and clears nothing else.
        flags &= ~SHF_MASKPROC;
      }
    }
    out += letter;
  }
  return out;
}

std::optional<uint64_t> readelf_named_dynamic_value(uint64_t tag, const std::string& text) {
  switch (tag) {
    case 20:  // DT_PLTREL
      // The value of DT_PLTREL is itself a dynamic tag: 7 is DT_RELA and 17 is DT_REL.
      if (text == "RELA") {
        return 7;
      }
      if (text == "REL") {
        return 17;
      }
      return std::nullopt;
    case 30:  // DT_FLAGS
      return flag_bits(DT_FLAGS_NAMES, text);
    case 0x6ffffffb:  // DT_FLAGS_1
      if (text.rfind("Flags:", 0) != 0) {
        return std::nullopt;
      }
      // Skips the six characters of "Flags:"; the blank after them is skipped when the words are
      // read. "Flags: NOW PIE" gives 0x1 | 0x8000000 = 0x8000001.
      return flag_bits(DT_FLAGS_1_NAMES, text.substr(6));
    case 0x70000005:  // DT_MIPS_FLAGS
      return flag_bits(MIPS_FLAGS_NAMES, text);
    default:
      // For other tags there are no names, and readelf_form() then marks the text as unknown.
      return std::nullopt;
  }
}

}  // namespace morv::test
