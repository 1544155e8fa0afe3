/*
 * Translates between the EI_OSABI byte, the enumeration and the texts shown for it, with the row
 * table as the only source. Lookups by kind use the enumeration value as the row index, so
 * UNKNOWN, which has no row, is handled before each of them.
 */
#include "operations/os_abi.hpp"

namespace morv::tool {

OsAbi OsAbi::from_byte(uint8_t byte) {
  for (const OsAbiRow& row : os_abi_rows()) {
    // The first member of a shared byte is never the one read.
    if (row.kind == OsAbiKind::GNU || row.kind == OsAbiKind::C6000_ELFABI) {
      continue;
    }
    if (row.byte == byte) {
      return OsAbi(row.kind, byte);
    }
  }
  return OsAbi(OsAbiKind::UNKNOWN, byte);
}

OsAbi OsAbi::of(OsAbiKind kind) {
  if (kind == OsAbiKind::UNKNOWN) {
    return OsAbi(kind, 0);
  }
  return OsAbi(kind, os_abi_rows()[static_cast<size_t>(kind)].byte);
}

std::string_view OsAbi::name() const {
  if (kind_ == OsAbiKind::UNKNOWN) {
    return "UNKNOWN";
  }
  return os_abi_rows()[static_cast<size_t>(kind_)].name;
}

std::string OsAbi::print_line() const {
  if (kind_ == OsAbiKind::UNKNOWN) {
    // Byte 5, for example, has no row and prints as "UNKNOWN(5)".
    return "UNKNOWN(" + std::to_string(byte_) + ")";
  }
  const OsAbiRow& row = os_abi_rows()[static_cast<size_t>(kind_)];
  return std::string(row.display.empty() ? row.name : row.display);
}

}  // namespace morv::tool
