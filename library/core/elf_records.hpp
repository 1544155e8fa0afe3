/*
 * Gives the ELF headers, tables, version records and core-note entries fixed-width structs, then
 * gathers them into two trait types, ELF32 and ELF64. A template that takes one of the traits as
 * its parameter gets its record types and its word types through it, so one body compiles for
 * either class. Paired 32-bit and 64-bit records share their field names even where the order
 * differs, which the swap helpers in core/endian.hpp depend on. Size assertions stop the build
 * when a layout gains padding, since a record copied out of the file would then be read from the
 * wrong offsets.
 */
#pragma once
// The ELF on-disk records, laid out as the file stores them. They are never
// overlaid on file bytes: readers copy a record out, then swap it if needed.
#include <cstdint>

namespace morv::details {

// e_ident is plain bytes and reads the same in either byte order, so the class and the data
// encoding can be taken from it before any other field is swapped.
struct Elf32_Ehdr {
  uint8_t e_ident[16];
  uint16_t e_type;
  uint16_t e_machine;
  uint32_t e_version;
  uint32_t e_entry;
  uint32_t e_phoff;
  uint32_t e_shoff;
  uint32_t e_flags;
  uint16_t e_ehsize;
  uint16_t e_phentsize;
  uint16_t e_phnum;
  uint16_t e_shentsize;
  uint16_t e_shnum;
  uint16_t e_shstrndx;
};

// Only e_entry, e_phoff and e_shoff widen, so the size grows from 52 by 3 * 4 to 64. They start at
// offset 24, a multiple of 8, and need no padding.
struct Elf64_Ehdr {
  uint8_t e_ident[16];
  uint16_t e_type;
  uint16_t e_machine;
  uint32_t e_version;
  uint64_t e_entry;
  uint64_t e_phoff;
  uint64_t e_shoff;
  uint32_t e_flags;
  uint16_t e_ehsize;
  uint16_t e_phentsize;
  uint16_t e_phnum;
  uint16_t e_shentsize;
  uint16_t e_shnum;
  uint16_t e_shstrndx;
};

struct Elf32_Shdr {
  uint32_t sh_name;
  uint32_t sh_type;
  uint32_t sh_flags;
  uint32_t sh_addr;
  uint32_t sh_offset;
  uint32_t sh_size;
  uint32_t sh_link;
  uint32_t sh_info;
  uint32_t sh_addralign;
  uint32_t sh_entsize;
};

// sh_link and sh_info stay 32 bits wide; together they fill 8 bytes, which puts sh_addralign at
// offset 48 without a gap.
struct Elf64_Shdr {
  uint32_t sh_name;
  uint32_t sh_type;
  uint64_t sh_flags;
  uint64_t sh_addr;
  uint64_t sh_offset;
  uint64_t sh_size;
  uint32_t sh_link;
  uint32_t sh_info;
  uint64_t sh_addralign;
  uint64_t sh_entsize;
};

// p_flags sits at offset 24 here but at 4 in the 64-bit form, so generic code has to go by field
// name, not by position.
struct Elf32_Phdr {
  uint32_t p_type;
  uint32_t p_offset;
  uint32_t p_vaddr;
  uint32_t p_paddr;
  uint32_t p_filesz;
  uint32_t p_memsz;
  uint32_t p_flags;
  uint32_t p_align;
};

// p_flags moved up in ELF64 so that the 64-bit fields stay naturally aligned.
struct Elf64_Phdr {
  uint32_t p_type;
  uint32_t p_flags;
  uint64_t p_offset;
  uint64_t p_vaddr;
  uint64_t p_paddr;
  uint64_t p_filesz;
  uint64_t p_memsz;
  uint64_t p_align;
};

struct Elf32_Sym {
  uint32_t st_name;
  uint32_t st_value;
  uint32_t st_size;
  uint8_t st_info;
  uint8_t st_other;
  uint16_t st_shndx;
};

// The small fields come before st_value, which lands at offset 8 and keeps the record at 24 bytes.
// In the ELF32 order padding would make it 32.
struct Elf64_Sym {
  uint32_t st_name;
  uint8_t st_info;
  uint8_t st_other;
  uint16_t st_shndx;
  uint64_t st_value;
  uint64_t st_size;
};

struct Elf32_Rel {
  uint32_t r_offset;
  // Packs the symbol index above an 8-bit type: 0x0507 is symbol 5, type 7. The 64-bit form
  // usually splits into two 32-bit halves instead, so the shift depends on the class.
  uint32_t r_info;
};

struct Elf64_Rel {
  uint64_t r_offset;
  uint64_t r_info;
};

// Begins with the same two fields as the Rel record, which lets swap_rela hand it to swap_rel.
struct Elf32_Rela {
  uint32_t r_offset;
  uint32_t r_info;
  int32_t r_addend;
};

struct Elf64_Rela {
  uint64_t r_offset;
  uint64_t r_info;
  int64_t r_addend;
};

struct Elf32_Dyn {
  int32_t d_tag;
  uint32_t d_val;  // also d_ptr: the format stores both in one word
};

struct Elf64_Dyn {
  int64_t d_tag;
  uint64_t d_val;
};

// The version records have the same layout in both classes.
struct Elf_Verneed {
  uint16_t vn_version;
  uint16_t vn_cnt;
  uint32_t vn_file;
  uint32_t vn_aux;
  // Counted in bytes from the start of this record, not of the section; 0 ends the chain. A record
  // at 0x100 with vn_next 0x20 is followed by one at 0x120.
  uint32_t vn_next;
};

struct Elf_Vernaux {
  uint32_t vna_hash;
  uint16_t vna_flags;
  uint16_t vna_other;
  uint32_t vna_name;
  uint32_t vna_next;
};

struct Elf_Verdef {
  uint16_t vd_version;
  uint16_t vd_flags;
  uint16_t vd_ndx;
  uint16_t vd_cnt;
  uint32_t vd_hash;
  uint32_t vd_aux;
  uint32_t vd_next;
};

struct Elf_Verdaux {
  uint32_t vda_name;
  uint32_t vda_next;
};

struct Elf32_Auxv {
  uint32_t a_type;
  uint32_t a_val;
};

struct Elf64_Auxv {
  uint64_t a_type;
  uint64_t a_val;
};

// One mapped-file entry of a core file's NT_FILE note.
struct Elf32_FileEntry {
  uint32_t start;
  uint32_t end;
  // Counted in pages of the size given in the note's header, not in bytes: 3 with a page size of
  // 0x1000 means file offset 0x3000.
  uint32_t file_ofs;
};

struct Elf64_FileEntry {
  uint64_t start;
  uint64_t end;
  uint64_t file_ofs;
};

// If p_flags of Elf64_Phdr stood where ELF32 has it, padding would raise the size from 56 to 64
// and the build would stop. Exchanging two fields of equal width leaves the sums unchanged, so the
// order has to be checked by eye.
static_assert(sizeof(Elf32_Ehdr) == 52 && sizeof(Elf64_Ehdr) == 64);
static_assert(sizeof(Elf32_Shdr) == 40 && sizeof(Elf64_Shdr) == 64);
static_assert(sizeof(Elf32_Phdr) == 32 && sizeof(Elf64_Phdr) == 56);
static_assert(sizeof(Elf32_Sym) == 16 && sizeof(Elf64_Sym) == 24);
static_assert(sizeof(Elf32_Rel) == 8 && sizeof(Elf64_Rel) == 16);
static_assert(sizeof(Elf32_Rela) == 12 && sizeof(Elf64_Rela) == 24);
static_assert(sizeof(Elf32_Dyn) == 8 && sizeof(Elf64_Dyn) == 16);
static_assert(sizeof(Elf_Verneed) == 16 && sizeof(Elf_Vernaux) == 16);
static_assert(sizeof(Elf_Verdef) == 20 && sizeof(Elf_Verdaux) == 8);
static_assert(sizeof(Elf32_Auxv) == 8 && sizeof(Elf64_Auxv) == 16);
static_assert(sizeof(Elf32_FileEntry) == 12 && sizeof(Elf64_FileEntry) == 24);

}  // namespace morv::details

