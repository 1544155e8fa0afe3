// The ELF file header, field by field, so that a file cut short keeps the fields before the cut.
#include <array>
#include <cstdint>

#include "core/logger.hpp"
#include "elf/binary.hpp"
#include "elf/parser/parser.hpp"

namespace morv {
namespace {

// Reads one header field at the position and hands it to `store`; false, with the field's
// message, when it cannot be read.
template <class T, class Store>
bool read_field(BinaryStream& stream, const char* field, Store store) {
  Result<T> value = stream.read_value<T>();
  if (!value) {
    log_error("Can't parse Elf_Ehdr.{}", field);
    return false;
  }
  store(*value);
  return true;
}

// e_phnum of a file that ends one byte into it: that byte is taken as the whole count.
bool read_phnum(BinaryStream& stream, Header& header) {
  Result<uint16_t> value = stream.read_value<uint16_t>();
  if (value) {
    header.set_numberof_segments(*value);
    return true;
  }
  Result<uint8_t> byte = stream.read_value<uint8_t>();
  if (byte) {
    header.set_numberof_segments(*byte);
    return true;
  }
  log_error("Can't parse Elf_Ehdr.e_phnum");
  return false;
}

}  // namespace

template <class ELF_T>
Status Parser::parse_header() {
  using uint = typename ELF_T::uint;
  BinaryStream& s = *stream_;
  Header& h = binary_->header();
  s.set_position(0);

  Header::identity_t identity{};
  if (!s.copy_at(identity.data(), 0, identity.size())) {
    log_error("Can't parse Elf_Ehdr.e_ident");
    return ErrorCode::READ_FAILED;
  }
  s.set_position(identity.size());
  h.set_identity(identity);

  const bool ok =
      read_field<uint16_t>(s, "e_type", [&](uint16_t v) { h.set_file_type(static_cast<FileType>(v)); }) &&
      read_field<uint16_t>(s, "e_machine",
                           [&](uint16_t v) { h.set_machine_type(static_cast<MachineType>(v)); }) &&
      read_field<uint32_t>(s, "e_version", [&](uint32_t v) { h.set_object_file_version(v); }) &&
      read_field<uint>(s, "e_entry", [&](uint v) { h.set_entrypoint(v); }) &&
      read_field<uint>(s, "e_phoff", [&](uint v) { h.set_program_headers_offset(v); }) &&
      read_field<uint>(s, "e_shoff", [&](uint v) { h.set_section_headers_offset(v); }) &&
      read_field<uint32_t>(s, "e_flags", [&](uint32_t v) { h.set_processor_flags(v); }) &&
      read_field<uint16_t>(s, "e_ehsize", [&](uint16_t v) { h.set_header_size(v); }) &&
      read_field<uint16_t>(s, "e_phentsize", [&](uint16_t v) { h.set_program_header_size(v); }) &&
      read_phnum(s, h) &&
      read_field<uint16_t>(s, "e_shentsize", [&](uint16_t v) { h.set_section_header_size(v); }) &&
      read_field<uint16_t>(s, "e_shnum", [&](uint16_t v) { h.set_numberof_sections(v); }) &&
      read_field<uint16_t>(s, "e_shstrndx", [&](uint16_t v) { h.set_section_name_table_idx(v); });
  if (!ok) {
    return ErrorCode::READ_FAILED;
  }
  return {};
}

template Status Parser::parse_header<ELF32>();
template Status Parser::parse_header<ELF64>();

}  // namespace morv
