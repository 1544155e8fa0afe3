#pragma once
// Raw ELF images made by hand for the parser tests: a header, program and section headers and
// any bytes at any offset, for either class and byte order. Nothing is checked or fixed up, so
// an image can be as broken as a test needs.
#include <cstdint>
#include <string>
#include <vector>

namespace morv::test {

struct ImageSection {
  uint32_t name = 0;
  uint32_t type = 1;  // SHT_PROGBITS
  uint64_t flags = 0;
  uint64_t addr = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint64_t align = 1;
  uint64_t entsize = 0;
};

struct ImageSegment {
  uint32_t type = 1;  // PT_LOAD
  uint32_t flags = 4;
  uint64_t offset = 0;
  uint64_t vaddr = 0;
  uint64_t paddr = 0;
  uint64_t filesz = 0;
  uint64_t memsz = 0;
  uint64_t align = 0x1000;
};

class ElfImage {
 public:
  // Machine 0 picks one that exists in the class and byte order: x86-64, PPC64, ARM or PPC.
  ElfImage(bool is64, bool big_endian, uint16_t type = 3, uint16_t machine = 0);

  bool is64() const { return is64_; }
  bool big_endian() const { return big_endian_; }
  uint64_t header_size() const { return is64_ ? 64 : 52; }
  uint64_t phdr_size() const { return is64_ ? 56 : 32; }
  uint64_t shdr_size() const { return is64_ ? 64 : 40; }
  uint64_t dyn_size() const { return is64_ ? 16 : 8; }

  // Header fields; e_phnum and e_shnum follow the lists unless set.
  uint8_t ident_class;
  uint8_t ident_data;
  uint8_t os_abi = 0;
  uint16_t e_type;
  uint16_t e_machine;
  uint32_t e_version = 1;
  uint64_t e_entry = 0;
  uint64_t e_phoff = 0;
  uint64_t e_shoff = 0;
  uint32_t e_flags = 0;
  int32_t e_phnum = -1;
  int32_t e_shnum = -1;
  uint16_t e_shstrndx = 0;

  std::vector<ImageSection> sections;
  std::vector<ImageSegment> segments;

  // Bytes at an offset, growing the image with zeros as needed.
  ElfImage& put(uint64_t offset, const std::vector<uint8_t>& bytes);
  ElfImage& put_text(uint64_t offset, const std::string& text);  // with its NUL
  // An integer of `width` bytes in the image's byte order.
  ElfImage& put_word(uint64_t offset, uint64_t value, unsigned width);
  // A dynamic record (d_tag, d_val) of the image's class.
  ElfImage& put_dyn(uint64_t offset, int64_t tag, uint64_t value);
  // Grows the image with zeros to at least `size` bytes.
  ElfImage& resize(uint64_t size);

  // The image with its header and tables written where e_phoff and e_shoff say (the tables
  // only when the offset is not 0).
  std::vector<uint8_t> bytes() const;
  // The image written to a fresh file in the test's temporary directory; returns the path.
  std::string write(const std::string& name) const;

 private:
  void write_word(std::vector<uint8_t>& out, uint64_t offset, uint64_t value, unsigned width) const;
  void write_header(std::vector<uint8_t>& out) const;
  void write_tables(std::vector<uint8_t>& out) const;

  bool is64_;
  bool big_endian_;
  std::vector<uint8_t> data_;
};

// Writes bytes to a fresh file in the test's temporary directory, which is removed when the
// test ends; returns the path.
std::string write_temp_file(const std::string& name, const std::vector<uint8_t>& bytes);

}  // namespace morv::test
