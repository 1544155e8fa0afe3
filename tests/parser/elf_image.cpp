/*
 * Builds ELF images in memory for tests, in either class and byte order. The chainable put calls
 * fill a body buffer that grows on demand; bytes() copies it and lays the file header and then the
 * tables over the copy, so these win wherever they overlap the body. Header counts can be set
 * apart from the real number of entries, which allows inconsistent files. write() stores the
 * result in a per-process temporary directory that a test listener deletes after each test.
 */
#include "parser/elf_image.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

namespace morv::test {

// A machine of 0 selects a default from class and byte order: 64-bit little-endian gives 62,
// 32-bit big-endian gives 20.
ElfImage::ElfImage(bool is64, bool big_endian, uint16_t type, uint16_t machine)
    : ident_class(is64 ? 2 : 1),
      ident_data(big_endian ? 2 : 1),
      e_type(type),
      e_machine(machine != 0 ? machine : is64 ? (big_endian ? 21 : 62) : (big_endian ? 20 : 40)),
      is64_(is64),
      big_endian_(big_endian) {}

// Only ever grows the body; a smaller size leaves it unchanged.
ElfImage& ElfImage::resize(uint64_t size) {
  data_.resize(std::max<uint64_t>(size, data_.size()), 0);
  return *this;
}

// Any gap before the offset is filled with zeros, and bytes already there are overwritten: 4 bytes
// put at 16 into an empty body make it 20 long.
ElfImage& ElfImage::put(uint64_t offset, const std::vector<uint8_t>& bytes) {
  if (data_.size() < offset + bytes.size()) {
    data_.resize(offset + bytes.size(), 0);
  }
  std::copy(bytes.begin(), bytes.end(), data_.begin() + static_cast<std::ptrdiff_t>(offset));
  return *this;
}

ElfImage& ElfImage::put_text(uint64_t offset, const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  // The terminating zero is stored too, so consecutive strings need offsets at least length + 1
  // apart.
  bytes.push_back(0);
  return put(offset, bytes);
}

ElfImage& ElfImage::put_word(uint64_t offset, uint64_t value, unsigned width) {
  if (data_.size() < offset + width) {
    data_.resize(offset + width, 0);
  }
  write_word(data_, offset, value, width);
  return *this;
}

// Writes tag then value, each one word wide, so the next entry starts 16 bytes on in a 64-bit
// image and 8 in a 32-bit one. A negative tag keeps its two's complement bits.
ElfImage& ElfImage::put_dyn(uint64_t offset, int64_t tag, uint64_t value) {
  const unsigned width = is64_ ? 8 : 4;
  put_word(offset, static_cast<uint64_t>(tag), width);
  return put_word(offset + width, value, width);
}

// Does not grow the buffer, so the caller must have made room. Value bits beyond the width are
// dropped. Big-endian output takes the highest byte first: 0x0102 with width 2 uses shifts 8 and
// 0, giving 01 02; little-endian gives 02 01.
void ElfImage::write_word(std::vector<uint8_t>& out, uint64_t offset, uint64_t value, unsigned width) const {
  for (unsigned i = 0; i < width; ++i) {
    const unsigned shift = 8 * (big_endian_ ? width - 1 - i : i);
    out[offset + i] = static_cast<uint8_t>(value >> shift);
  }
}

void ElfImage::write_header(std::vector<uint8_t>& out) const {
  const unsigned w = is64_ ? 8 : 4;
  // The class and data bytes are only written out here; the layout below follows is64_ and
  // big_endian_. The remaining bytes of the array are zero.
  const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', ident_class, ident_data, 1, os_abi};
  std::copy(std::begin(ident), std::end(ident), out.begin());
  // Fields follow the 16 identification bytes without gaps, so their order is the file format;
  // they end at byte 64 for 64-bit and 52 for 32-bit.
  uint64_t p = 16;
  auto field = [&](uint64_t value, unsigned width) {
    write_word(out, p, value, width);
    p += width;
  };
  field(e_type, 2);
  field(e_machine, 2);
  field(e_version, 4);
  field(e_entry, w);
  field(e_phoff, w);
  field(e_shoff, w);
  field(e_flags, 4);
  field(header_size(), 2);
  field(phdr_size(), 2);
  // A negative count means the real number of entries; zero or more is written as given, even if
  // it disagrees with the table.
  field(e_phnum >= 0 ? static_cast<uint64_t>(e_phnum) : segments.size(), 2);
  field(shdr_size(), 2);
  field(e_shnum >= 0 ? static_cast<uint64_t>(e_shnum) : sections.size(), 2);
  field(e_shstrndx, 2);
}

void ElfImage::write_tables(std::vector<uint8_t>& out) const {
  const unsigned w = is64_ ? 8 : 4;
  // Offset 0 means no table is written, though the header still carries the count.
  if (e_phoff != 0) {
    for (size_t i = 0; i < segments.size(); ++i) {
      const ImageSegment& s = segments[i];
      const uint64_t at = e_phoff + i * phdr_size();
      // The two classes order the fields differently: 64-bit entries have the flags right after
      // the type, 32-bit ones have them between memsz and align.
      if (is64_) {
        const uint64_t fields[] = {s.offset, s.vaddr, s.paddr, s.filesz, s.memsz, s.align};
        write_word(out, at, s.type, 4);
        write_word(out, at + 4, s.flags, 4);
        for (size_t f = 0; f < 6; ++f) {
          write_word(out, at + 8 + 8 * f, fields[f], 8);
        }
      } else {
        const uint64_t fields[] = {s.type, s.offset, s.vaddr, s.paddr, s.filesz, s.memsz, s.flags, s.align};
        for (size_t f = 0; f < 8; ++f) {
          write_word(out, at + 4 * f, fields[f], 4);
        }
      }
    }
  }
  if (e_shoff != 0) {
    for (size_t i = 0; i < sections.size(); ++i) {
      const ImageSection& s = sections[i];
      // Here both classes share one order and only the word-sized fields change width, for 64 or
      // 40 bytes per entry.
      uint64_t p = e_shoff + i * shdr_size();
      auto field = [&](uint64_t value, unsigned width) {
        write_word(out, p, value, width);
        p += width;
      };
      field(s.name, 4);
      field(s.type, 4);
      field(s.flags, w);
      field(s.addr, w);
      field(s.offset, w);
      field(s.size, w);
      field(s.link, 4);
      field(s.info, 4);
      field(s.align, w);
      field(s.entsize, w);
    }
  }
}

// Works on a copy, so the body stays as it was and an image can be changed and serialised again.
std::vector<uint8_t> ElfImage::bytes() const {
  std::vector<uint8_t> out = data_;
  // The buffer must cover the header and each written table before write_word runs. Table ends use
  // the real entry counts, not the ones claimed in the header.
  uint64_t end = header_size();
  if (e_phoff != 0) {
    end = std::max<uint64_t>(end, e_phoff + segments.size() * phdr_size());
  }
  if (e_shoff != 0) {
    end = std::max<uint64_t>(end, e_shoff + sections.size() * shdr_size());
  }
  if (out.size() < end) {
    out.resize(end, 0);
  }
  write_header(out);
  write_tables(out);
  return out;
}

std::string ElfImage::write(const std::string& name) const { return write_temp_file(name, bytes()); }

namespace {

std::filesystem::path temp_file_dir() {
  // The process id keeps test binaries running in parallel from deleting each other's files.
  return std::filesystem::temp_directory_path() / ("morv_parser_" + std::to_string(getpid()));
}

// The files a test wrote go with it when it ends, passed or failed; large hostile images would
// otherwise pile up in the temporary directory run after run.
class TempFileCleaner : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override {
    // Passing an error code makes a failed removal go unnoticed instead of throwing.
    std::error_code ignored;
    std::filesystem::remove_all(temp_file_dir(), ignored);
  }
};

// Initialising this constant registers the listener during static initialisation; googletest takes
// ownership of the pointer.
[[maybe_unused]] const bool cleaner_registered = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new TempFileCleaner);
  return true;
}();

}  // namespace

std::string write_temp_file(const std::string& name, const std::vector<uint8_t>& bytes) {
  // This is null outside a running test, in which case the stem starts with "x".
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const std::filesystem::path dir = temp_file_dir();
  std::filesystem::create_directories(dir);
  std::string stem = std::string(info ? info->name() : "x") + "_" + name;
  // Parameterised test names contain slashes, which would name subdirectories that do not exist:
  // "Reads/0" with "a.elf" becomes "Reads_0_a.elf".
  std::replace(stem.begin(), stem.end(), '/', '_');
  const std::string file = (dir / stem).string();
  // Writing the same name again within one test replaces the earlier file.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return file;
}

}  // namespace morv::test
