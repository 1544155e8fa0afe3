/*
 * Works in layers: swap_endian turns one scalar around, the templates in details apply it to the
 * multi-byte fields of a record shape, and the swap_record_endian overloads tie each concrete
 * record to its fields. swap_value sits on top and picks the scalar or the record path at compile
 * time. Nothing here tests whether a swap is needed, so the caller has to compare the file's order
 * with the host's first. Reversal is its own inverse: the same call serves reading and writing,
 * and a second call on the same value undoes the first.
 */
#pragma once
// Byte-order reversal of scalars and of the ELF on-disk records, for files
// whose byte order differs from the host's.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/elf_records.hpp"

namespace morv {

// Enums are let in so that a field typed as an enum swaps without a cast; floating-point values
// and pointers are refused.
template <class T>
concept SwappableScalar = std::is_integral_v<T> || std::is_enum_v<T>;

// Reverses the bytes of one scalar in place; 1-byte values stay as they are.
template <SwappableScalar T>
constexpr void swap_endian(T& value) {
  if constexpr (sizeof(T) > 1) {
    // bit_cast copies the value into bytes instead of aliasing it through a pointer, which keeps
    // the function usable in constant expressions and for signed and enum types.
    auto bytes = std::bit_cast<std::array<uint8_t, sizeof(T)>>(value);
    // Each step exchanges an outer pair, so half the width is enough: 0x11223344 becomes
    // 0x44223311, then 0x44332211.
    for (size_t i = 0; i < sizeof(T) / 2; ++i) {
      std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
    }
    value = std::bit_cast<T>(bytes);
  }
}

namespace details {

// Both classes name their fields alike, so one body serves the ELF32 and the
// ELF64 form of a record; the field widths come from the record type.
template <class Ehdr>
constexpr void swap_ehdr(Ehdr& r) {
  // e_ident is left out because single bytes have no order; it stays readable before and after the
  // swap.
  swap_endian(r.e_type);
  swap_endian(r.e_machine);
  swap_endian(r.e_version);
  swap_endian(r.e_entry);
  swap_endian(r.e_phoff);
  swap_endian(r.e_shoff);
  swap_endian(r.e_flags);
  swap_endian(r.e_ehsize);
  swap_endian(r.e_phentsize);
  swap_endian(r.e_phnum);
  swap_endian(r.e_shentsize);
  swap_endian(r.e_shnum);
  swap_endian(r.e_shstrndx);
}

template <class Shdr>
constexpr void swap_shdr(Shdr& r) {
  swap_endian(r.sh_name);
  swap_endian(r.sh_type);
  swap_endian(r.sh_flags);
  swap_endian(r.sh_addr);
  swap_endian(r.sh_offset);
  swap_endian(r.sh_size);
  swap_endian(r.sh_link);
  swap_endian(r.sh_info);
  swap_endian(r.sh_addralign);
  swap_endian(r.sh_entsize);
}

// Fields are reached by name, so the different place of p_flags in the two classes does not matter
// here.
template <class Phdr>
constexpr void swap_phdr(Phdr& r) {
  swap_endian(r.p_type);
  swap_endian(r.p_flags);
  swap_endian(r.p_offset);
  swap_endian(r.p_vaddr);
  swap_endian(r.p_paddr);
  swap_endian(r.p_filesz);
  swap_endian(r.p_memsz);
  swap_endian(r.p_align);
}

// st_info and st_other are one byte each and need no swap.
template <class Sym>
constexpr void swap_sym(Sym& r) {
  swap_endian(r.st_name);
  swap_endian(r.st_value);
  swap_endian(r.st_size);
  swap_endian(r.st_shndx);
}

// r_info is reversed as a whole word, so this has to run before the symbol and type are split out.
// The big-endian bytes 00 00 05 07 load as 0x07050000 on a little-endian host and become
// 0x00000507 here.
template <class Rel>
constexpr void swap_rel(Rel& r) {
  swap_endian(r.r_offset);
  swap_endian(r.r_info);
}

template <class Rela>
constexpr void swap_rela(Rela& r) {
  swap_rel(r);
  swap_endian(r.r_addend);
}

template <class Dyn>
constexpr void swap_dyn(Dyn& r) {
  swap_endian(r.d_tag);
  // Value or address, it is one word either way, so the tag need not be looked at.
  swap_endian(r.d_val);
}

template <class Auxv>
constexpr void swap_auxv(Auxv& r) {
  swap_endian(r.a_type);
  swap_endian(r.a_val);
}

template <class FileEntry>
constexpr void swap_file_entry(FileEntry& r) {
  swap_endian(r.start);
  swap_endian(r.end);
  swap_endian(r.file_ofs);
}

}  // namespace details

// These overloads have to stand above SwappableValue and swap_value. The records live in
// morv::details, so argument-dependent lookup does not search morv, and an overload declared
// further down would not be found. A new record type needs its own overload here, or swap_value
// rejects it.
constexpr void swap_record_endian(details::Elf32_Ehdr& r) { details::swap_ehdr(r); }
constexpr void swap_record_endian(details::Elf64_Ehdr& r) { details::swap_ehdr(r); }
constexpr void swap_record_endian(details::Elf32_Shdr& r) { details::swap_shdr(r); }
constexpr void swap_record_endian(details::Elf64_Shdr& r) { details::swap_shdr(r); }
constexpr void swap_record_endian(details::Elf32_Phdr& r) { details::swap_phdr(r); }
constexpr void swap_record_endian(details::Elf64_Phdr& r) { details::swap_phdr(r); }
constexpr void swap_record_endian(details::Elf32_Sym& r) { details::swap_sym(r); }
constexpr void swap_record_endian(details::Elf64_Sym& r) { details::swap_sym(r); }
constexpr void swap_record_endian(details::Elf32_Rel& r) { details::swap_rel(r); }
constexpr void swap_record_endian(details::Elf64_Rel& r) { details::swap_rel(r); }
constexpr void swap_record_endian(details::Elf32_Rela& r) { details::swap_rela(r); }
constexpr void swap_record_endian(details::Elf64_Rela& r) { details::swap_rela(r); }
constexpr void swap_record_endian(details::Elf32_Dyn& r) { details::swap_dyn(r); }
constexpr void swap_record_endian(details::Elf64_Dyn& r) { details::swap_dyn(r); }
constexpr void swap_record_endian(details::Elf32_Auxv& r) { details::swap_auxv(r); }
constexpr void swap_record_endian(details::Elf64_Auxv& r) { details::swap_auxv(r); }
constexpr void swap_record_endian(details::Elf32_FileEntry& r) { details::swap_file_entry(r); }
constexpr void swap_record_endian(details::Elf64_FileEntry& r) { details::swap_file_entry(r); }

constexpr void swap_record_endian(details::Elf_Verneed& r) {
  swap_endian(r.vn_version);
  swap_endian(r.vn_cnt);
  swap_endian(r.vn_file);
  swap_endian(r.vn_aux);
  // A walk along the chain may step only after this swap: an offset of 0x10 in the other byte
  // order reads as 0x10000000.
  swap_endian(r.vn_next);
}

constexpr void swap_record_endian(details::Elf_Vernaux& r) {
  swap_endian(r.vna_hash);
  swap_endian(r.vna_flags);
  swap_endian(r.vna_other);
  swap_endian(r.vna_name);
  swap_endian(r.vna_next);
}

constexpr void swap_record_endian(details::Elf_Verdef& r) {
  swap_endian(r.vd_version);
  swap_endian(r.vd_flags);
  swap_endian(r.vd_ndx);
  swap_endian(r.vd_cnt);
  swap_endian(r.vd_hash);
  swap_endian(r.vd_aux);
  swap_endian(r.vd_next);
}

constexpr void swap_record_endian(details::Elf_Verdaux& r) {
  swap_endian(r.vda_name);
  swap_endian(r.vda_next);
}

// A scalar or one of the records above.
template <class T>
concept SwappableValue = SwappableScalar<T> || requires(T& r) { swap_record_endian(r); };

// Reverses a scalar or a record, whichever T is; the typed stream reads and
// writes go through this.
template <SwappableValue T>
constexpr void swap_value(T& value) {
  // The branch not taken is discarded at compile time, so a scalar needs no swap_record_endian
  // overload; for any other T the constraint has already shown that one exists.
  if constexpr (SwappableScalar<T>) {
    swap_endian(value);
  } else {
    swap_record_endian(value);
  }
}

}  // namespace morv
