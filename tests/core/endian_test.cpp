/*
 * Checks byte swapping of single scalars and of whole ELF records. Scalars and records are mostly
 * built from byte lists and compared as byte lists, so those expectations hold on hosts of either
 * byte order. Each record test hands check_record a list of Field entries made by the SWAPPED and
 * KEPT macros. check_record first proves that the list covers the struct without holes, then swaps
 * a filled record and compares every byte with the place the list predicts. The last test holds
 * compile-time checks on the ELF32 and ELF64 trait classes.
 */
#include "core/endian.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/elf_records.hpp"

namespace morv {
namespace {

// Copies the object's memory as it lies, so the result shows host byte order and would include
// padding. T must be trivially copyable for memcpy to be valid.
template <class T>
std::vector<uint8_t> bytes_of(const T& value) {
  std::vector<uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &value, sizeof(T));
  return b;
}

// The inverse of bytes_of. The list must hold at least sizeof(T) bytes, because memcpy reads that
// many without a check.
template <class T>
T from_bytes(std::vector<uint8_t> b) {
  T value;
  std::memcpy(&value, b.data(), sizeof(T));
  return value;
}

TEST(Endian, SwapEndianReversesScalars) {
  auto u32 = from_bytes<uint32_t>({1, 2, 3, 4});
  swap_endian(u32);
  EXPECT_EQ(bytes_of(u32), (std::vector<uint8_t>{4, 3, 2, 1}));

  // The 0x88 byte holds the sign bit on one side of the swap whichever order the host uses, so the
  // value must be moved as plain bits, without sign extension.
  auto i64 = from_bytes<int64_t>({1, 2, 3, 4, 5, 6, 7, 0x88});
  swap_endian(i64);
  EXPECT_EQ(bytes_of(i64), (std::vector<uint8_t>{0x88, 7, 6, 5, 4, 3, 2, 1}));

  auto i16 = from_bytes<int16_t>({0x80, 0x01});
  swap_endian(i16);
  EXPECT_EQ(bytes_of(i16), (std::vector<uint8_t>{0x01, 0x80}));

  // Compared as a value, not as bytes: 0x1234 becomes 0x3412 on either kind of host.
  char16_t unit = u'\x1234';
  swap_endian(unit);
  EXPECT_EQ(unit, u'\x3412');

  // One-byte types have nothing to reverse, but the call must still compile and leave the value
  // alone, so generic code need not treat them apart.
  uint8_t byte = 0xab;
  swap_endian(byte);
  EXPECT_EQ(byte, 0xab);
  char c = 'x';
  swap_endian(c);
  EXPECT_EQ(c, 'x');

  // The lambda runs during constant evaluation, so swap_endian has to be usable there; a wrong
  // result stops the build instead of failing at run time.
  static_assert([] {
    uint64_t v = 0x0102030405060708;
    swap_endian(v);
    return v == 0x0807060504030201;
  }());
}

// The place of one member inside a record, and whether a swap reverses its bytes or leaves them in
// order.
struct Field {
  const char* name;
  size_t offset;
  size_t size;
  bool swapped;
};

// Name, offset and size all come from the struct itself, so a list entry can only go wrong by its
// reversed-or-kept choice or by being left out.
#define SWAPPED(R, f) Field{#f, offsetof(R, f), sizeof(R::f), true}
#define KEPT(R, f) Field{#f, offsetof(R, f), sizeof(R::f), false}

// Fills the record with distinct bytes, swaps it and checks every field:
// multi-byte fields reversed as a whole, byte fields untouched. The field
// list must cover the record's bytes exactly.
template <class R>
void check_record(const char* record, std::vector<Field> fields) {
  // Adds the record's name to each failure message below; all record types share these assertions,
  // so the line alone would not tell them apart.
  SCOPED_TRACE(record);
  // The coverage walk needs ascending offsets; sorting lets callers list the fields in whatever
  // order they like.
  std::sort(fields.begin(), fields.end(),
            [](const Field& a, const Field& b) { return a.offset < b.offset; });
  // First byte not yet covered. For Elf32_Rel the two 4-byte fields start at 0 and 4, so this goes
  // 0, 4, 8 and ends at the struct size. Padding or a forgotten field breaks the chain.
  size_t end = 0;
  for (const Field& f : fields) {
    // ASSERT leaves the function at once, so bytes are never compared against a list that does not
    // fit the record.
    ASSERT_EQ(f.offset, end) << f.name << ": the field list has a gap or an overlap";
    end += f.size;
  }
  ASSERT_EQ(end, sizeof(R));

  std::vector<uint8_t> before(sizeof(R));
  // The values stay distinct for records of up to 256 bytes. The 64-byte Elf64_Ehdr gets 0x10 to
  // 0x4f, so a byte that ends up in the wrong place is noticed.
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(0x10 + i);
  R r = from_bytes<R>(before);
  swap_record_endian(r);
  const std::vector<uint8_t> after = bytes_of(r);
  for (const Field& f : fields) {
    for (size_t k = 0; k < f.size; ++k) {
      // For a swapped field at offset 4 with size 4, byte 4 must come from byte 7 and byte 7 from
      // byte 4. A kept field maps each byte to itself.
      const size_t source = f.swapped ? f.offset + f.size - 1 - k : f.offset + k;
      EXPECT_EQ(after[f.offset + k], before[source]) << f.name << " byte " << k;
    }
  }
  swap_record_endian(r);
  EXPECT_EQ(bytes_of(r), before) << "swapping twice restores the record";
}

using namespace details;

TEST(Endian, SwapRecordFileAndSectionHeaders) {
  // e_ident is an array of single bytes, which reads the same in both byte orders; reversing it as
  // a whole would move the magic to the end.
  check_record<Elf32_Ehdr>("Elf32_Ehdr",
      {KEPT(Elf32_Ehdr, e_ident), SWAPPED(Elf32_Ehdr, e_type), SWAPPED(Elf32_Ehdr, e_machine),
       SWAPPED(Elf32_Ehdr, e_version), SWAPPED(Elf32_Ehdr, e_entry), SWAPPED(Elf32_Ehdr, e_phoff),
       SWAPPED(Elf32_Ehdr, e_shoff), SWAPPED(Elf32_Ehdr, e_flags), SWAPPED(Elf32_Ehdr, e_ehsize),
       SWAPPED(Elf32_Ehdr, e_phentsize), SWAPPED(Elf32_Ehdr, e_phnum),
       SWAPPED(Elf32_Ehdr, e_shentsize), SWAPPED(Elf32_Ehdr, e_shnum),
       SWAPPED(Elf32_Ehdr, e_shstrndx)});
  check_record<Elf64_Ehdr>("Elf64_Ehdr",
      {KEPT(Elf64_Ehdr, e_ident), SWAPPED(Elf64_Ehdr, e_type), SWAPPED(Elf64_Ehdr, e_machine),
       SWAPPED(Elf64_Ehdr, e_version), SWAPPED(Elf64_Ehdr, e_entry), SWAPPED(Elf64_Ehdr, e_phoff),
       SWAPPED(Elf64_Ehdr, e_shoff), SWAPPED(Elf64_Ehdr, e_flags), SWAPPED(Elf64_Ehdr, e_ehsize),
       SWAPPED(Elf64_Ehdr, e_phentsize), SWAPPED(Elf64_Ehdr, e_phnum),
       SWAPPED(Elf64_Ehdr, e_shentsize), SWAPPED(Elf64_Ehdr, e_shnum),
       SWAPPED(Elf64_Ehdr, e_shstrndx)});
  check_record<Elf32_Shdr>("Elf32_Shdr",
      {SWAPPED(Elf32_Shdr, sh_name), SWAPPED(Elf32_Shdr, sh_type), SWAPPED(Elf32_Shdr, sh_flags),
       SWAPPED(Elf32_Shdr, sh_addr), SWAPPED(Elf32_Shdr, sh_offset), SWAPPED(Elf32_Shdr, sh_size),
       SWAPPED(Elf32_Shdr, sh_link), SWAPPED(Elf32_Shdr, sh_info),
       SWAPPED(Elf32_Shdr, sh_addralign), SWAPPED(Elf32_Shdr, sh_entsize)});
  check_record<Elf64_Shdr>("Elf64_Shdr",
      {SWAPPED(Elf64_Shdr, sh_name), SWAPPED(Elf64_Shdr, sh_type), SWAPPED(Elf64_Shdr, sh_flags),
       SWAPPED(Elf64_Shdr, sh_addr), SWAPPED(Elf64_Shdr, sh_offset), SWAPPED(Elf64_Shdr, sh_size),
       SWAPPED(Elf64_Shdr, sh_link), SWAPPED(Elf64_Shdr, sh_info),
       SWAPPED(Elf64_Shdr, sh_addralign), SWAPPED(Elf64_Shdr, sh_entsize)});
}

TEST(Endian, SwapRecordProgramHeadersAndSymbols) {
  check_record<Elf32_Phdr>("Elf32_Phdr",
      {SWAPPED(Elf32_Phdr, p_type), SWAPPED(Elf32_Phdr, p_offset), SWAPPED(Elf32_Phdr, p_vaddr),
       SWAPPED(Elf32_Phdr, p_paddr), SWAPPED(Elf32_Phdr, p_filesz), SWAPPED(Elf32_Phdr, p_memsz),
       SWAPPED(Elf32_Phdr, p_flags), SWAPPED(Elf32_Phdr, p_align)});
  // p_flags follows p_type directly here, while the 32-bit struct has it after p_memsz. The 64-bit
  // layout moves it so that the 8-byte fields are aligned.
  check_record<Elf64_Phdr>("Elf64_Phdr",
      {SWAPPED(Elf64_Phdr, p_type), SWAPPED(Elf64_Phdr, p_flags), SWAPPED(Elf64_Phdr, p_offset),
       SWAPPED(Elf64_Phdr, p_vaddr), SWAPPED(Elf64_Phdr, p_paddr), SWAPPED(Elf64_Phdr, p_filesz),
       SWAPPED(Elf64_Phdr, p_memsz), SWAPPED(Elf64_Phdr, p_align)});
  check_record<Elf32_Sym>("Elf32_Sym",
      {SWAPPED(Elf32_Sym, st_name), SWAPPED(Elf32_Sym, st_value), SWAPPED(Elf32_Sym, st_size),
       KEPT(Elf32_Sym, st_info), KEPT(Elf32_Sym, st_other), SWAPPED(Elf32_Sym, st_shndx)});
  // The two one-byte fields sit between st_name and st_shndx. With a size of 1 the reversed
  // position equals the original one, so they pass only if the swap leaves them alone.
  check_record<Elf64_Sym>("Elf64_Sym",
      {SWAPPED(Elf64_Sym, st_name), KEPT(Elf64_Sym, st_info), KEPT(Elf64_Sym, st_other),
       SWAPPED(Elf64_Sym, st_shndx), SWAPPED(Elf64_Sym, st_value), SWAPPED(Elf64_Sym, st_size)});
}

TEST(Endian, SwapRecordRelocationsAndDynamicEntries) {
  check_record<Elf32_Rel>("Elf32_Rel", {SWAPPED(Elf32_Rel, r_offset), SWAPPED(Elf32_Rel, r_info)});
  // r_info packs a symbol index and a relocation type, but it is swapped as one 8-byte number, not
  // as two halves.
  check_record<Elf64_Rel>("Elf64_Rel", {SWAPPED(Elf64_Rel, r_offset), SWAPPED(Elf64_Rel, r_info)});
  check_record<Elf32_Rela>("Elf32_Rela", {SWAPPED(Elf32_Rela, r_offset), SWAPPED(Elf32_Rela, r_info),
                                          SWAPPED(Elf32_Rela, r_addend)});
  check_record<Elf64_Rela>("Elf64_Rela", {SWAPPED(Elf64_Rela, r_offset), SWAPPED(Elf64_Rela, r_info),
                                          SWAPPED(Elf64_Rela, r_addend)});
  check_record<Elf32_Dyn>("Elf32_Dyn", {SWAPPED(Elf32_Dyn, d_tag), SWAPPED(Elf32_Dyn, d_val)});
  check_record<Elf64_Dyn>("Elf64_Dyn", {SWAPPED(Elf64_Dyn, d_tag), SWAPPED(Elf64_Dyn, d_val)});
}

TEST(Endian, SwapRecordVersionAndCoreRecords) {
  // The version records have one layout for both ELF classes, so they are checked once, while the
  // auxv and file entry records below come in two widths.
  check_record<Elf_Verneed>("Elf_Verneed",
      {SWAPPED(Elf_Verneed, vn_version), SWAPPED(Elf_Verneed, vn_cnt), SWAPPED(Elf_Verneed, vn_file),
       SWAPPED(Elf_Verneed, vn_aux), SWAPPED(Elf_Verneed, vn_next)});
  check_record<Elf_Vernaux>("Elf_Vernaux",
      {SWAPPED(Elf_Vernaux, vna_hash), SWAPPED(Elf_Vernaux, vna_flags),
       SWAPPED(Elf_Vernaux, vna_other), SWAPPED(Elf_Vernaux, vna_name),
       SWAPPED(Elf_Vernaux, vna_next)});
  check_record<Elf_Verdef>("Elf_Verdef",
      {SWAPPED(Elf_Verdef, vd_version), SWAPPED(Elf_Verdef, vd_flags), SWAPPED(Elf_Verdef, vd_ndx),
       SWAPPED(Elf_Verdef, vd_cnt), SWAPPED(Elf_Verdef, vd_hash), SWAPPED(Elf_Verdef, vd_aux),
       SWAPPED(Elf_Verdef, vd_next)});
  check_record<Elf_Verdaux>("Elf_Verdaux",
      {SWAPPED(Elf_Verdaux, vda_name), SWAPPED(Elf_Verdaux, vda_next)});
  check_record<Elf32_Auxv>("Elf32_Auxv", {SWAPPED(Elf32_Auxv, a_type), SWAPPED(Elf32_Auxv, a_val)});
  check_record<Elf64_Auxv>("Elf64_Auxv", {SWAPPED(Elf64_Auxv, a_type), SWAPPED(Elf64_Auxv, a_val)});
  check_record<Elf32_FileEntry>("Elf32_FileEntry",
      {SWAPPED(Elf32_FileEntry, start), SWAPPED(Elf32_FileEntry, end),
       SWAPPED(Elf32_FileEntry, file_ofs)});
  check_record<Elf64_FileEntry>("Elf64_FileEntry",
      {SWAPPED(Elf64_FileEntry, start), SWAPPED(Elf64_FileEntry, end),
       SWAPPED(Elf64_FileEntry, file_ofs)});
}

TEST(Endian, ClassTraits) {
  // Everything in this test is settled when it compiles; at run time the body does nothing.
  static_assert(ELF32::elf_class == 1 && ELF64::elf_class == 2);
  static_assert(std::is_same_v<ELF32::Sym, Elf32_Sym> && std::is_same_v<ELF64::Sym, Elf64_Sym>);
  static_assert(sizeof(ELF32::uint) == 4 && sizeof(ELF64::uint) == 8);
  static_assert(std::is_signed_v<ELF32::sint> && sizeof(ELF64::sint) == 8);
}

}  // namespace
}  // namespace morv
