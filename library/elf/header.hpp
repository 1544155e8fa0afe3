/*
 * Holds the fields of one ELF file header as plain values, with a getter and a setter for each.
 * The setters store what they are given: none checks a value, adjusts another field or touches the
 * tables that the offsets, sizes and counts describe, so code that changes a table has to update
 * the matching fields itself. Class, data encoding, identity version and OS ABI have no fields of
 * their own and live in the identity bytes.
 */
#pragma once
// The ELF file header; ELF32 and ELF64 headers are held alike, addresses widened to 64 bits.
#include <array>
#include <cstdint>
#include <ostream>

#include "core/object.hpp"
#include "elf/elf_class.hpp"
#include "elf/elf_data.hpp"
#include "elf/file_type.hpp"
#include "elf/machine_type.hpp"
#include "elf/processor_flag.hpp"

namespace morv {

class Header : public Object {
 public:
  using identity_t = std::array<uint8_t, 16>;

  // Positions in e_ident.
  static constexpr size_t EI_CLASS = 4;
  static constexpr size_t EI_DATA = 5;
  static constexpr size_t EI_VERSION = 6;
  static constexpr size_t EI_OSABI = 7;
  // Bytes 0 to 3 (the magic) and 9 to 15 have no accessor of their own; they are reached through
  // identity() and set_identity().
  static constexpr size_t EI_ABIVERSION = 8;

  // With the copies declared here the class gets no implicit move, so std::move on a header copies
  // it.
  Header() = default;
  Header(const Header&) = default;
  Header& operator=(const Header&) = default;
  ~Header() override = default;

  const identity_t& identity() const { return identity_; }
  // Replaces all 16 bytes, so a class, data encoding or ABI set before this call is lost; set the
  // single bytes afterwards.
  void set_identity(const identity_t& identity) { identity_ = identity; }

  // The single identity bytes; they read and write identity() in place.
  ElfClass identity_class() const { return static_cast<ElfClass>(identity_[EI_CLASS]); }
  // Changes the one byte only. Sizes and offsets already held stay as they were for the old class.
  void set_identity_class(ElfClass c) { identity_[EI_CLASS] = static_cast<uint8_t>(c); }
  // The cast does not check the byte: a file's value without an enumerator comes through as it is,
  // so a switch over the result needs a default.
  ElfData identity_data() const { return static_cast<ElfData>(identity_[EI_DATA]); }
  void set_identity_data(ElfData d) { identity_[EI_DATA] = static_cast<uint8_t>(d); }
  uint8_t identity_version() const { return identity_[EI_VERSION]; }
  void set_identity_version(uint8_t v) { identity_[EI_VERSION] = v; }
  uint8_t os_abi() const { return identity_[EI_OSABI]; }
  void set_os_abi(uint8_t abi) { identity_[EI_OSABI] = abi; }
  uint8_t abi_version() const { return identity_[EI_ABIVERSION]; }
  void set_abi_version(uint8_t v) { identity_[EI_ABIVERSION] = v; }

  FileType file_type() const { return file_type_; }
  void set_file_type(FileType type) { file_type_ = type; }
  MachineType machine_type() const { return machine_type_; }
  void set_machine_type(MachineType machine) { machine_type_ = machine; }
  // This is the 32-bit e_version word, stored apart from the byte identity_version() gives;
  // setting one leaves the other.
  uint32_t object_file_version() const { return version_; }
  void set_object_file_version(uint32_t version) { version_ = version; }
  uint64_t entrypoint() const { return entrypoint_; }
  void set_entrypoint(uint64_t entry) { entrypoint_ = entry; }
  uint64_t program_headers_offset() const { return program_headers_offset_; }
  void set_program_headers_offset(uint64_t offset) { program_headers_offset_ = offset; }
  uint64_t section_headers_offset() const { return section_headers_offset_; }
  void set_section_headers_offset(uint64_t offset) { section_headers_offset_ = offset; }
  uint32_t processor_flags() const { return processor_flags_; }
  void set_processor_flags(uint32_t flags) { processor_flags_ = flags; }
  uint32_t header_size() const { return header_size_; }
  void set_header_size(uint32_t size) { header_size_ = size; }
  uint32_t program_header_size() const { return program_header_size_; }
  void set_program_header_size(uint32_t size) { program_header_size_ = size; }
  uint32_t numberof_segments() const { return numberof_segments_; }
  void set_numberof_segments(uint32_t n) { numberof_segments_ = n; }
  uint32_t section_header_size() const { return section_header_size_; }
  void set_section_header_size(uint32_t size) { section_header_size_ = size; }
  uint32_t numberof_sections() const { return numberof_sections_; }
  void set_numberof_sections(uint32_t n) { numberof_sections_ = n; }
  uint32_t section_name_table_idx() const { return section_name_table_idx_; }
  void set_section_name_table_idx(uint32_t idx) { section_name_table_idx_ = idx; }

  // True when e_flags hold the flag and the flag belongs to this header's machine.
  bool has_processor_flag(ProcessorFlag flag) const;

  void accept(Visitor& visitor) const override;

  // Writes "ELF Header:" and the 19 field lines, each with its line end.
  std::ostream& print(std::ostream& os) const;

 private:
  // Zeroed at the start, so a header made in memory has no ELF magic until set_identity() provides
  // it.
  identity_t identity_{};
  FileType file_type_ = FileType::NONE;
  MachineType machine_type_ = MachineType::NONE;
  uint32_t version_ = 0;
  uint64_t entrypoint_ = 0;
  uint64_t program_headers_offset_ = 0;
  uint64_t section_headers_offset_ = 0;
  uint32_t processor_flags_ = 0;
  uint32_t header_size_ = 0;
  uint32_t program_header_size_ = 0;
  uint32_t numberof_segments_ = 0;
  uint32_t section_header_size_ = 0;
  uint32_t numberof_sections_ = 0;
  uint32_t section_name_table_idx_ = 0;
};

std::ostream& operator<<(std::ostream& os, const Header& header);

}  // namespace morv
