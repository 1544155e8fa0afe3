#pragma once
// The tool's names for the EI_OSABI byte.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morv::tool {

enum class OsAbiKind : uint8_t {
  SYSTEMV,
  HPUX,
  NETBSD,
  GNU,
  LINUX,
  HURD,
  SOLARIS,
  AIX,
  IRIX,
  FREEBSD,
  TRU64,
  MODESTO,
  OPENBSD,
  OPENVMS,
  NSK,
  AROS,
  FENIXOS,
  CLOUDABI,
  C6000_ELFABI,
  AMDGPU_HSA,
  C6000_LINUX,
  ARM,
  STANDALONE,
  UNKNOWN,
};

// One named member: the byte selecting it stores, and the text --print-os-abi shows for it
// (empty: the member's name).
struct OsAbiRow {
  OsAbiKind kind;
  std::string_view name;
  uint8_t byte;
  std::string_view display;
};

// The named members in enumeration order (UNKNOWN has no row: it carries its byte).
std::span<const OsAbiRow> os_abi_rows();

class OsAbi {
 public:
  // 3 reads as LINUX and 64 as AMDGPU_HSA: GNU and C6000_ELFABI share their bytes and are
  // never read. Every byte without a member is UNKNOWN carrying it.
  static OsAbi from_byte(uint8_t byte);
  static OsAbi of(OsAbiKind kind);

  OsAbiKind kind() const { return kind_; }
  // The byte selecting the member stores; for UNKNOWN the byte it was read from.
  uint8_t byte() const { return byte_; }
  std::string_view name() const;
  // The display text, else the name; UNKNOWN followed by the byte in decimal in parentheses.
  std::string print_line() const;

 private:
  OsAbi(OsAbiKind kind, uint8_t byte) : kind_(kind), byte_(byte) {}
  OsAbiKind kind_;
  uint8_t byte_;
};

// The byte --set-os-abi stores for a name (compared without regard to case); nothing for a
// name it does not accept.
std::optional<uint8_t> os_abi_byte_for_name(std::string_view name);

}  // namespace morv::tool