namespace morv {

// Record family of one ELF class; the class-generic algorithms are templates
// over one of these two.
struct ELF32 {
  using Ehdr = details::Elf32_Ehdr;
  using Shdr = details::Elf32_Shdr;
  using Phdr = details::Elf32_Phdr;
  using Sym = details::Elf32_Sym;
  using Rel = details::Elf32_Rel;
  using Rela = details::Elf32_Rela;
  using Dyn = details::Elf32_Dyn;
  using Auxv = details::Elf32_Auxv;
  using FileEntry = details::Elf32_FileEntry;
  using Verneed = details::Elf_Verneed;
  using Vernaux = details::Elf_Vernaux;
  using Verdef = details::Elf_Verdef;
  using Verdaux = details::Elf_Verdaux;
  using uint = uint32_t;
  using sint = int32_t;
  // Same value as the class byte e_ident[4], so comparing the two tells which trait a file needs.
  static constexpr uint8_t elf_class = 1;  // ELFCLASS32
};

// Offers the same member names as ELF32; a name added to one has to be added to the other, or
// templates using it compile for one class only.
struct ELF64 {
  using Ehdr = details::Elf64_Ehdr;
  using Shdr = details::Elf64_Shdr;
  using Phdr = details::Elf64_Phdr;
  using Sym = details::Elf64_Sym;
  using Rel = details::Elf64_Rel;
  using Rela = details::Elf64_Rela;
  using Dyn = details::Elf64_Dyn;
  using Auxv = details::Elf64_Auxv;
  using FileEntry = details::Elf64_FileEntry;
  using Verneed = details::Elf_Verneed;
  using Vernaux = details::Elf_Vernaux;
  using Verdef = details::Elf_Verdef;
  using Verdaux = details::Elf_Verdaux;
  using uint = uint64_t;
  using sint = int64_t;
  static constexpr uint8_t elf_class = 2;  // ELFCLASS64
};

}  // namespace morv
